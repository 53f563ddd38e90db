// The value of one paid event: an amount in whole units of a currency and how precise it is.
// Immutable; any thread. The getters log their use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

enum TVXAdValuePrecision : int64_t {
  TVXAdValuePrecisionUnknown = 0,
  TVXAdValuePrecisionEstimated = 1,
  TVXAdValuePrecisionPublisherProvided = 2,
  TVXAdValuePrecisionPrecise = 3,
};

class TVX_EXPORT TVXAdValue : public tvx::Object {
 public:
  TVXAdValue(tvx::DecimalNumber value, std::string currencyCode, int64_t precision);

  // Internal: from a paid-event dictionary ({"value": micros, "currency": code, "precision":
  // "ESTIMATED" | "PUBLISHER_PROVIDED" | "PRECISE" | "INVALID"}). Nil, with an error event, when
  // the currency is not a string or the value is not a number; an unknown precision gives
  // Unknown and an error event.
  static std::shared_ptr<TVXAdValue> createWithDictionary(const tvx::Value& dictionary);

  tvx::DecimalNumber value() const;
  std::string currencyCode() const;
  int64_t precision() const;

  std::shared_ptr<TVXAdValue> copy() const;
  // Equal value, currency code and precision.
  bool isEqual(const std::shared_ptr<tvx::Object>& other) const;
  // The currency code's hash plus the value's (the precision does not count).
  size_t hash() const;
  // "<TVXAdValue: 0x…; 1.5 USD>"
  std::string description() const override;

 private:
  int64_t precision_;
  tvx::DecimalNumber value_;
  std::string currencyCode_;
};
