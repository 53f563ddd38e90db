/*
 * Holds an ad's reward as a type string and a decimal amount. The dictionary factory insists on
 * both entries, while the constructor fills gaps with an empty type and an amount of one.
 */
#include "TavrixMobileAds/TVXAdReward.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXFormat.h"

TVXAdReward::TVXAdReward(std::optional<std::string> type, std::optional<tvx::DecimalNumber> amount)
    : type_(type.value_or("")), amount_(amount.value_or(tvx::DecimalNumber::one())) {}

std::shared_ptr<TVXAdReward> TVXAdReward::createWithRewardDictionary(const tvx::Value& dictionary) {
  tvx::Value type = TVXObjectForKeyIfIsKindOfClass(dictionary, "rb_type", TVXClass::String);
  tvx::Value amount = TVXObjectForKeyIfIsKindOfClass(dictionary, "rb_amount", TVXClass::Number);
  std::optional<tvx::DecimalNumber> decimal = tvx::DecimalNumber::fromValue(amount);
  // Null unless both entries are usable, so the constructor's defaults don't apply on this path.
  if (type.isNull() || !decimal) return nullptr;
  return std::make_shared<TVXAdReward>(type.stringValue(), decimal);
}

std::string TVXAdReward::description() const {
  return tvx::formatString("<TVXAdReward: %p; %@ %@>", static_cast<const void*>(this), amount_.stringValue(), type_);
}
