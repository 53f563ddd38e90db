// What an app implements to hear the app events that a creative sends. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXExport.h"

class TVXBannerView;
class TVXInterstitialAd;

// Both methods are optional: each is called only when respondsToSelector answers true for its
// selector ("adView:didReceiveAppEvent:withInfo:", "interstitialAd:didReceiveAppEvent:withInfo:").
class TVX_EXPORT TVXAppEventDelegate {
 public:
  virtual ~TVXAppEventDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  // The event's name and info, each nil when the creative sent no string.
  virtual void adViewDidReceiveAppEventWithInfo(const std::shared_ptr<TVXBannerView>& /*banner*/,
                                                const std::optional<std::string>& /*name*/,
                                                const std::optional<std::string>& /*info*/) {}
  virtual void interstitialAdDidReceiveAppEventWithInfo(const std::shared_ptr<TVXInterstitialAd>& /*interstitialAd*/,
                                                        const std::optional<std::string>& /*name*/,
                                                        const std::optional<std::string>& /*info*/) {}
};
