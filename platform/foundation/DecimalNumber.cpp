/*
 * Turns text, doubles and number values into a mantissa and a power of ten, and back into text or
 * a double. The constructor normalizes, so the defaulted equality and hash() can work on the parts
 * directly. Doubles are printed first and then read by fromString(), which therefore sets the
 * digit and exponent limits for both.
 */
#include "platform/foundation/DecimalNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace tvx {

namespace {
// Exponents stay within a range that printing and conversions handle without surprises.
constexpr int kMaxExponent = 127;
constexpr int kMinExponent = -128;
}  // namespace

DecimalNumber::DecimalNumber(int64_t mantissa, int exponent) : mantissa_(mantissa), exponent_(exponent) { normalize(); }

void DecimalNumber::normalize() {
  // Zero divides by ten forever, so it must leave before the loop; the fixed exponent makes all
  // zeros equal.
  if (mantissa_ == 0) {
    exponent_ = 0;
    return;
  }
  // For example, 1500000 with exponent 0 becomes 15 with exponent 5.
  while (mantissa_ % 10 == 0) {
    mantissa_ /= 10;
    ++exponent_;
  }
}

std::optional<DecimalNumber> DecimalNumber::fromString(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  int64_t exponent = 0;
  bool anyDigit = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    // Digits after the point lower the exponent even when they are skipped as leading zeros:
    // "0.025" leaves the digits 25 and exponent -3.
    if (point) --exponent;
    if (digits.empty() && c == '0') continue;  // leading zeros
    digits.push_back(c);
  }
  if (!anyDigit) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    int e = 0;
    const char* begin = text.data() + i + 1;
    const char* end = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign, so the plus is stepped over first.
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, e);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    exponent += e;
  } else if (i != text.size()) {
    return std::nullopt;
  }
  // Done before the size check, so that a 1 followed by 20 zeros is accepted as 1 with exponent
  // 20.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (digits.empty()) return DecimalNumber();
  // Any 18 digits fit in int64_t, so stoll cannot throw and the negation cannot overflow. Zero has
  // already returned, whatever its exponent.
  if (digits.size() > 18 || exponent > kMaxExponent || exponent < kMinExponent) return std::nullopt;
  int64_t mantissa = std::stoll(digits);
  return DecimalNumber(negative ? -mantissa : mantissa, static_cast<int>(exponent));
}

std::optional<DecimalNumber> DecimalNumber::fromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return std::nullopt;
  // A finite double can still give nullopt here: 1e300 is past the largest exponent.
  return fromString(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

std::optional<DecimalNumber> DecimalNumber::fromValue(const Value& value) {
  if (value.isBool()) return DecimalNumber(value.boolValue() ? 1 : 0);
  if (value.isInteger()) return DecimalNumber(value.integerValue());
  if (value.isDouble()) return fromDouble(value.doubleValue());
  return std::nullopt;
}

DecimalNumber DecimalNumber::multiplyingByPowerOf10(int power) const {
  DecimalNumber result = *this;
  // Zero keeps exponent 0, or it would no longer equal other zeros. Other mantissas are unchanged,
  // so the result needs no new normalizing.
  if (result.mantissa_ != 0) result.exponent_ += power;
  return result;
}

double DecimalNumber::doubleValue() const {
  // Through text, so the double is the one nearest the decimal value.
  std::string text = std::to_string(mantissa_) + "e" + std::to_string(exponent_);
  return std::strtod(text.c_str(), nullptr);
}

std::string DecimalNumber::stringValue() const {
  bool negative = mantissa_ < 0;
  std::string digits = std::to_string(mantissa_);
  // The sign is cut from the text because the smallest int64_t has no positive counterpart.
  if (negative) digits.erase(0, 1);
  std::string out;
  if (exponent_ >= 0) {
    out = digits + std::string(static_cast<size_t>(exponent_), '0');
  } else {
    size_t fraction = static_cast<size_t>(-exponent_);
    // Pads so that one digit stands before the point: 25 with exponent -4 becomes "00025", which
    // splits into "0.0025".
    if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
    out = digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
  }
  return negative ? "-" + out : out;
}

size_t DecimalNumber::hash() const {
  return std::hash<int64_t>()(mantissa_) ^ (std::hash<int>()(exponent_) * 31);
}

}  // namespace tvx
