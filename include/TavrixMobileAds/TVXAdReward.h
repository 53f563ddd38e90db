// The reward of a rewarded ad: its type and amount. Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/DecimalNumber.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVX_EXPORT TVXAdReward : public tvx::Object {
 public:
  // A nil type becomes "", a nil amount 1.
  TVXAdReward(std::optional<std::string> type, std::optional<tvx::DecimalNumber> amount);

  // Internal: from {"rb_type": string, "rb_amount": number}; nil for any other shape.
  static std::shared_ptr<TVXAdReward> createWithRewardDictionary(const tvx::Value& dictionary);

  const std::string& type() const { return type_; }
  const tvx::DecimalNumber& amount() const { return amount_; }

  std::string description() const override;

 private:
  std::string type_;
  tvx::DecimalNumber amount_;
};
