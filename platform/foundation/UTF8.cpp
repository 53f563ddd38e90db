#include "platform/foundation/UTF8.h"

#include <unicode/ustring.h>

#include <cstdint>

namespace tvx {

bool isValidUTF8(std::string_view text) {
  if (text.size() > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // A preflight conversion: a full output buffer is the normal outcome for valid text.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

}  // namespace tvx
