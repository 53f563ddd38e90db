// UTF-8 validity and case mapping of byte strings (the platform's strings are valid UTF-8).
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace tvx {

// False for malformed sequences, overlong forms, surrogates and code points past U+10FFFF.
bool isValidUTF8(std::string_view text);

// The text in lower case by Unicode's locale-independent mapping; invalid UTF-8 is lowercased
// byte by byte in ASCII only.
std::string lowercased(std::string_view text);

// Whether the two are the same but for the case of ASCII letters (other bytes compare as they are).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

}  // namespace tvx
