/*
 * Implements the two public interstitial classes as thin wrappers around a full screen ad. Loading
 * goes through the shared full screen loader with the interstitial format, and a wrapping handler
 * delivers the result as the class the caller used. App events travel from the full screen ad
 * through the forwarder to the app's delegate.
 */
#include "TavrixMobileAds/TVXInterstitialAd.h"

#include "TavrixMobileAds/TVPInterstitialAd.h"
#include "formats/TVXFullScreenFormat.h"

TVXInterstitialAd::TVXInterstitialAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd)
    : tvx::FullScreenFormat("TVXInterstitialAd", std::move(fullScreenAd)) {}

std::shared_ptr<TVXInterstitialAd> TVXInterstitialAd::createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd) {
  auto ad = std::make_shared<TVXInterstitialAd>(std::move(fullScreenAd));
  // Attaching needs a shared pointer to the ad, which exists only after make_shared has returned,
  // so the constructor cannot do it.
  ad->attachInterstitialDelegates();
  return ad;
}

void TVXInterstitialAd::attachInterstitialDelegates() {
  // Has to come first, as the lines below use the forwarder.
  attachForwarder(false);
  fullScreenAd_->setFullScreenAppEventDelegate(forwarder_);
  // The ad holds the forwarder and the forwarder holds the handler, so a strong capture would keep
  // the ad alive for good.
  std::weak_ptr<TVXInterstitialAd> weak = tvx::sharedFrom(this);
  forwarder_->setAppEventHandler([weak](const std::optional<std::string>& name, const std::optional<std::string>& info) {
    auto self = weak.lock();
    auto delegate = self ? self->appEventDelegate() : nullptr;
    // The event is dropped when the ad is gone, no delegate is set or the delegate lacks this
    // optional method.
    if (delegate && delegate->respondsToSelector("interstitialAd:didReceiveAppEvent:withInfo:")) {
      delegate->interstitialAdDidReceiveAppEventWithInfo(self, name, info);
    }
  });
}

void TVXInterstitialAd::loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                                         LoadCompletionHandler completionHandler) {
  tvx::loadFullScreenFormat(tvx::kInterstitialFormat, adUnitID, request,
                            tvx::wrappingHandler<TVXInterstitialAd>(std::move(completionHandler)));
}

void TVXInterstitialAd::loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler) {
  tvx::loadFullScreenFormatWithAdResponseString(tvx::kInterstitialFormat, adResponseString,
                                                tvx::wrappingHandler<TVXInterstitialAd>(std::move(completionHandler)));
}

void TVXInterstitialAd::presentFromRootViewController(const tvx::ViewControllerRef& rootViewController) {
  presentWithRewardHandler(rootViewController, nullptr);
}

// Repeats the two steps with its own type, so that the load handler gets a TVPInterstitialAd.
std::shared_ptr<TVPInterstitialAd> TVPInterstitialAd::createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd) {
  auto ad = std::make_shared<TVPInterstitialAd>(std::move(fullScreenAd));
  ad->attachInterstitialDelegates();
  return ad;
}

void TVPInterstitialAd::loadWithVarnelAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVPRequest>& request,
                                               LoadCompletionHandler completionHandler) {
  tvx::loadFullScreenFormat(tvx::kInterstitialFormat, adUnitID, request,
                            tvx::wrappingHandler<TVPInterstitialAd>(std::move(completionHandler)));
}
