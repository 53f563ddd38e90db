// The one object behind every public full-screen format: it loads a full-screen ad, decides
// whether it may be shown now, shows it once, and turns the SDK's notifications about the ad into
// calls of the app's delegates and handlers. Loading may start on any thread; the load result,
// every check and every delegate call run on the main thread, and the presentation failure
// callback always arrives asynchronously there. Present and can-present are main thread only
// (elsewhere they refuse with error 21).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAdValue.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "TavrixMobileAds/TVXServerSideVerificationOptions.h"
#include "formats/TVXFullScreenAdContent.h"
#include "formats/TVXFullScreenContentDelegate.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/ViewController.h"

class TVXTargeting;

// Object: the content; no user info. Posted just before the ad controller presents.
inline constexpr char TVXNotificationFullScreenAdWillPresent[] = "com.tavrix.mt.interstitial.present.will";
// Object: the content; {"error": error} or {"error": error, "failed_before_attempt": true}.
inline constexpr char TVXNotificationFullScreenAdDidFailToPresent[] = "com.tavrix.mt.ad.present.fail.did";
inline constexpr char TVXFullScreenAdUserInfoKeyError[] = "error";
inline constexpr char TVXFullScreenAdUserInfoKeyFailedBeforeAttempt[] = "failed_before_attempt";
// Object: the ad; the creative called MRAID unload.
inline constexpr char TVXNotificationAdDidMRAIDUnload[] = "com.tavrix.ad.mraid.unload.did";
// Object: the ad; an ad network adapter reported a click (same user info as a click).
inline constexpr char TVXNotificationAdapterDidClick[] = "com.tavrix.ad.adapter-click.did";

// Runs one load for the targeting and calls the completion once, on any queue, with the rendered
// ads, the errors and the response info. The ad source's load; installed where the ad source is
// built (tvx::setFullScreenAdSourceLoad).
using TVXFullScreenAdSourceLoad = std::function<void(
    const std::shared_ptr<TVXTargeting>& targeting,
    std::function<void(const std::vector<std::shared_ptr<TVXAdContent>>& ads, const std::vector<tvx::ErrorRef>& errors,
                       const TVXResponseInfoRef& responseInfo)>
        completion)>;

class TVXFullScreenAd : public tvx::Object,
                        public TVXAdMetadataProvider,
                        public TVXFullScreenPresentingAd,
                        public TVXEventContextSource {
 public:
  // The ad, or nil and the error; on the main thread.
  using LoadCompletionHandler = std::function<void(const std::shared_ptr<TVXFullScreenAd>& ad, const tvx::ErrorRef& error)>;
  using PaidEventHandler = std::function<void(const std::shared_ptr<TVXAdValue>& value)>;

  // Without a handler: a console line, and nothing is loaded. Any thread.
  static void loadWithTargeting(const std::shared_ptr<TVXTargeting>& targeting, LoadCompletionHandler completionHandler);

  static std::shared_ptr<TVXFullScreenAd> create(const std::shared_ptr<TVXFullScreenAdContent>& content,
                                                 std::optional<std::string> adUnitID, TVXResponseInfoRef responseInfo);

  // False with the first failing check's error (when `error` is given): off the main thread (21),
  // already used (18), an outdated consent form, another full-screen ad on screen while stacking
  // is blocked, after MRAID unload, no controller to present from, the ad controller's own
  // refusal and, by default, the general view-controller check (17).
  bool canPresentFromRootViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error);
  // Presents once. A refused check posts the failure with "failed_before_attempt" and leaves the
  // ad unused, so the app may try again. The handler runs on the first reward grant.
  void presentFromRootViewControllerUserDidEarnRewardHandler(const tvx::ViewControllerRef& controller,
                                                             std::function<void()> userDidEarnRewardHandler);

  // The delegate dispatch steps (public for the notifications' observers). Each dismissal step
  // reports at most once.
  void adPresentationDidFailWithError(const tvx::ErrorRef& error);
  void adWillDismissFullScreenContent();
  void adDidDismissFullScreenContent();

  const std::shared_ptr<TVXFullScreenAdContent>& fullScreenAdContent() const { return content_; }
  const std::optional<std::string>& adUnitID() const { return adUnitID_; }
  const TVXResponseInfoRef& responseInfo() const { return responseInfo_; }
  std::shared_ptr<TVXAdReward> adReward() const { return content_->reward(); }
  bool hasBeenUsed() const { return hasBeenUsed_; }
  bool willPresentCalled() const { return willPresentCalled_; }
  bool didUnloadMRAID() const { return didUnloadMRAID_; }
  // True while a reward handler is armed.
  bool rewardObserverArmed() const { return rewardObservers_ != nullptr; }
  bool blockStackedPresentation() const { return blockStackedPresentation_; }
  void setBlockStackedPresentation(bool block) { blockStackedPresentation_ = block; }

  // Any thread.
  PaidEventHandler paidEventHandler() const;
  void setPaidEventHandler(PaidEventHandler handler);
  std::shared_ptr<TVXServerSideVerificationOptions> serverSideVerificationOptions() const;
  // Stores a copy.
  void setServerSideVerificationOptions(const std::shared_ptr<TVXServerSideVerificationOptions>& options);

  std::shared_ptr<TVXFullScreenAppEventDelegate> fullScreenAppEventDelegate() const { return appEventDelegate_.lock(); }
  void setFullScreenAppEventDelegate(const std::shared_ptr<TVXFullScreenAppEventDelegate>& delegate) {
    appEventDelegate_ = delegate;
  }

  // TVXAdMetadataProvider.
  tvx::Value adMetadata() const override { return content_->adMetadata(); }
  std::shared_ptr<TVXAdMetadataDelegate> adMetadataDelegate() const override { return metadataDelegate_.lock(); }
  void setAdMetadataDelegate(const std::shared_ptr<TVXAdMetadataDelegate>& delegate) override { metadataDelegate_ = delegate; }

  // TVXFullScreenPresentingAd.
  std::shared_ptr<TVXFullScreenContentDelegate> fullScreenContentDelegate() const override { return contentDelegate_.lock(); }
  void setFullScreenContentDelegate(const std::shared_ptr<TVXFullScreenContentDelegate>& delegate) override {
    contentDelegate_ = delegate;
  }

  // TVXEventContextSource.
  TVXEventContextRef context() const override { return content_->context(); }

  std::string description() const override { return "<TVXFullScreenAd>"; }

 private:
  TVXFullScreenAd(std::shared_ptr<TVXFullScreenAdContent> content, std::optional<std::string> adUnitID,
                  TVXResponseInfoRef responseInfo);
  static void asyncLoadWithTargeting(const std::shared_ptr<TVXTargeting>& targeting, LoadCompletionHandler completionHandler);
  void attachCallbackObservers();
  void attachIntermissionEventObservers();
  void attachRewardObserversWithEarnRewardHandler(std::function<void()> handler);
  void handleIntermissionWillBegin();
  void handlePresentationFailure(const tvx::Notification& notification);
  void postPresentationFailure(const tvx::ErrorRef& error, bool failedBeforeAttempt);

  const std::shared_ptr<TVXFullScreenAdContent> content_;
  std::shared_ptr<TVXObserverCollection> intermissionObservers_;
  std::shared_ptr<TVXObserverCollection> rewardObservers_;
  std::shared_ptr<TVXObserverCollection> observers_;
  bool hasBeenUsed_ = false;
  bool willPresentCalled_ = false;
  bool didUnloadMRAID_ = false;
  bool willDismissReported_ = false;
  bool didDismissReported_ = false;
  bool blockStackedPresentation_ = false;
  std::weak_ptr<TVXAdMetadataDelegate> metadataDelegate_;
  const std::optional<std::string> adUnitID_;
  const TVXResponseInfoRef responseInfo_;
  mutable std::mutex mutex_;
  PaidEventHandler paidEventHandler_;
  std::shared_ptr<TVXServerSideVerificationOptions> serverSideVerificationOptions_;
  std::weak_ptr<TVXFullScreenContentDelegate> contentDelegate_;
  std::weak_ptr<TVXFullScreenAppEventDelegate> appEventDelegate_;
};

namespace tvx {
// Installs the ad source's load (empty: none; loads then fail with request error 0). Any thread.
void setFullScreenAdSourceLoad(TVXFullScreenAdSourceLoad load);
// Installs the load only when none is installed. Any thread.
void setFullScreenAdSourceLoadIfEmpty(TVXFullScreenAdSourceLoad load);
// The reward amount as the analytics event logs it: truncated toward zero, saturating at the
// bounds of a 32-bit integer (NaN gives 0).
int32_t rewardValueForAnalytics(const DecimalNumber& amount);
}  // namespace tvx
