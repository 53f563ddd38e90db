/*
 * Fills a custom event's request from the app's targeting, and takes the testing flag from the
 * application even when there is no targeting.
 */
#include <typeinfo>

#include "TavrixMobileAds/TVXCustomEvent.h"
#include "TavrixMobileAds/TVXCustomEventExtras.h"
#include "core/TVXApplication.h"
#include "core/TVXTargeting.h"

const char* const TVXCustomEventParametersServer = "parameter";
const char* const TVXCustomEventAdNetworkClassName = "TVXMAdapterCustomEvents";

TVXCustomEventRequest::TVXCustomEventRequest(const std::shared_ptr<TVXTargeting>& targeting,
                                             std::optional<std::string> extrasLabel)
    : isTesting_(TVXApplication::sharedInstance()->testMode().enabled) {
  if (!targeting) return;
  userKeywords_ = targeting->keywords();
  auto extras = std::dynamic_pointer_cast<TVXCustomEventExtras>(
      targeting->networkExtrasForClass(TVXAdNetworkExtras::classNameOf(typeid(TVXCustomEventExtras))));
  // Needs both the app's extras and a server label; with either missing, additionalParameters_
  // keeps its initial value.
  if (extras && extrasLabel) additionalParameters_ = extras->extrasForLabel(*extrasLabel);
}
