// What the app passes on with a reward grant for its server to verify: a user identifier and
// a custom reward string, both nil until set. A plain object: use it from one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Object.h"

class TVX_EXPORT TVXServerSideVerificationOptions : public tvx::Object {
 public:
  TVXServerSideVerificationOptions() = default;

  const std::optional<std::string>& userIdentifier() const { return userIdentifier_; }
  void setUserIdentifier(std::optional<std::string> identifier) { userIdentifier_ = std::move(identifier); }
  const std::optional<std::string>& customRewardString() const { return customRewardString_; }
  void setCustomRewardString(std::optional<std::string> string) { customRewardString_ = std::move(string); }

  // A new object with both strings.
  std::shared_ptr<TVXServerSideVerificationOptions> copy() const;

 private:
  std::optional<std::string> userIdentifier_;
  std::optional<std::string> customRewardString_;
};
