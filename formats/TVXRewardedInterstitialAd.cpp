/*
 * Presents the public rewarded interstitial as a thin layer over a TVXFullScreenAd, which supplies
 * the reward, verification options and metadata on each call. Loads go through the shared
 * full-screen loader and come back through a handler wrapped for this class, and presentation is
 * left to the FullScreenFormat base. Reading the verification options can also change the wrapped
 * ad, because missing options are created on the spot.
 */
#include "TavrixMobileAds/TVXRewardedInterstitialAd.h"

#include "formats/TVXFullScreenFormat.h"

TVXRewardedInterstitialAd::TVXRewardedInterstitialAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd)
    : tvx::FullScreenFormat("TVXRewardedInterstitialAd", std::move(fullScreenAd)) {}

std::shared_ptr<TVXRewardedInterstitialAd> TVXRewardedInterstitialAd::createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd) {
  auto ad = std::make_shared<TVXRewardedInterstitialAd>(std::move(fullScreenAd));
  // Done here rather than in the constructor, so that a shared pointer already owns the ad;
  // instances should come from this method.
  ad->attachForwarder(true);
  return ad;
}

void TVXRewardedInterstitialAd::loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                                  LoadCompletionHandler completionHandler) {
  // Both the format constant and the template argument select the rewarded interstitial type, and
  // they must be changed together.
  tvx::loadFullScreenFormat(tvx::kRewardedInterstitialFormat, adUnitID, request, tvx::wrappingHandler<TVXRewardedInterstitialAd>(std::move(completionHandler)));
}

void TVXRewardedInterstitialAd::loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler) {
  // Starts from a response string the caller already has, so no ad unit ID or request is passed.
  tvx::loadFullScreenFormatWithAdResponseString(tvx::kRewardedInterstitialFormat, adResponseString,
                                                tvx::wrappingHandler<TVXRewardedInterstitialAd>(std::move(completionHandler)));
}

void TVXRewardedInterstitialAd::presentFromRootViewControllerUserDidEarnRewardHandler(const tvx::ViewControllerRef& rootViewController,
                                                                  std::function<void()> userDidEarnRewardHandler) {
  presentWithRewardHandler(rootViewController, std::move(userDidEarnRewardHandler));
}

std::shared_ptr<TVXAdReward> TVXRewardedInterstitialAd::adReward() const { return fullScreenAd_->adReward(); }

// Creates and stores default options when the wrapped ad has none, so a caller can edit the result
// without setting options first. The method can be const because the change is made to the object
// behind fullScreenAd_, not to this one.
std::shared_ptr<TVXServerSideVerificationOptions> TVXRewardedInterstitialAd::serverSideVerificationOptions() const {
  if (auto options = fullScreenAd_->serverSideVerificationOptions()) return options;
  fullScreenAd_->setServerSideVerificationOptions(std::make_shared<TVXServerSideVerificationOptions>());
  // Read back instead of returning the new object directly, so the caller gets what the wrapped ad
  // actually holds.
  return fullScreenAd_->serverSideVerificationOptions();
}

void TVXRewardedInterstitialAd::setServerSideVerificationOptions(const std::shared_ptr<TVXServerSideVerificationOptions>& options) {
  fullScreenAd_->setServerSideVerificationOptions(options);
}

tvx::Value TVXRewardedInterstitialAd::adMetadata() const {
  logUsage("adMetadata");
  return fullScreenAd_->adMetadata();
}

// Needs forwarder_ to be set, as does the setter below; neither checks it.
std::shared_ptr<TVXAdMetadataDelegate> TVXRewardedInterstitialAd::adMetadataDelegate() const { return forwarder_->metadataDelegate(); }

void TVXRewardedInterstitialAd::setAdMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) {
  forwarder_->setMetadataDelegate(delegate);
}
