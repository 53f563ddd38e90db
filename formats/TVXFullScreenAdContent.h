// A rendered full-screen ad (or consent form): its format, the controller that presents it, its
// reward, latest metadata and the app's verification options. Made on the main queue; the
// accessors may be used from any one thread at a time. The presenting controller is always
// released on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXAdReward.h"
#include "TavrixMobileAds/TVXServerSideVerificationOptions.h"
#include "formats/TVXAdPresenting.h"
#include "foundation/TVXAdContent.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"  // TVXAdFormat
#include "web/TVXAdMetadataHolding.h"

class TVXFullScreenAdContent : public TVXAdContent, public TVXAdMetadataHolding {
 public:
  TVXFullScreenAdContent(TVXEventContextRef context, int64_t adFormat, TVXAdPresentingRef adController);
  // A consent form (format interstitial) built while the application's consent-form action
  // identifier was `identifier`.
  TVXFullScreenAdContent(int64_t consentFormIdentifier, TVXEventContextRef context, TVXAdPresentingRef adController);
  ~TVXFullScreenAdContent() override;

  int64_t adFormat() const override { return adFormat_; }
  bool isConsentForm() const { return isConsentForm_; }
  // A consent form whose identifier is no longer the application's; never an ad.
  bool isOutdatedConsentForm() const;

  TVXAdPresentingRef adController() const;
  // Releases the monitors, then drops the controller (kept while a delayed page close runs).
  void nilOutAdController();
  void startDelayPageClose() override;
  void endDelayPageClose() override;

  std::shared_ptr<TVXAdReward> reward() const;
  void setReward(std::shared_ptr<TVXAdReward> reward);
  tvx::Value adMetadata() const;
  void setAdMetadata(tvx::Value metadata) override;
  std::shared_ptr<TVXServerSideVerificationOptions> serverSideVerificationOptions() const;
  // Stores a copy.
  void setServerSideVerificationOptions(const std::shared_ptr<TVXServerSideVerificationOptions>& options);

 private:
  const bool isConsentForm_ = false;
  const int64_t consentIdentifier_ = 0;
  const int64_t adFormat_;
  mutable std::mutex mutex_;
  TVXAdPresentingRef adControllerCopy_;
  TVXAdPresentingRef adController_;
  std::shared_ptr<TVXAdReward> reward_;
  tvx::Value adMetadata_;
  std::shared_ptr<TVXServerSideVerificationOptions> serverSideVerificationOptions_;
};

// The user info of a reward grant: {"reward": the reward of the configuration's first
// "rewards" entry, or "" and 1 when it has none of the right shape; "userID" and
// "custom_reward_string" when not empty}.
tvx::Dictionary TVXRewardGrantedUserInfo(const tvx::Value& adConfiguration,
                                         const std::optional<std::string>& userIdentifier,
                                         const std::optional<std::string>& customRewardString);
