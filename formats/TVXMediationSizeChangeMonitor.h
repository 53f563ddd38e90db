// Tells a mediated banner adapter that its container changed size: on the container's size
// change the sized view takes the container's bounds size and the adapter gets it as an ad size.
// Main thread only (the container posts its size change there).
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/View.h"

class TVXSizedAdView;

class TVXMediationSizeChangeMonitor : public tvx::Object {
 public:
  // Adds a monitor to the ad only when the delegate answers "changeAdSizeTo:".
  static void addMonitorToAd(TVXMonitorOwner& ad, const tvx::ViewRef& containerView,
                             const std::shared_ptr<TVXSizedAdView>& sizedView,
                             const std::shared_ptr<TVXMediationBannerAd>& delegate);
  // The sized view and the delegate are held weakly.
  static std::shared_ptr<TVXMediationSizeChangeMonitor> create(const tvx::ViewRef& containerView,
                                                               const std::shared_ptr<TVXSizedAdView>& sizedView,
                                                               const std::shared_ptr<TVXMediationBannerAd>& delegate);

 private:
  TVXMediationSizeChangeMonitor(const std::shared_ptr<TVXSizedAdView>& sizedView,
                                const std::shared_ptr<TVXMediationBannerAd>& delegate)
      : sizedView_(sizedView), delegate_(delegate) {}
  void containerSizeDidChange(const tvx::Notification& notification);

  std::weak_ptr<TVXSizedAdView> sizedView_;
  std::weak_ptr<TVXMediationBannerAd> delegate_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
};
