#include "foundation/TVXVersionString.h"

#include <cstdint>
#include <limits>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The platform's integer value of a string: leading white space, an optional sign, then decimal
// digits up to the first other character; saturating; 0 without digits.
int64_t leadingInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr uint64_t kLimit = uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t magnitude = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
    if (magnitude > kLimit) {
      magnitude = kLimit + (negative ? 1 : 0);
      break;
    }
  }
  if (negative) return magnitude > kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace

tvx::Array TVXNormalizedNumbersFromVersionString(std::optional<std::string_view> string) {
  std::string_view rest = string.value_or(std::string_view());
  tvx::Array numbers;
  bool more = string.has_value();
  for (int i = 0; i < 3; ++i) {
    int64_t n = 0;
    if (more) {
      size_t dot = rest.find('.');
      n = leadingInteger(rest.substr(0, dot));
      if (dot == std::string_view::npos) more = false;
      else rest.remove_prefix(dot + 1);
    }
    numbers.emplace_back(n < 1 ? 0 : n);
  }
  return numbers;
}

std::string TVXNormalizedVersionNumberStringForString(std::optional<std::string_view> string) {
  tvx::Array numbers = TVXNormalizedNumbersFromVersionString(string);
  return std::to_string(numbers[0].integerValue()) + "." + std::to_string(numbers[1].integerValue()) + "." +
         std::to_string(numbers[2].integerValue());
}
