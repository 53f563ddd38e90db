/*
 * Gives an adapter read access to one ad request: values come either from the stored configuration
 * dictionary, checked at each call, or from the application and the view controller provider at
 * the moment of asking.
 */
#include "TavrixMobileAds/TVXMediationAdConfiguration.h"

#include <utility>

#include "core/TVXApplication.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "platform/foundation/Base64.h"

TVXMediationAdConfiguration::TVXMediationAdConfiguration(tvx::Dictionary adConfiguration,
                                                         std::shared_ptr<TVXTargeting> targeting,
                                                         std::shared_ptr<TVXMediationCredentials> credentials,
                                                         std::shared_ptr<TVXAdNetworkExtras> extras)
    : adConfiguration_(std::move(adConfiguration)),
      targeting_(std::move(targeting)),
      credentials_(std::move(credentials)),
      extras_(std::move(extras)) {}

// A missing or non-string entry gives nullopt, while an empty string is returned as a present bid.
std::optional<std::string> TVXMediationAdConfiguration::bidResponse() const {
  auto it = adConfiguration_.find("bid_response");
  if (it == adConfiguration_.end() || !it->second.isString()) return std::nullopt;
  return it->second.stringValue();
}

// An empty string counts as absent here, unlike in bidResponse(); other strings yield what the
// base64 decoder makes of them.
std::optional<tvx::Data> TVXMediationAdConfiguration::watermark() const {
  auto it = adConfiguration_.find("watermark");
  if (it == adConfiguration_.end() || !it->second.isString() || it->second.stringValue().empty()) return std::nullopt;
  return tvx::base64Decode(it->second.stringValue());
}

bool TVXMediationAdConfiguration::isTestRequest() const {
  return TVXApplication::sharedInstance()->testMode().enabled;
}

std::shared_ptr<tvx::ViewController> TVXMediationAdConfiguration::topViewController() const {
  // Null until a provider has been set.
  return viewControllerProvider_ ? viewControllerProvider_->topViewController() : nullptr;
}
