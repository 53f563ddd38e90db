// Paid-event and reward dictionaries from ad responses through TVXAdValue, TVXAdReward and the
// reward-granted user info. What must always hold: nothing throws; an ad value exists exactly
// when "currency" is a string and "value" a finite number in range, and then carries that
// currency, a known precision and the value shifted by six places; a reward exists exactly when
// "rb_type" is a string and "rb_amount" such a number; the reward user info always holds one
// reward; decimal text that reads back writes out as text that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TavrixMobileAds/TVXAdValue.h"
#include "formats/TVXFullScreenAdContent.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto number = tvx::DecimalNumber::fromString(text)) {
    auto again = tvx::DecimalNumber::fromString(number->stringValue());
    if (!again || *again != *number) std::abort();
  }
  auto parsed = tvx::parseJSON(text);
  if (!parsed) return 0;
  const tvx::Value& dictionary = *parsed;

  auto micros = tvx::DecimalNumber::fromValue(dictionary["value"]);
  bool currency = dictionary["currency"].isString();
  auto value = TVXAdValue::createWithDictionary(dictionary);
  if ((value != nullptr) != (currency && micros.has_value())) std::abort();
  if (value) {
    if (value->currencyCode() != dictionary["currency"].stringValue()) std::abort();
    if (value->precision() < TVXAdValuePrecisionUnknown || value->precision() > TVXAdValuePrecisionPrecise) std::abort();
    if (value->value() != micros->multiplyingByPowerOf10(-6)) std::abort();
    if (!value->isEqual(value->copy()) || value->copy()->hash() != value->hash()) std::abort();
  }

  auto amount = tvx::DecimalNumber::fromValue(dictionary["rb_amount"]);
  auto reward = TVXAdReward::createWithRewardDictionary(dictionary);
  if ((reward != nullptr) != (dictionary["rb_type"].isString() && amount.has_value())) std::abort();
  if (reward && (reward->type() != dictionary["rb_type"].stringValue() || reward->amount() != *amount)) std::abort();

  tvx::Dictionary info = TVXRewardGrantedUserInfo(dictionary, std::nullopt, std::nullopt);
  if (info.size() != 1 || !tvx::Value(info)["reward"].objectAs<TVXAdReward>()) std::abort();
  return 0;
}
