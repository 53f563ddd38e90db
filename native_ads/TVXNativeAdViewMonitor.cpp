/*
 * Turns taps, swipes, custom gestures and media clicks on a native ad into one kind of click
 * notification. Creation reads the configuration and subscribes to the ad's notifications; the
 * recognisers appear only when a view is reported as tracked, and are taken off when that view is
 * untracked or the monitor ends. A tap is resolved to an asset by hit-testing in ad view
 * coordinates, while the other routes bring or derive an asset name themselves. All routes build a
 * signal environment and finish in the same posting method. The ad, tracked view and media content
 * are held weakly, so handlers lock what they need and give up when a required object has gone.
 */
#include "native_ads/TVXNativeAdViewMonitor.h"

#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSettingsSeam.h"
#include "interaction_signals/TVXGestureRecognizer.h"
#include "native_ads/TVXNativeAdAttributionView.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdSignals.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeDebugGestureSeam.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/uikit/MainThreadObject.h"
#include "web/TVXWebAdView.h"

const char* const TVXNotificationNativeAdDidReceiveUnapprovedClick = "com.tavrix.native-ad.unapproved-click.did";
const char* const TVXNotificationAdDidReceiveCustomClickGesture = "com.tavrix.native-ad.custom-click-gesture.did";
const char* const TVXNotificationMediaViewClicked = "com.tavrix.ad.action.received.videoClicked";

namespace {

// Gives nullopt for a missing key as well as for a value of another type, so callers can treat
// both as absent. An empty string still counts as present.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, const char* key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

// Whether `view`, converted into `adView`, contains the point (in the ad view's coordinates).
bool frameContains(const tvx::ViewRef& view, const tvx::ViewRef& adView, tvx::Point point) {
  // A view's frame is expressed in its superview's coordinates, so the conversion has to start
  // from the superview, not from the view itself. A view without a superview has nothing to
  // convert from, and its frame is compared as it stands.
  auto superview = view->superview();
  tvx::Rect frame = superview ? superview->convertRectToView(view->frame(), adView) : view->frame();
  return frame.containsPoint(point);
}

// A view counts as inside itself. The front-most search relies on this, because a candidate may
// itself be the direct subview that forms the branch being compared.
bool isInside(const tvx::ViewRef& view, const tvx::ViewRef& ancestor) {
  return view == ancestor || view->isDescendantOfView(ancestor.get());
}

// Of the candidates (in enumeration order), the front-most: the deeper view when one lies inside
// the other, else the one whose branch comes first from the front of their nearest common
// ancestor's subviews.
tvx::ViewRef frontMost(const std::vector<tvx::ViewRef>& candidates, const tvx::ViewRef& adView) {
  // Holds the best view so far, and later candidates are compared with it one at a time. With ad
  // view subviews [image, title] that both contain the point, image is chosen first; the common
  // ancestor is the ad view, the scan from the back of the list meets title first, and title wins.
  // No candidates gives a null result.
  tvx::ViewRef choice;
  for (const auto& candidate : candidates) {
    if (!choice) {
      choice = candidate;
      continue;
    }
    tvx::ViewRef ancestor;
    // Climbs from the current choice, starting with the choice itself, so the first view that also
    // holds the candidate is their nearest common ancestor.
    for (auto walk = choice; walk; walk = walk->superview()) {
      if (isInside(candidate, walk)) {
        ancestor = walk;
        break;
      }
      // The ad view is tested before the climb stops here, so it can be the common ancestor but
      // nothing above it can. A candidate outside it then finds no ancestor and is passed over.
      if (walk == adView) break;
    }
    if (!ancestor) continue;
    // The candidate lies inside the current choice, so the deeper view takes over.
    if (ancestor == choice) {
      choice = candidate;
      continue;
    }
    // The current choice lies inside the candidate and is already the deeper one.
    if (ancestor == candidate) continue;
    const auto& subviews = ancestor->subviews();
    // Later subviews are drawn over earlier ones, so the reverse walk meets the front branch
    // first. Meeting the current choice's branch first keeps it.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
      if (isInside(choice, *it)) break;
      if (isInside(candidate, *it)) {
        choice = candidate;
        break;
      }
    }
  }
  return choice;
}

}  // namespace

// Builds the monitor and subscribes it, without touching any view. It must be held by a
// shared_ptr, as here, because the weak captures and the later shared_from_this call depend on
// that ownership.
std::shared_ptr<TVXNativeAdViewMonitor> TVXNativeAdViewMonitor::create(
    const TVXInternalNativeAdRef& nativeAd, bool handlesClicks, const std::shared_ptr<TVXMediaContentDisplaying>& mediaContent,
    const std::shared_ptr<TVXViewVisibilityMonitor>& viewVisibilityMonitor, const tvx::Value& adConfiguration) {
  std::shared_ptr<TVXNativeAdViewMonitor> monitor(new TVXNativeAdViewMonitor());
  monitor->internalNativeAd_ = nativeAd;
  monitor->mediaContent_ = mediaContent;
  monitor->viewVisibilityMonitor_ = viewVisibilityMonitor;
  monitor->handlesClicks_ = handlesClicks;
  monitor->adUnitID_ = stringForKey(adConfiguration, "initial_ad_unit_id");
  monitor->debugDialogString_ = stringForKey(adConfiguration, "debug_dialog_string");
  const int64_t direction = TVXIntegerForKeyWithDefaultValue(adConfiguration, "swipe_gesture_direction", 0);
  // Zero means that no swipe recogniser is made. Negative values are folded into it before the
  // unsigned cast, which would otherwise turn -1 into a huge direction mask; 4 stays 4.
  monitor->swipeGestureDirection_ = direction > 0 ? static_cast<unsigned long>(direction) : 0;
  // Read once, so a later change of the setting does not affect an existing monitor.
  monitor->allowSimultaneousGestures_ = tvx::setting(tvx::settings::EnableSimultaneousGestureRecognizers);
  // Without an ad there is no sender to observe, so the monitor is returned with no subscriptions.
  if (!nativeAd) return monitor;

  // The monitor owns the observer collection, so a strong capture in these callbacks would form a
  // cycle and keep the monitor alive.
  std::weak_ptr<TVXNativeAdViewMonitor> weakSelf = monitor;
  auto& observers = monitor->observers_;
  observers->addObserverForName(TVXMainThreadNotificationNativeAdDidTrackView, nativeAd, nullptr,
                                [weakSelf](const tvx::Notification& n) {
                                  if (auto self = weakSelf.lock()) self->handleTrackedView(n);
                                });
  observers->addObserverForName(TVXMainThreadNotificationNativeAdDidUntrackView, nativeAd, nullptr,
                                [weakSelf](const tvx::Notification& n) {
                                  if (auto self = weakSelf.lock()) self->handleUntrackedView(n);
                                });
  observers->addObserverForName(TVXNotificationAdDidReceiveCustomClickGesture, nativeAd, tvx::OperationQueue::mainQueue(),
                                [weakSelf](const tvx::Notification& n) {
                                  if (auto self = weakSelf.lock()) self->handleCustomClickGesture(n);
                                });
  // Web-based media reports its clicks by notification. The flag set here makes the tap path skip
  // media assets, so one touch isn't posted twice. The type of the media view is examined once, at
  // creation.
  if (mediaContent && handlesClicks) {
    if (auto webAdView = std::dynamic_pointer_cast<TVXWebAdView>(mediaContent->mediaView())) {
      monitor->hasMediaContentObserver_ = true;
      observers->addObserverForName(TVXNotificationMediaViewClicked, webAdView, tvx::OperationQueue::mainQueue(),
                                    [weakSelf](const tvx::Notification& n) {
                                      if (auto self = weakSelf.lock()) self->handleMediaViewClick(n);
                                    });
    }
  }
  return monitor;
}

TVXNativeAdViewMonitor::~TVXNativeAdViewMonitor() {
  // Monitors end on the main thread (the ad hands them there); the recognisers leave with them.
  if (auto view = trackedView_.lock()) {
    for (const tvx::GestureRecognizerRef& recognizer :
         {tvx::GestureRecognizerRef(singleTap_), tvx::GestureRecognizerRef(swipeGestureRecognizer_),
          tvx::GestureRecognizerRef(touchGestureRecognizer_), tvx::GestureRecognizerRef(touchEventGestureRecognizer_)}) {
      if (recognizer) view->removeGestureRecognizer(recognizer);
    }
  }
}

// Installs a fresh set of recognisers on the reported view and points the helpers at it. A
// notification without a view leaves the state unchanged.
void TVXNativeAdViewMonitor::handleTrackedView(const tvx::Notification& notification) {
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo, TVXNativeAdViewTrackerInfoKeyView);
  if (!view) return;
  trackedView_ = view;
  // A view with user interaction disabled receives no touches, so its recognisers would never
  // fire.
  view->setUserInteractionEnabled(true);
  auto self = std::static_pointer_cast<TVXNativeAdViewMonitor>(shared_from_this());
  std::weak_ptr<TVXNativeAdViewMonitor> weakSelf = self;
  singleTap_ = tvx::TapGestureRecognizer::create([weakSelf](tvx::GestureRecognizer& recognizer) {
    if (auto monitor = weakSelf.lock()) monitor->handleTap(recognizer);
  });
  singleTap_->setDelegate(self);
  if (swipeGestureDirection_ != 0) {
    swipeGestureRecognizer_ = tvx::SwipeGestureRecognizer::create([weakSelf](tvx::GestureRecognizer& recognizer) {
      if (auto monitor = weakSelf.lock()) monitor->handleSwipe(recognizer);
    });
    swipeGestureRecognizer_->setDirection(swipeGestureDirection_);
    swipeGestureRecognizer_->setDelegate(self);
    view->addGestureRecognizer(swipeGestureRecognizer_);
  }
  touchGestureRecognizer_ = tvx::adoptMainThreadObject(new TVXGestureRecognizer());
  touchEventGestureRecognizer_ = TVXTouchGestureRecognizer::create();
  touchEventGestureRecognizer_->setDelegate(self);
  view->addGestureRecognizer(singleTap_);
  view->addGestureRecognizer(touchGestureRecognizer_);
  view->addGestureRecognizer(touchEventGestureRecognizer_);
  auto debugGesture = tvx::nativeDebugGestureServices();
  // The debug monitor outlives an untrack, so a later track hands the new view to the existing
  // one. It is created only the first time, and only while the ad is alive.
  if (debugGestureMonitor_) {
    if (debugGesture.setView) debugGesture.setView(debugGestureMonitor_, view);
  } else if (debugGesture.makeMonitor) {
    if (auto ad = internalNativeAd_.lock()) debugGestureMonitor_ = debugGesture.makeMonitor(ad, view, adUnitID_, debugDialogString_);
  }
  if (viewVisibilityMonitor_) viewVisibilityMonitor_->setView(view);
  if (auto ad = internalNativeAd_.lock()) {
    if (const auto& provider = ad->rootViewControllerProvider()) provider->updateView(view);
  }
}

void TVXNativeAdViewMonitor::handleUntrackedView(const tvx::Notification& notification) {
  auto view = TVXObjectForKeyIfIsKindOfClass<tvx::View>(notification.userInfo, TVXNativeAdViewTrackerInfoKeyView);
  auto tracked = trackedView_.lock();
  // An untrack for a view other than the current one is ignored; otherwise a late message about an
  // earlier view would strip the recognisers from its successor.
  if (!view || view != tracked) return;
  trackedView_.reset();
  for (tvx::GestureRecognizerRef recognizer :
       {tvx::GestureRecognizerRef(singleTap_), tvx::GestureRecognizerRef(swipeGestureRecognizer_),
        tvx::GestureRecognizerRef(touchGestureRecognizer_), tvx::GestureRecognizerRef(touchEventGestureRecognizer_)}) {
    if (!recognizer) continue;
    // Detaches through the view the recogniser reports, and must come before the resets below,
    // which drop this object's references.
    if (auto attached = recognizer->view()) attached->removeGestureRecognizer(recognizer);
  }
  singleTap_.reset();
  swipeGestureRecognizer_.reset();
  touchGestureRecognizer_.reset();
  touchEventGestureRecognizer_.reset();
  if (debugGestureMonitor_) {
    if (auto setView = tvx::nativeDebugGestureServices().setView) setView(debugGestureMonitor_, nullptr);
  }
  if (viewVisibilityMonitor_) viewVisibilityMonitor_->setView(nullptr);
}

// Looks up the ad view in the shared tracker and expresses the touch in its coordinates, which the
// hit test expects.
void TVXNativeAdViewMonitor::handleTap(tvx::GestureRecognizer& recognizer) {
  auto ad = internalNativeAd_.lock();
  if (!ad) return;
  auto adView = TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(ad);
  if (!adView) return;
  handleTapAtPoint(recognizer.locationInView(adView));
}

// Resolves the point in three stages: the AdChoices area, then the front-most visible asset view,
// then the ad background. The first stage that gives both a view and a name decides. With no asset
// tracker the lists are empty, and the tap counts as background.
void TVXNativeAdViewMonitor::handleTapAtPoint(tvx::Point point) {
  if (!handlesClicks_) return;
  auto ad = internalNativeAd_.lock();
  if (!ad) return;
  auto adView = TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(ad);
  if (!adView) return;
  auto tracker = ad->assetViewTracker();
  TVXNativeAssetViews assetViews = tracker ? tracker->assetViews() : TVXNativeAssetViews();
  static const std::set<std::string> kNone;
  const std::set<std::string>& nonclickable = tracker ? tracker->nonclickableAssetNames() : kNone;
  tvx::ViewRef adChoices = tracker ? tracker->adChoicesContentView() : nullptr;

  tvx::ViewRef tappedView;
  std::optional<std::string> tappedName;
  if (adChoices && !adChoices->isHidden() && adChoices->convertRectToView(adChoices->bounds(), adView).containsPoint(point)) {
    // The AdChoices area is on top of the ad: a tap there never falls through to the views below.
    if (nonclickable.count(tvx::kNativeAdChoicesAssetID)) return;
    tappedView = adChoices;
    tappedName = tvx::kNativeAdChoicesAssetID;
    if (auto attribution = std::dynamic_pointer_cast<TVXNativeAdAttributionView>(adChoices)) {
      // The icon's frame is compared in the attribution view's coordinates. With that view at
      // (280, 0) and an icon frame of (0, 0, 20, 20), a tap at (290, 10) becomes (10, 10) and hits
      // the icon, while (305, 10) becomes (25, 10) and counts as text.
      tvx::Point inAttribution = adView->convertPointToView(point, attribution);
      auto icon = attribution->iconView();
      if (icon && icon->frame().containsPoint(inAttribution)) {
        tappedView = icon;
        tappedName = tvx::kNativeAdChoicesIconAssetID;
      } else {
        tappedView = attribution->textView();
        tappedName = tvx::kNativeAdChoicesTextAssetID;
      }
    }
  }
  if (!tappedView || !tappedName) {
    std::vector<tvx::ViewRef> candidates;
    for (const auto& [view, name] : assetViews) {
      // AdChoices was handled above, so it must not compete again here. The hidden test looks at
      // the view's own flag, not at its ancestors.
      if (name == tvx::kNativeAdChoicesAssetID || view->isHidden()) continue;
      if (frameContains(view, adView, point)) candidates.push_back(view);
    }
    tappedView = frontMost(candidates, adView);
    tappedName = tracker && tappedView ? tracker->assetNameForView(tappedView.get()) : std::nullopt;
  }
  // Reached when no asset was hit or the hit view has no registered name. View and name are
  // replaced together so that they stay a matching pair.
  if (!tappedView || !tappedName) {
    tappedView = adView;
    tappedName = tvx::kNativeAdBackgroundAssetID;
  }
  // Media taps are dropped when the media view reports its own clicks, and also when there is no
  // media view left to act on.
  if (TVXNativeAdAssetIsMedia(*tappedName)) {
    auto mediaContent = mediaContent_.lock();
    if (hasMediaContentObserver_ || !mediaContent || !mediaContent->mediaView()) return;
  }
  // A tap on a non-clickable asset ends here; it isn't passed to a view beneath or reported as
  // background.
  if (nonclickable.count(*tappedName)) return;

  tvx::Dictionary environment = TVXNativeAdMergeSignals(TVXNativeAdSignalForAdViewAndAssetViews(adView, assetViews, adChoices, ad),
                                                        TVXNativeAdClickSignal(tappedName, point.x, point.y));
  postUnapprovedClick(ad, {{TVXNativeAdNotificationKeyTappedAssetView, tvx::Value(tappedView)},
                           {TVXNativeAdNotificationKeyTappedAssetName, *tappedName},
                           {TVXNativeAdNotificationKeyEnvironment, tvx::Value(std::move(environment))}});
}

// Reports a swipe as a gesture click on the background asset, wherever it happened, so no hit test
// is run and no tapped view is sent. The handlesClicks_ flag isn't consulted here.
void TVXNativeAdViewMonitor::handleSwipe(tvx::GestureRecognizer& recognizer) {
  auto ad = internalNativeAd_.lock();
  if (!ad) return;
  auto adView = TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(ad);
  if (!adView) return;
  const tvx::Point point = recognizer.locationInView(adView);
  tvx::Dictionary environment = TVXNativeAdMergeSignals(
      TVXNativeAdMergeSignals(TVXNativeAdSignalForNativeAd(ad), TVXNativeAdClickSignal(tvx::kNativeAdBackgroundAssetID, point.x, point.y)),
      TVXNativeAdTouchSignal(touchEventGestureRecognizer_));
  postUnapprovedClick(ad, {{TVXNativeAdNotificationKeyClickType, int64_t(tvx::kNativeAdClickTypeGesture)},
                           {TVXNativeAdNotificationKeyTappedAssetName, tvx::kNativeAdBackgroundAssetID},
                           {TVXNativeAdNotificationKeyEnvironment, tvx::Value(std::move(environment))}});
}

// Rebuilds the user info instead of forwarding it: the click type is kept if it is a number, the
// asset name if it is a string, and anything else is left out. The notification's location isn't
// read, so the click signal carries (0, 0).
void TVXNativeAdViewMonitor::handleCustomClickGesture(const tvx::Notification& notification) {
  auto ad = internalNativeAd_.lock();
  if (!ad) return;
  tvx::Value clickType = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXNativeAdNotificationKeyClickType, TVXClass::Number);
  auto name = stringForKey(notification.userInfo, TVXNativeAdNotificationKeyTappedAssetName);
  tvx::Dictionary environment =
      TVXNativeAdMergeSignals(TVXNativeAdMergeSignals(TVXNativeAdSignalForNativeAd(ad), TVXNativeAdClickSignal(name, 0, 0)),
                              TVXNativeAdTouchSignal(touchEventGestureRecognizer_));
  tvx::Dictionary userInfo{{TVXNativeAdNotificationKeyEnvironment, tvx::Value(std::move(environment))}};
  if (!clickType.isNull()) userInfo[TVXNativeAdNotificationKeyClickType] = clickType;
  if (name) userInfo[TVXNativeAdNotificationKeyTappedAssetName] = *name;
  postUnapprovedClick(ad, std::move(userInfo));
}

void TVXNativeAdViewMonitor::handleMediaViewClick(const tvx::Notification& notification) {
  auto ad = internalNativeAd_.lock();
  auto mediaContent = mediaContent_.lock();
  if (!ad || !mediaContent) return;
  auto mediaView = mediaContent->mediaView();
  if (!mediaView) {
    TVXPostErrorEventMessage(ad->context(), "Error handling video click on native ad object whose media view doesn't exist.");
    return;
  }
  // The name is looked up for the media view's superview, the container that is registered as the
  // asset, not for the web view itself.
  auto hostView = mediaView->superview();
  auto adView = TVXNativeAdViewTracker::sharedInstance()->adViewForNativeAd(ad);
  auto tracker = adView ? ad->assetViewTracker() : nullptr;
  std::optional<std::string> name = tracker && hostView ? tracker->assetNameForView(hostView.get()) : std::nullopt;
  // A custom native ad may have no registered container, so it falls back to a fixed media asset
  // name. Other ads without a name post nothing.
  if (!name && ad->publicAdClass() == TVXNativeAdPublicClass::CustomNativeAd) name = tvx::kCustomNativeAdMediaViewAssetID;
  if (!name) return;
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  // Missing coordinates become 0. The touch is relative to the media view and is converted before
  // use: for a media view at (0, 100) in the ad view, (5, 5) becomes (5, 105).
  tvx::Point touch{TVXDoubleForKeyWithDefaultValue(parameters, "touchX", 0), TVXDoubleForKeyWithDefaultValue(parameters, "touchY", 0)};
  tvx::Point point = mediaView->convertPointToView(touch, adView);
  tvx::Dictionary environment = TVXNativeAdMergeSignals(
      TVXNativeAdSignalForAdViewAndAssetViews(adView, tracker ? tracker->assetViews() : TVXNativeAssetViews(),
                                              tracker ? tracker->adChoicesContentView() : nullptr, ad),
      TVXNativeAdClickSignal(name, point.x, point.y));
  tvx::Dictionary userInfo{{TVXNativeAdNotificationKeyTappedAssetName, *name},
                           {TVXNativeAdNotificationKeyEnvironment, tvx::Value(std::move(environment))}};
  // The view entry is left out when the media view has no superview, which can happen with the
  // fallback name.
  if (hostView) userInfo[TVXNativeAdNotificationKeyTappedAssetView] = tvx::Value(hostView);
  postUnapprovedClick(ad, std::move(userInfo));
}

// The click paths meet here. The ad is the sender, so observers can subscribe for one particular
// ad.
void TVXNativeAdViewMonitor::postUnapprovedClick(const TVXInternalNativeAdRef& ad, tvx::Dictionary userInfo) {
  TVXPostNotification(TVXNotificationNativeAdDidReceiveUnapprovedClick, ad, tvx::Value(std::move(userInfo)));
}

bool TVXNativeAdViewMonitor::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer& recognizer,
                                                                                                  tvx::GestureRecognizer& other) {
  // With the setting off, two recognisers may run together only if they sit on the same view. The
  // ad's own tap and swipe therefore coexist, while the recogniser of an enclosing scroll view
  // gets false, as does one that is attached to no view.
  if (allowSimultaneousGestures_) return true;
  auto view = recognizer.view();
  return view && view == other.view();
}
