// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks), the platform's data coder.
// Plain functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace tvx {

std::string base64Encode(const void* bytes, size_t length);
inline std::string base64Encode(const Data& data) { return base64Encode(data.bytes(), data.length()); }

// Strict decoding: nullopt for a character outside the alphabet (white space and line breaks
// included), a length that is not a multiple of four, or padding anywhere but at the end.
std::optional<Data> base64Decode(std::string_view text);

}  // namespace tvx
