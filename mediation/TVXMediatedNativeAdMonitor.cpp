/*
 * Translates events between an adapter's native ad and the SDK native ad built on it, by
 * registering notification observers once and answering each with a hook call or a new post.
 * Creation picks one source for impressions and one for clicks, then adds presentation, view
 * tracking and, for ads with video, playback. Each handler locks the weakly held ads again when it
 * runs, so an event that arrives after an ad is gone finds null. Atomic flags shared by the
 * handlers limit what the app hears, and the last tracked view is remembered so that destruction
 * can still untrack it.
 */
#include "mediation/TVXMediatedNativeAdMonitor.h"

#include "formats/TVXIntermission.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "mediation/TVXMediatedNativeAdNotifications.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "native/TVXAdVideoController.h"
#include "native_ads/TVXNativeAdClickAndImpressionMonitor.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXNativeAdViewTracker.h"

namespace {

// These strings are what the ad is asked about before the matching C++ method is called. Nothing
// but the text links the two, so a changed string makes the hook look unimplemented and it is
// silently skipped.
constexpr char kDidRenderInView[] = "didRenderInView:clickableAssetViews:nonclickableAssetViews:viewController:";
constexpr char kDidRecordImpression[] = "didRecordImpression";
constexpr char kDidRecordClick[] = "didRecordClickOnAssetWithName:view:viewController:";
constexpr char kDidUntrackView[] = "didUntrackView:";

// Asset ID to view, from a user-info dictionary of views; entries that are not views are left out.
TVXAssetViewMap assetViews(const tvx::Value& userInfo, std::string_view key) {
  TVXAssetViewMap views;
  tvx::Value dictionary = TVXObjectForKeyIfIsKindOfClass(userInfo, key, TVXClass::Dictionary);
  // A missing key, or a value that is no dictionary, gives an empty map, so the render hook is
  // still called, just without those assets.
  if (!dictionary.isDictionary()) return views;
  for (const auto& [assetID, value] : dictionary.dictionaryValue()) {
    if (auto view = value.objectAs<tvx::View>()) views[assetID] = view;
  }
  return views;
}

}  // namespace

std::shared_ptr<TVXMediatedNativeAdMonitor> TVXMediatedNativeAdMonitor::create(const TVXInternalNativeAdRef& internalNativeAd,
                                                                               const tvx::ObjectRef& mediatedNativeAd,
                                                                               bool adapterHandlesImpressions,
                                                                               bool adapterHandlesClicks) {
  // The constructor is private, which rules out make_shared. A shared_ptr must own the monitor
  // before observe runs, because observe takes a weak reference to it.
  std::shared_ptr<TVXMediatedNativeAdMonitor> monitor(new TVXMediatedNativeAdMonitor());
  monitor->internalNativeAd_ = internalNativeAd;
  monitor->mediatedNativeAd_ = mediatedNativeAd;
  if (internalNativeAd) internalNativeAd->addMonitor(TVXIntermission::createWithAd(internalNativeAd));
  // With either ad null the monitor is returned without observers and hears nothing. The observers
  // refer to it weakly, so it works only while someone keeps the returned pointer.
  if (internalNativeAd && mediatedNativeAd) monitor->observe(adapterHandlesImpressions, adapterHandlesClicks);
  return monitor;
}

TVXMediatedNativeAdMonitor::~TVXMediatedNativeAdMonitor() {
  auto view = trackedView_.lock();
  auto ad = tvx::mediatedUnifiedNativeAd(mediatedNativeAd_.lock());
  if (!view || !ad || !ad->respondsToSelector(kDidUntrackView)) return;
  // The block captures the ad and the view strongly, and not the monitor, which may be gone when
  // the block runs. After a normal untrack the tracked view is already reset, so the hook isn't
  // called a second time from here.
  TVXDispatchAsyncSafeMainQueue([ad, view] { ad->didUntrackView(view); });
}

void TVXMediatedNativeAdMonitor::observe(bool adapterHandlesImpressions, bool adapterHandlesClicks) {
  auto internal = internalNativeAd_.lock();
  auto mediated = mediatedNativeAd_.lock();
  // A strong reference in the handlers would let the monitor's own observers keep it alive, and
  // the destructor's untrack call would not come.
  std::weak_ptr<TVXMediatedNativeAdMonitor> weak = tvx::weakFrom(this);
  auto on = [this, weak](const std::string& name, const tvx::ObjectRef& object,
                         std::function<void(TVXMediatedNativeAdMonitor&, const tvx::Notification&)> handler) {
    observers_->addObserverForName(name, object, nullptr, [weak, handler](const tvx::Notification& notification) {
      // The lock keeps the monitor alive while its handler runs; a notification that arrives after
      // its destruction is dropped.
      if (auto self = weak.lock()) handler(*self, notification);
    });
  };
  using M = TVXMediatedNativeAdMonitor;
  using N = const tvx::Notification&;
  // Exactly one source is observed for each kind of event, so an impression noticed by both sides
  // isn't handled twice. With impressions true and clicks false, the adapter's impression and the
  // SDK's unapproved click are heard. Adapter events are matched by the mediated ad as sender, SDK
  // events by the internal ad.
  if (adapterHandlesImpressions) {
    on(TVXNotificationAdDidMakeMediationNetworkImpression, mediated, [](M& m, N) { m.handleThirdPartyImpressionEvent(); });
  } else {
    on(TVXNotificationAdDidImpression, internal, [](M& m, N) { m.handleFirstPartyImpressionEvent(); });
  }
  if (adapterHandlesClicks) {
    on(TVXNotificationMediatedNativeAdDidRecordClick, mediated, [](M& m, N) { m.handleThirdPartyClickEvent(); });
  } else {
    on(TVXNotificationNativeAdDidReceiveUnapprovedClick, internal, [](M& m, N n) { m.handleFirstPartyClickEvent(n); });
  }
  on(TVXNotificationMediatedNativeAdWillPresentScreen, mediated, [](M& m, N) { m.handleWillPresentScreenEvent(); });
  on(TVXNotificationMediatedNativeAdWillDismissScreen, mediated, [](M& m, N) { m.handleWillDismissScreenEvent(); });
  on(TVXNotificationMediatedNativeAdDidDismissScreen, mediated, [](M& m, N) { m.handleDidDismissScreenEvent(); });
  on(TVXMainThreadNotificationNativeAdDidTrackView, internal, [](M& m, N n) { m.handleTrackViewNotification(n); });
  on(TVXMainThreadNotificationNativeAdDidUntrackView, internal, [](M& m, N n) { m.handleUntrackViewNotification(n); });

  // Whether the ad has video is decided now, once.
  auto unified = tvx::mediatedUnifiedNativeAd(mediated);
  // An ad that doesn't answer the question counts as having no video, and one that gains video
  // later gets no playback observers.
  if (unified && unified->respondsToSelector("hasVideoContent") && unified->hasVideoContent()) {
    const std::pair<const char*, const char*> video[] = {
        {TVXNotificationMediatedNativeAdDidPlayVideo, TVXNotificationVideoStartedPlaying},
        {TVXNotificationMediatedNativeAdDidPauseVideo, TVXNotificationVideoPaused},
        {TVXNotificationMediatedNativeAdDidEndVideoPlayback, TVXNotificationVideoEnded},
        {TVXNotificationMediatedNativeAdDidMuteVideo, TVXNotificationVideoMuted},
        {TVXNotificationMediatedNativeAdDidUnmuteVideo, TVXNotificationVideoUnmuted},
    };
    for (const auto& [mediatedName, sdkName] : video) {
      // The handler keeps this pointer and not a copy of the text, so the names in the table must
      // outlive the monitor. The local is needed because C++17 lambdas can't capture a structured
      // binding.
      const char* posted = sdkName;
      on(mediatedName, mediated, [posted](M& m, N) { m.handleVideoEvent(posted); });
    }
  }
}

std::shared_ptr<TVXMediatedUnifiedNativeAd> TVXMediatedNativeAdMonitor::hook(std::string_view selector) const {
  auto ad = tvx::mediatedUnifiedNativeAd(mediatedNativeAd_.lock());
  // Null covers three cases: the ad is gone, it has no unified interface, or it lacks the
  // selector. The returned shared_ptr keeps the ad alive during the caller's hook call.
  return ad && ad->respondsToSelector(selector) ? ad : nullptr;
}

std::shared_ptr<tvx::ViewController> TVXMediatedNativeAdMonitor::viewController() const {
  auto internal = internalNativeAd_.lock();
  auto provider = internal ? internal->rootViewControllerProvider() : nullptr;
  return provider ? provider->publisherProvidedViewControllerOrTopViewController() : nullptr;
}

void TVXMediatedNativeAdMonitor::handleFirstPartyImpressionEvent() {
  // The hook isn't guarded by the once-only flag: two SDK impressions call it twice, while the app
  // is told once.
  if (auto ad = hook(kDidRecordImpression)) ad->didRecordImpression();
  recordImpressionForAppOnce();
}

void TVXMediatedNativeAdMonitor::recordImpressionForAppOnce() {
  auto internal = internalNativeAd_.lock();
  // The exchange returns the old value, so of several racing threads only the one that gets false
  // goes on. The null test comes first so that a vanished ad doesn't use up the flag.
  if (!internal || impressionRecorded_.exchange(true)) return;
  TVXDispatchAsyncSafeMainQueue([internal] {
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXMainThreadNotificationAdDidRecordImpression, internal);
  });
}

void TVXMediatedNativeAdMonitor::recordClickForAppOnce() {
  auto internal = internalNativeAd_.lock();
  if (!internal || clickRecorded_.exchange(true)) return;
  // Holding the ad strongly keeps the notification's sender alive until the main queue runs the
  // block.
  TVXDispatchAsyncSafeMainQueue([internal] {
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXMainThreadNotificationAdDidRecordClick, internal);
  });
}

void TVXMediatedNativeAdMonitor::handleThirdPartyImpressionEvent() {
  auto internal = internalNativeAd_.lock();
  if (!internal) return;
  // The impression monitors downstream count the one-pixel impression once; the app hears it once.
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdDidOnePixelImpression, internal);
  recordImpressionForAppOnce();
}

void TVXMediatedNativeAdMonitor::handleFirstPartyClickEvent(const tvx::Notification& notification) {
  auto internal = internalNativeAd_.lock();
  if (!internal) return;
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdDidClick, internal);
  recordClickForAppOnce();
  // The hook is looked up after both posts, so a click still counts when the adapter doesn't
  // implement it.
  auto ad = hook(kDidRecordClick);
  if (!ad) return;
  tvx::Value name = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXNativeAdNotificationKeyTappedAssetName, TVXClass::String);
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo, TVXNativeAdNotificationKeyTappedAssetView);
  // An absent asset name is passed as an empty string; the call is made all the same.
  ad->didRecordClickOnAssetWithName(name.isString() ? name.stringValue() : std::string(), view, viewController());
}

void TVXMediatedNativeAdMonitor::handleThirdPartyClickEvent() {
  auto internal = internalNativeAd_.lock();
  // Repeated adapter reports stop here, unlike clicks from the SDK side. Three adapter reports
  // post one ad click; three SDK clicks post three, though the app hears one in both cases.
  if (!internal || clickEventReceived_.exchange(true)) return;
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdDidClick, internal);
  recordClickForAppOnce();
}

void TVXMediatedNativeAdMonitor::handleWillPresentScreenEvent() {
  // No flag limits the presentation events, so a screen opened and closed twice is reported twice.
  TVXPostNotificationFromMainQueue(TVXNotificationAdWillPresent, internalNativeAd_.lock());
}

void TVXMediatedNativeAdMonitor::handleWillDismissScreenEvent() {
  TVXPostNotificationFromMainQueue(TVXNotificationPresenterWillDismiss, internalNativeAd_.lock());
}

void TVXMediatedNativeAdMonitor::handleDidDismissScreenEvent() {
  TVXPostNotificationFromMainQueue(TVXNotificationPresenterDidDismiss, internalNativeAd_.lock());
}

void TVXMediatedNativeAdMonitor::handleTrackViewNotification(const tvx::Notification& notification) {
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo, TVXNativeAdViewTrackerInfoKeyView);
  // Stored before the render hook is checked, since an ad may implement untracking without
  // rendering and the destructor relies on this value.
  trackedView_ = view;
  auto ad = hook(kDidRenderInView);
  if (!ad) return;
  ad->didRenderInView(view, assetViews(notification.userInfo, TVXNativeAdViewTrackerInfoKeyClickableAssetViews),
                      assetViews(notification.userInfo, TVXNativeAdViewTrackerInfoKeyNonclickableAssetViews), viewController());
  // Reached only after the render hook has returned; an ad without that hook causes no post.
  TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationMediatedNativeAdDidRenderInViewCalled,
                                                                internalNativeAd_.lock());
}

void TVXMediatedNativeAdMonitor::handleUntrackViewNotification(const tvx::Notification& notification) {
  if (auto ad = hook(kDidUntrackView)) {
    ad->didUntrackView(TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo, TVXNativeAdViewTrackerInfoKeyView));
  }
  // Cleared whether or not the hook exists, so that the destructor doesn't untrack again.
  trackedView_.reset();
}

void TVXMediatedNativeAdMonitor::handleVideoEvent(const char* videoNotification) {
  auto internal = internalNativeAd_.lock();
  auto assets = internal ? internal->assets() : nullptr;
  auto content = assets ? assets->mediaContent() : nullptr;
  // The chain is followed anew for each event, so a controller that appears after creation is
  // still found; a missing link drops the event. For a mute, the adapter's DidMuteVideo arrives
  // here as TVXNotificationVideoMuted and is posted with the controller as sender.
  auto controller = content ? content->videoController() : nullptr;
  if (!controller) return;
  TVXNotificationCenter::sharedInstance()->postNotificationName(videoNotification, controller);
}
