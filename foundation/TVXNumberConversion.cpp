/*
 * Scans integers and booleans by hand; for doubles it marks out the readable prefix and lets
 * std::from_chars convert it. The value readers switch on the kind and send strings through the
 * same text functions, so a string held in a Value reads like plain text. Unreadable text ends as
 * 0 or false, while nullopt is kept for kinds that have no number reading.
 */
#include "foundation/TVXNumberConversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tvx {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipSpace(std::string_view text, size_t i = 0) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

}  // namespace

int64_t integerFromString(std::string_view text) {
  size_t i = skipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate negatively so that INT64_MIN is reachable.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  bool overflow = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. With value
    // -922337203685477580, digit 8 gives the limit -922337203685477580 and is accepted, reaching
    // INT64_MIN exactly; digit 9 gives -922337203685477579 and sets overflow.
    if (overflow || value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  // INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus sign is
  // answered with INT64_MAX instead of being negated.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

double doubleFromString(std::string_view text) {
  size_t start = skipSpace(text);
  size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t mantissa = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  // No digit was seen, as in "", "-" or ".". Leaving here also guarantees that text[start] below
  // exists.
  if (i == mantissa || (i == mantissa + 1 && text[mantissa] == '.')) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    // An exponent counts only with a digit: "2e5" reads as 200000, but "2em" and "2e+" stop at the
    // e and read as 2.
    if (e < text.size() && isDigit(text[e])) {
      while (e < text.size() && isDigit(text[e])) ++e;
      i = e;
    }
  }
  // from_chars takes no leading '+'.
  size_t begin = text[start] == '+' ? start + 1 : start;
  double value = 0;
  // The scan above has already turned away words such as "inf" and "nan", which from_chars would
  // accept.
  auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + i, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // As strtod: overflow gives infinity, underflow (a negative exponent) zero.
    const bool negative = text[start] == '-';
    const std::string_view number = text.substr(mantissa, i - mantissa);
    const size_t e = number.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    if (underflow) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

bool boolFromString(std::string_view text) {
  size_t i = skipSpace(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  // "007" is true by its 7; "0.5" is false because a point follows the zero.
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<int64_t> integerFromValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.boolValue() ? 1 : 0;
    case Value::Kind::Integer: return value.integerValue();
    case Value::Kind::Double: return std::isnan(value.doubleValue()) ? 0 : value.integerValue();
    // Digits stop at a point or an e, so "1e3" gives 1 here and 1000 in doubleFromValue.
    case Value::Kind::String: return integerFromString(value.stringValue());
    default: return std::nullopt;
  }
}

std::optional<double> doubleFromValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.boolValue() ? 1.0 : 0.0;
    case Value::Kind::Integer:
    case Value::Kind::Double: return value.doubleValue();
    case Value::Kind::String: return doubleFromString(value.stringValue());
    default: return std::nullopt;
  }
}

std::optional<bool> boolFromValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.boolValue();
    case Value::Kind::Integer: return value.integerValue() != 0;
    // NaN compares unequal to 0, so it is true here although integerFromValue gives 0.
    case Value::Kind::Double: return value.doubleValue() != 0;
    case Value::Kind::String: return boolFromString(value.stringValue());
    default: return std::nullopt;
  }
}

}  // namespace tvx
