/*
 * Presents the public rewarded ad as a thin layer over a TVXFullScreenAd. Loading goes through the
 * shared full-screen loader, presentation through the FullScreenFormat base, and the reward,
 * verification options and metadata are read from the wrapped ad on each call. The metadata
 * delegate is kept by the forwarder instead.
 */
#include "TavrixMobileAds/TVXRewardedAd.h"

#include "formats/TVXFullScreenFormat.h"

TVXRewardedAd::TVXRewardedAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd)
    : tvx::FullScreenFormat("TVXRewardedAd", std::move(fullScreenAd)) {}

std::shared_ptr<TVXRewardedAd> TVXRewardedAd::createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd) {
  auto ad = std::make_shared<TVXRewardedAd>(std::move(fullScreenAd));
  // Attached after construction, once a shared pointer owns the ad. Calling make_shared directly
  // would skip this step.
  ad->attachForwarder(true);
  return ad;
}

void TVXRewardedAd::loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                                  LoadCompletionHandler completionHandler) {
  // The format constant and the wrapper's template argument belong together: both must name the
  // rewarded type, here and in the response-string load.
  tvx::loadFullScreenFormat(tvx::kRewardedFormat, adUnitID, request, tvx::wrappingHandler<TVXRewardedAd>(std::move(completionHandler)));
}

void TVXRewardedAd::loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler) {
  tvx::loadFullScreenFormatWithAdResponseString(tvx::kRewardedFormat, adResponseString,
                                                tvx::wrappingHandler<TVXRewardedAd>(std::move(completionHandler)));
}

void TVXRewardedAd::presentFromRootViewControllerUserDidEarnRewardHandler(const tvx::ViewControllerRef& rootViewController,
                                                                  std::function<void()> userDidEarnRewardHandler) {
  presentWithRewardHandler(rootViewController, std::move(userDidEarnRewardHandler));
}

std::shared_ptr<TVXAdReward> TVXRewardedAd::adReward() const { return fullScreenAd_->adReward(); }

// Passes on whatever the wrapped ad holds, null included; no options are created on read.
std::shared_ptr<TVXServerSideVerificationOptions> TVXRewardedAd::serverSideVerificationOptions() const {
  return fullScreenAd_->serverSideVerificationOptions();
}

void TVXRewardedAd::setServerSideVerificationOptions(const std::shared_ptr<TVXServerSideVerificationOptions>& options) {
  fullScreenAd_->setServerSideVerificationOptions(options);
}

tvx::Value TVXRewardedAd::adMetadata() const {
  logUsage("adMetadata");
  return fullScreenAd_->adMetadata();
}

// Both delegate accessors dereference forwarder_ unchecked, so it has to be set before either is
// called.
std::shared_ptr<TVXAdMetadataDelegate> TVXRewardedAd::adMetadataDelegate() const { return forwarder_->metadataDelegate(); }

void TVXRewardedAd::setAdMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) {
  forwarder_->setMetadataDelegate(delegate);
}
