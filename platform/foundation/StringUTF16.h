// Strings as the platform counts them: lengths, offsets and ranges in UTF-16 code units over
// UTF-8 text. Plain functions; any thread. Malformed UTF-8 counts as U+FFFD per bad sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// "Not found" for range locations.
inline constexpr size_t kNotFound = static_cast<size_t>(INT64_MAX);

struct Range {
  size_t location = kNotFound;
  size_t length = 0;
  size_t end() const { return location + length; }
  bool operator==(const Range&) const = default;
};

size_t utf16Length(std::string_view utf8);
// The UTF-16 offset of a UTF-8 byte offset; none when it is past the end or inside a sequence.
std::optional<size_t> utf16OffsetFromUTF8(std::string_view utf8, size_t byteOffset);
// The UTF-8 byte offset of a UTF-16 offset; none when it is past the end or splits a
// surrogate pair.
std::optional<size_t> utf8OffsetFromUTF16(std::string_view utf8, size_t utf16Offset);
// The text in a UTF-16 range; none when the range is out of bounds or splits a character.
std::optional<std::string> substringWithUTF16Range(std::string_view utf8, Range range);

std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);

}  // namespace tvx
