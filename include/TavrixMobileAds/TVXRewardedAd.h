// A full-screen rewarded ad: shown once, it may grant the user a reward. Loads may start on any thread; their
// handlers, the checks, the presentation, the reward handler and every delegate call run on the
// main thread. The accessors: any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXAdReward.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXFullScreenContentDelegate.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "TavrixMobileAds/TVXServerSideVerificationOptions.h"

class TVX_EXPORT TVXRewardedAd : public tvx::FullScreenFormat, public TVXAdMetadataProvider {
 public:
  // The ad, or nil and a public request error; called once, on the main thread.
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<TVXRewardedAd>& ad, const tvx::ErrorRef& error)>;

  // A nil request loads with an empty one. Without a handler: a console line, nothing loaded.
  static void loadWithAdUnitID(const std::string& adUnitID, const std::shared_ptr<TVXRequest>& request,
                               LoadCompletionHandler completionHandler);
  // An invalid string fails with request error 13, asynchronously.
  static void loadWithAdResponseString(const std::string& adResponseString, LoadCompletionHandler completionHandler);

  // Shows the ad once over the controller (nil: the app's root view controller); the handler
  // runs when the user earns the reward.
  void presentFromRootViewControllerUserDidEarnRewardHandler(const tvx::ViewControllerRef& rootViewController,
                                                             std::function<void()> userDidEarnRewardHandler);

  std::shared_ptr<TVXAdReward> adReward() const;
  // Nil until set.
  std::shared_ptr<TVXServerSideVerificationOptions> serverSideVerificationOptions() const;
  // Stores a copy.
  void setServerSideVerificationOptions(const std::shared_ptr<TVXServerSideVerificationOptions>& options);

  // TVXAdMetadataProvider; the delegate is held weakly.
  tvx::Value adMetadata() const override;
  std::shared_ptr<TVXAdMetadataDelegate> adMetadataDelegate() const override;
  void setAdMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) override;

  std::string description() const override { return "<TVXRewardedAd>"; }

  // Internal: wraps a loaded full-screen ad.
  static std::shared_ptr<TVXRewardedAd> createWithFullScreenAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);
  explicit TVXRewardedAd(std::shared_ptr<TVXFullScreenAd> fullScreenAd);  // createWithFullScreenAd only
};
