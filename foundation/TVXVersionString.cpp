/*
 * Turns a version string into three non-negative integers by cutting it at dots, and joins them
 * again for the normalised string.
 */
#include "foundation/TVXVersionString.h"

#include "foundation/TVXNumberConversion.h"

tvx::Array TVXNormalizedNumbersFromVersionString(std::optional<std::string_view> string) {
  std::string_view rest = string.value_or(std::string_view());
  tvx::Array numbers;
  bool more = string.has_value();
  for (int i = 0; i < 3; ++i) {
    int64_t n = 0;
    if (more) {
      size_t dot = rest.find('.');
      n = tvx::integerFromString(rest.substr(0, dot));
      // After the last component the remaining numbers stay 0: "11.8" gives 11, 8, 0. A fourth
      // component is never read.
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
