#include "platform/foundation/UTF8.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tvx {

bool isValidUTF8(std::string_view text) {
  if (text.size() > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // A preflight conversion: a full output buffer is the normal outcome for valid text.
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string lowercased(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !isValidUTF8(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::vector<UChar> utf16(static_cast<size_t>(length));
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  // Lowercasing may lengthen the text; retry once with the size asked for.
  std::vector<UChar> lower(utf16.size() + 8);
  status = U_ZERO_ERROR;
  int32_t lowerLength = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.resize(static_cast<size_t>(lowerLength));
    status = U_ZERO_ERROR;
    lowerLength = u_strToLower(lower.data(), lowerLength, utf16.data(), length, "", &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  std::string out(static_cast<size_t>(lowerLength) * 3, '\0');
  int32_t outLength = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, lower.data(), lowerLength, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(outLength));
  return out;
}

}  // namespace tvx
