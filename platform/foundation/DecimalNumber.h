// A base-ten number: a signed 64-bit mantissa times a power of ten, kept in lowest terms (no
// trailing zeros in the mantissa), so equal numbers have equal parts. Made from integers, from
// decimal text and from doubles through their shortest round-trip text, so 0.1 is exactly one
// tenth. A plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Value.h"

namespace tvx {

class TVX_EXPORT DecimalNumber {
 public:
  // Zero.
  DecimalNumber() = default;
  // mantissa × 10^exponent.
  DecimalNumber(int64_t mantissa, int exponent = 0);  // NOLINT: an integer converts

  static DecimalNumber one() { return DecimalNumber(1); }
  // Decimal text: an optional sign, digits with an optional point, an optional exponent
  // ("1.5", "-20", "2.5e-3"). Nullopt for anything else or for more digits than fit.
  static std::optional<DecimalNumber> fromString(std::string_view text);
  // The shortest decimal text that reads back as the double; nullopt for NaN and infinities.
  static std::optional<DecimalNumber> fromDouble(double value);
  // A number value (booleans give 0 or 1); nullopt for other kinds and non-finite doubles.
  static std::optional<DecimalNumber> fromValue(const Value& value);

  int64_t mantissa() const { return mantissa_; }
  int exponent() const { return exponent_; }
  // The number × 10^power, with no rounding.
  DecimalNumber multiplyingByPowerOf10(int power) const;

  double doubleValue() const;
  // Plain decimal text without exponent: "1.5", "-20", "0.000001".
  std::string stringValue() const;

  bool operator==(const DecimalNumber& other) const = default;
  size_t hash() const;

 private:
  void normalize();
  int64_t mantissa_ = 0;
  int exponent_ = 0;
};

}  // namespace tvx
