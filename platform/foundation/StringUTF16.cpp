/*
 * Converts between UTF-8 byte offsets and UTF-16 offsets by walking the text from its start, so a
 * lookup takes time in proportion to the offset. The walk reports both offsets at each boundary,
 * and its callers differ in what they record and when they stop it. Whole-string conversions go to
 * ICU instead.
 */
#include "platform/foundation/StringUTF16.h"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tvx {

namespace {

// Walks the UTF-8 text one code point at a time, calling `step(byteOffset, utf16Offset)` at
// each boundary (the end included); stops when `step` returns true.
template <class F>
void walk(std::string_view utf8, F&& step) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t i = 0;
  size_t units = 0;
  while (i < length) {
    if (step(static_cast<size_t>(i), units)) return;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // A code point outside the BMP takes a surrogate pair: "a" and U+1F600 give the boundaries (0,
    // 0), (1, 1) and (5, 3).
    units += (c >= 0x10000) ? 2 : 1;
  }
  step(static_cast<size_t>(i), units);
}

}  // namespace

size_t utf16Length(std::string_view utf8) {
  size_t result = 0;
  walk(utf8, [&](size_t, size_t units) {
    result = units;
    return false;
  });
  return result;
}

std::optional<size_t> utf16OffsetFromUTF8(std::string_view utf8, size_t byteOffset) {
  std::optional<size_t> result;
  walk(utf8, [&](size_t bytes, size_t units) {
    // An offset inside a sequence is stepped over without a match, so the result stays empty.
    if (bytes == byteOffset) result = units;
    return bytes >= byteOffset;
  });
  return result;
}

std::optional<size_t> utf8OffsetFromUTF16(std::string_view utf8, size_t utf16Offset) {
  std::optional<size_t> result;
  walk(utf8, [&](size_t bytes, size_t units) {
    if (units == utf16Offset) result = bytes;
    return units >= utf16Offset;
  });
  return result;
}

std::optional<std::string> substringWithUTF16Range(std::string_view utf8, Range range) {
  if (range.location == kNotFound || range.location > kNotFound - range.length) return std::nullopt;
  auto begin = utf8OffsetFromUTF16(utf8, range.location);
  auto end = utf8OffsetFromUTF16(utf8, range.end());
  if (!begin || !end) return std::nullopt;
  return std::string(utf8.substr(*begin, *end - *begin));
}

std::u16string toUTF16(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

std::string toUTF8(std::u16string_view utf16) {
  // This constructor reads the caller's buffer in place; false says that it need not end in a NUL.
  icu::UnicodeString s(false, utf16.data(), static_cast<int32_t>(utf16.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace tvx
