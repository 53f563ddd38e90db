#include "settings/TVXSettingsValueConversion.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tvx {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  return text.substr(i);
}

int64_t saturatedInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

int64_t settingsLongLongFromString(std::string_view text) {
  text = skipSpace(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool overflow = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (overflow || magnitude > (limit - digit) / 10) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (overflow) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (negative) return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

double settingsDoubleFromString(std::string_view text) {
  text = skipSpace(text);
  // The longest prefix of the form [sign] digits [. digits] [e [sign] digits].
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      end = j;
    }
  }
  std::string number(text.substr(0, end));
  double value = std::strtod(number.c_str(), nullptr);
  if (std::isinf(value)) return value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  return value;
}

bool settingsBoolFromString(std::string_view text) {
  text = skipSpace(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t settingsLongLongValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.boolValue() ? 1 : 0;
    case Value::Kind::Integer: return value.integerValue();
    case Value::Kind::Double: return saturatedInteger(value.doubleValue());
    case Value::Kind::String: return settingsLongLongFromString(value.stringValue());
    default: return 0;
  }
}

double settingsDoubleValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.boolValue() ? 1.0 : 0.0;
    case Value::Kind::Integer: return static_cast<double>(value.integerValue());
    case Value::Kind::Double: return value.doubleValue();
    case Value::Kind::String: return settingsDoubleFromString(value.stringValue());
    default: return 0.0;
  }
}

bool settingsBoolValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Bool: return value.boolValue();
    case Value::Kind::Integer: return value.integerValue() != 0;
    case Value::Kind::Double: return value.doubleValue() != 0.0;
    case Value::Kind::String: return settingsBoolFromString(value.stringValue());
    default: return false;
  }
}

std::optional<std::string> settingsStringValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String: return value.stringValue();
    case Value::Kind::Bool: return std::string(value.boolValue() ? "1" : "0");
    case Value::Kind::Integer: return std::to_string(value.integerValue());
    case Value::Kind::Double: {
      double d = value.doubleValue();
      if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
      return std::string(buffer, result.ptr);
    }
    case Value::Kind::Array:
    case Value::Kind::Dictionary: {
      JSONWriteOptions options;
      options.escapeSlashes = true;
      return writeJSON(value, options);
    }
    default: return std::nullopt;
  }
}

std::string settingsDescription(const Value& value) { return settingsStringValue(value).value_or(std::string()); }

}  // namespace tvx
