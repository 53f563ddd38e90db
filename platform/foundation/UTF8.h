// UTF-8 validity of byte strings (the test for text the platform can hold as a string).
// Any thread.
#pragma once

#include <string_view>

namespace tvx {

// False for malformed sequences, overlong forms, surrogates and code points past U+10FFFF.
bool isValidUTF8(std::string_view text);

}  // namespace tvx
