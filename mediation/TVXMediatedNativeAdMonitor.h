// Carries the events of an SDK native ad made from an adapter's native ad in both directions:
// the SDK's impression, unapproved click and view (un)tracking become calls of the mediated
// ad's hooks, and the mediated-native notifications that the adapter posts (impression, click,
// presentation, video) become the SDK native ad's own. Whether the adapter counts impressions
// and clicks itself decides which side is heard; the app's delegate hears the ad's impression
// and click once each, whichever side counted them. Added to the
// SDK native ad as a monitor; holds both ads weakly.
// Made on any thread; handlers run on the posting thread (tracking ones on the main thread),
// the main-thread notifications go through the main queue.
#pragma once

#include <atomic>
#include <memory>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "foundation/TVXObserverCollection.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/foundation/Object.h"

class TVXMediatedNativeAdMonitor : public tvx::Object {
 public:
  // Also adds an intermission for the internal ad as its monitor. `mediatedNativeAd` is the
  // object the adapter's notifications are posted with.
  static std::shared_ptr<TVXMediatedNativeAdMonitor> create(const TVXInternalNativeAdRef& internalNativeAd,
                                                            const tvx::ObjectRef& mediatedNativeAd,
                                                            bool adapterHandlesImpressions, bool adapterHandlesClicks);
  // A view still tracked has the ad's untrack hook called with it on the main queue.
  ~TVXMediatedNativeAdMonitor() override;

  void handleFirstPartyImpressionEvent();
  void handleThirdPartyImpressionEvent();
  void handleFirstPartyClickEvent(const tvx::Notification& notification);
  void handleThirdPartyClickEvent();
  void handleWillPresentScreenEvent();
  void handleWillDismissScreenEvent();
  void handleDidDismissScreenEvent();
  void handleTrackViewNotification(const tvx::Notification& notification);
  void handleUntrackViewNotification(const tvx::Notification& notification);
  // Posts the video notification on the internal ad's media content's video controller.
  void handleVideoEvent(const char* videoNotification);

 private:
  TVXMediatedNativeAdMonitor() = default;
  void observe(bool adapterHandlesImpressions, bool adapterHandlesClicks);
  // The mediated ad's asset interface when it answers `selector`.
  std::shared_ptr<TVXMediatedUnifiedNativeAd> hook(std::string_view selector) const;
  std::shared_ptr<tvx::ViewController> viewController() const;
  // The main-thread record notifications that reach the app's delegate: once per ad each.
  void recordImpressionForAppOnce();
  void recordClickForAppOnce();

  std::weak_ptr<tvx::Object> mediatedNativeAd_;
  std::weak_ptr<TVXInternalNativeAd> internalNativeAd_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  // The first click the adapter reported.
  std::atomic<bool> clickEventReceived_{false};
  std::atomic<bool> clickRecorded_{false};
  std::atomic<bool> impressionRecorded_{false};
  // Main thread.
  std::weak_ptr<tvx::View> trackedView_;
};
