/*
 * Turns a dictionary of micro-unit amount, currency and precision name into a value object whose
 * fields no method here changes afterwards. The three getters log public API usage; copying,
 * comparing, hashing and describing read the fields directly and so log nothing.
 */
#include "TavrixMobileAds/TVXAdValue.h"

#include <functional>

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"

TVXAdValue::TVXAdValue(tvx::DecimalNumber value, std::string currencyCode, int64_t precision)
    : precision_(precision), value_(value), currencyCode_(std::move(currencyCode)) {}

std::shared_ptr<TVXAdValue> TVXAdValue::createWithDictionary(const tvx::Value& dictionary) {
  // Taken without a class filter, so a value of an unexpected kind still shows up in the error
  // event below.
  tvx::Value precision = dictionary.isDictionary() ? dictionary["precision"] : tvx::Value();
  tvx::Value currency = TVXObjectForKeyIfIsKindOfClass(dictionary, "currency", TVXClass::String);
  tvx::Value micros = TVXObjectForKeyIfIsKindOfClass(dictionary, "value", TVXClass::Number);
  std::optional<tvx::DecimalNumber> amount = tvx::DecimalNumber::fromValue(micros);
  if (currency.isNull() || !amount) {
    TVXPostErrorEvent(nullptr, "Unrecognized ad value dictionary: %@", dictionary);
    return nullptr;
  }
  static const std::pair<const char*, int64_t> kPrecisions[] = {
      {"ESTIMATED", TVXAdValuePrecisionEstimated},
      {"PUBLISHER_PROVIDED", TVXAdValuePrecisionPublisherProvided},
      {"PRECISE", TVXAdValuePrecisionPrecise},
      {"INVALID", TVXAdValuePrecisionUnknown},
  };
  int64_t number = TVXAdValuePrecisionUnknown;
  // Kept apart from the number because "INVALID" also maps to the unknown precision: that name is
  // recognized and posts no event, while an unlisted one posts an event and still yields an
  // object.
  bool known = false;
  for (const auto& [name, value] : kPrecisions) {
    if (TVXIsEqual(precision, tvx::Value(name))) {
      number = value;
      known = true;
      break;
    }
  }
  if (!known) {
    TVXPostErrorEvent(nullptr, "Unrecognized ad value precision.\nPrecision: %@\nConfiguration: %@", precision,
                      dictionary);
  }
  // The dictionary counts in millionths: 1250000 becomes 1.25. The constructor itself doesn't
  // scale, which is why copy() can pass the stored value straight through.
  return std::make_shared<TVXAdValue>(amount->multiplyingByPowerOf10(-6), currency.stringValue(), number);
}

tvx::DecimalNumber TVXAdValue::value() const {
  TVXLogPublicAPIUsage("-[TVXAdValue value]", nullptr);
  return value_;
}

std::string TVXAdValue::currencyCode() const {
  TVXLogPublicAPIUsage("-[TVXAdValue currencyCode]", nullptr);
  return currencyCode_;
}

int64_t TVXAdValue::precision() const {
  TVXLogPublicAPIUsage("-[TVXAdValue precision]", nullptr);
  return precision_;
}

std::shared_ptr<TVXAdValue> TVXAdValue::copy() const {
  return std::make_shared<TVXAdValue>(value_, currencyCode_, precision_);
}

bool TVXAdValue::isEqual(const std::shared_ptr<tvx::Object>& other) const {
  auto value = std::dynamic_pointer_cast<TVXAdValue>(other);
  return value && value->value_ == value_ && value->currencyCode_ == currencyCode_ && value->precision_ == precision_;
}

// Precision is left out, which keeps the contract that equal objects hash equally; values
// differing only in precision share a hash and isEqual tells them apart.
size_t TVXAdValue::hash() const { return std::hash<std::string>()(currencyCode_) + value_.hash(); }

std::string TVXAdValue::description() const {
  return tvx::formatString("<%@: %p; %@ %@>", "TVXAdValue", static_cast<const void*>(this), value_.stringValue(),
                           currencyCode_);
}
