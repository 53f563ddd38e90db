// One reason an app's user may give for muting a native ad, with the URL that records it.
// Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

class TVX_EXPORT TVXMuteThisAdReason : public tvx::Object {
 public:
  // Internal: from {"reason": text, "ping_url": text}; nil when either is not a string. A ping
  // URL that does not parse leaves the URL nil (with an error event) and keeps the reason.
  static std::shared_ptr<TVXMuteThisAdReason> createWithDictionary(const tvx::Value& dictionary);

  const std::string& reasonDescription() const { return reasonDescription_; }
  const std::optional<tvx::URL>& muteThisAdURL() const { return muteThisAdURL_; }

  TVXMuteThisAdReason(std::string reasonDescription, std::optional<tvx::URL> muteThisAdURL)
      : reasonDescription_(std::move(reasonDescription)), muteThisAdURL_(std::move(muteThisAdURL)) {}

 private:
  const std::string reasonDescription_;
  const std::optional<tvx::URL> muteThisAdURL_;
};
using TVXMuteThisAdReasonRef = std::shared_ptr<TVXMuteThisAdReason>;

// Internal: the valid reasons of the array in order; nil when none.
std::optional<std::vector<TVXMuteThisAdReasonRef>> TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(const tvx::Value& array);
