// Hexadecimal digits of bytes. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the byte's two digits, high first.
inline void appendHexByte(std::string& out, uint8_t byte, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

}  // namespace tvx
