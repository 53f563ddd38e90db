/*
 * Converts a Value to an integer, double, boolean or text under the rules the key/value stores
 * share. The first three functions hand the work to the foundation conversions and turn a missing
 * result into zero or false. settingsWholeIntegerValue is the strict reader, which rejects text
 * that is a number only in part, and settingsStringValue gives the text form. No function keeps
 * state between calls.
 */
#include "settings/TVXSettingsValueConversion.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <limits>

#include "foundation/TVXJSON.h"
#include "foundation/TVXNumberConversion.h"

namespace tvx {

int64_t settingsLongLongValue(const Value& value) { return integerFromValue(value).value_or(0); }

double settingsDoubleValue(const Value& value) { return doubleFromValue(value).value_or(0.0); }

bool settingsBoolValue(const Value& value) { return boolFromValue(value).value_or(false); }

// Text is trimmed and its sign set aside, then read as an unsigned integer, which keeps all digits
// of large values that a double would round. What is left over, such as "2.9", is read as a double
// and truncated to 2.
std::optional<int64_t> settingsWholeIntegerValue(const Value& value) {
  if (value.isNumber()) return integerFromValue(value);
  if (!value.isString()) return std::nullopt;
  std::string_view text = value.stringValue();
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars reads "nan" and "inf" too: only a digit or a point may begin the number.
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) return std::nullopt;
  const char* end = digits.data() + digits.size();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  uint64_t whole = 0;
  auto [wholeEnd, wholeError] = std::from_chars(digits.data(), end, whole);
  if (wholeEnd == end && wholeError == std::errc()) {
    // "-9223372036854775808" gives a magnitude of 2^63, one above kMax, so it returns kMin
    // directly; casting and negating it would not fit.
    if (negative) return whole > static_cast<uint64_t>(kMax) ? kMin : -static_cast<int64_t>(whole);
    return whole > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(whole);
  }
  if (wholeEnd == end && wholeError == std::errc::result_out_of_range) return negative ? kMin : kMax;
  double number = 0;
  auto [numberEnd, numberError] = std::from_chars(digits.data(), end, number, std::chars_format::general);
  // "12abc" stops at the a and "1e" at the e, so neither counts as a number.
  if (numberEnd != end) return std::nullopt;
  if (numberError == std::errc::result_out_of_range) {
    // Beyond the double range: a negative exponent is a magnitude below 1, else it saturates.
    const size_t e = digits.find_first_of("eE");
    // "1e-400" gives 0, while "1e400" goes on to saturate at kMax.
    if (e != std::string_view::npos && digits.substr(e + 1).starts_with('-')) return 0;
    return negative ? kMin : kMax;
  }
  if (numberError != std::errc()) return std::nullopt;
  return integerFromValue(Value(negative ? -number : number));
}

std::optional<std::string> settingsStringValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String: return value.stringValue();
    case Value::Kind::Bool: return std::string(value.boolValue() ? "1" : "0");
    case Value::Kind::Integer: return std::to_string(value.integerValue());
    case Value::Kind::Double: {
      const double d = value.doubleValue();
      // Below 1e15 a whole double converts to int64_t exactly, so 60.0 becomes "60". NaN fails the
      // first test and infinity the second, which keeps both away from the cast.
      if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, d);  // shortest text that reads back
      return std::string(buffer, result.ptr);
    }
    case Value::Kind::Array:
    case Value::Kind::Dictionary: return TVXJSONSerialize(value);
    default: return std::nullopt;
  }
}

std::string settingsDescription(const Value& value) { return settingsStringValue(value).value_or(std::string()); }

}  // namespace tvx
