/*
 * Keeps a web ad's page and its native views in step over MRAID: page actions arrive as
 * notifications from the web view, and size, state, exposure and screen data go back to its
 * script. create() subscribes to actions and expansions at once; didLoadMRAID() later starts the
 * position scheduler and leads to the ready event, which also releases exposure events. The MRAID
 * state is not stored but derived from two presenters, the weakly held expanded one taking
 * precedence over the owned resize one. Messages to the page are dropped once the web view is
 * gone.
 */
#include "web/TVXMRAIDActionMonitor.h"

#include <algorithm>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSafeAreaInsetsCache.h"
#include "foundation/TVXWindowHelpers.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMonitorRecipes.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MessageComposeViewController.h"
#include "platform/uikit/Screen.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "web/TVXClosePresenterActionMonitor.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDResizePresenter.h"
#include "web/TVXMRAIDResizeProperties.h"
#include "web/TVXPresentation.h"
#include "web/TVXSwappableView.h"
#include "web/TVXWebAdView.h"

namespace {

constexpr char kNativeVersion[] = "zeph-sdk-i-v11.8.0";

tvx::Dictionary frameParameters(const tvx::Rect& rect) {
  // Standardizing turns negative sizes positive without moving the area: x 10 with width -4 is
  // sent as x 6 with width 4.
  tvx::Rect r = rect.standardized();
  return {{"width", r.size.width}, {"height", r.size.height}, {"x", r.origin.x}, {"y", r.origin.y}};
}

// The view's frame in its window, zero when it is in no window of the main screen.
tvx::Rect frameOnMainScreen(const tvx::ViewRef& view) {
  // The zero rectangle doubles as "no frame": updatePosition() sends nothing for it, so a view off
  // screen is not reported as shrunk to nothing.
  if (!view) return tvx::Rect();
  auto window = view->window();
  if (!window || window->screen() != tvx::Screen::mainScreen()) return tvx::Rect();
  return view->convertRectToView(view->bounds(), nullptr);
}

}  // namespace

// Falls back from the given window to the main window, and with neither to the whole screen
// without insets. A 390 x 844 window at the origin with insets of 47 at the top and 34 at the
// bottom gives y 47 and height 844 - 81 = 763.
tvx::Rect TVXMRAIDAvailableArea(const tvx::WindowRef& window) {
  tvx::WindowRef w = window ? window : TVXMainWindow();
  if (!w) return tvx::Screen::mainScreen()->bounds();
  return tvx::insetRect(w->frame(), w->safeAreaInsets());
}

// The configuration must not be null, as later methods dereference it unchecked. A null visibility
// source is allowed and means that no exposure is ever recorded.
std::shared_ptr<TVXMRAIDActionMonitor> TVXMRAIDActionMonitor::create(
    const std::shared_ptr<TVXAdContent>& ad, const tvx::ObjectRef& visibilityMessageSource,
    const std::shared_ptr<TVXWebAdView>& webAdView, std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration) {
  std::shared_ptr<TVXMRAIDActionMonitor> monitor(new TVXMRAIDActionMonitor());
  monitor->ad_ = ad;
  monitor->webAdView_ = webAdView;
  monitor->configuration_ = std::move(configuration);
  // Read once here, so a later change of the setting does not reach a monitor that already exists.
  monitor->shouldUseCachedSafeAreaInsets_ =
      TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyShouldUseCachedSafeAreaInsets);
  // The observers belong to the monitor, so their callbacks capture it weakly; a strong capture
  // would keep it from being destroyed.
  std::weak_ptr<TVXMRAIDActionMonitor> weak = monitor;
  auto main = tvx::OperationQueue::mainQueue();
  auto& o = *monitor->observers_;
  o.addObserverForName(TVXNotificationReceivedActionMRAIDLoaded, webAdView, main, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->didLoadMRAID();
  });
  o.addObserverForName(TVXNotificationReceivedActionMRAIDResize, webAdView, main, [weak](const tvx::Notification& n) {
    if (auto self = weak.lock()) self->handleResizeAction(n);
  });
  o.addObserverForName(TVXNotificationReceivedActionMRAIDSetOrientationProperties, webAdView, main,
                       [weak](const tvx::Notification& n) {
                         if (auto self = weak.lock()) self->handleSetOrientationPropertiesAction(n);
                       });
  o.addObserverForName(TVXNotificationReceivedActionMRAIDUnload, webAdView, main, [weak](const tvx::Notification& n) {
    if (auto self = weak.lock()) self->handleUnloadAction(n);
  });
  // Expansions are followed from the start, as resizes are taken from the start: a page that
  // resizes or expands before its mraidLoaded still has the state of where its view is.
  o.addObserverForName(TVXMainThreadNotificationAdWillExpand, webAdView, nullptr, [weak](const tvx::Notification& n) {
    if (auto self = weak.lock()) self->handleAdWillExpandEvent(n);
  });
  o.addObserverForName(TVXMainThreadNotificationAdDidExpand, webAdView, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->notifyCurrentMRAIDState();
  });
  o.addObserverForName(TVXMainThreadNotificationAdExpandDidEnd, webAdView, nullptr, [weak](const tvx::Notification& n) {
    if (auto self = weak.lock()) self->handleAdExpandDidEndEvent(n);
  });
  // The records of the ad's visibility monitor (posted on the main thread) give the exposure.
  if (visibilityMessageSource) {
    o.addObserverForName(TVXNotificationViewViewabilityDidChange, visibilityMessageSource, nullptr,
                         [weak](const tvx::Notification& n) {
                           if (auto self = weak.lock()) self->handleViewabilityChange(n);
                         });
  }
  return monitor;
}

TVXMRAIDActionMonitor::~TVXMRAIDActionMonitor() {
  // The last reference may be released on another thread, so stopping is handed to the main queue,
  // where the scheduler's callback runs. The lambda shares ownership of the scheduler and keeps it
  // alive until then; a tick in between finds the weak reference empty and does nothing.
  if (auto scheduler = updatePositionScheduler_) {
    TVXDispatchAsyncSafeMainQueue([scheduler] { scheduler->stop(); });
  }
}

void TVXMRAIDActionMonitor::sendSDKEvent(const std::string& name, const tvx::Dictionary& parameters) {
  if (auto view = webAdView_.lock()) view->dispatchSDKEvent(name, parameters);
}

// Calls a script function by name with the parameters as its argument, without going through
// dispatchSDKEvent(). Device features and screen info take this route.
void TVXMRAIDActionMonitor::sendDirect(const std::string& name, const tvx::Dictionary& parameters) {
  if (auto view = webAdView_.lock()) view->asyncEvaluateFunction(name, tvx::Value(parameters));
}

void TVXMRAIDActionMonitor::setReferenceView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  configuration_->setReferenceView(view);
  // Before MRAID has loaded the view is just stored, and the update made ahead of the ready event
  // picks it up. Afterwards the page hears of the new position now and not at the next scheduler
  // tick.
  if (isMRAIDAdView_) updatePosition();
}

// The order of the tests matters: an ad expanded from its resized state has both presenters and
// must report expanded. As the expanded presenter is held weakly, its destruction alone also ends
// that state.
std::string TVXMRAIDActionMonitor::currentMRAIDState() const {
  if (expandablePresenter_.lock()) return TVXMRAIDStateExpanded;
  if (resizePresenter_) return TVXMRAIDStateResized;
  return TVXMRAIDStateDefault;
}

void TVXMRAIDActionMonitor::notifyCurrentMRAIDState() {
  // The new size and position go first: a state listener reads the values of the new state.
  if (isMRAIDAdView_) updatePosition();
  // Sent without comparing with the last state told, so a second resize on top of a first reports
  // resized again.
  sendSDKEvent(TVXMRAIDNotificationNameAdStateChanged, {{"state", currentMRAIDState()}});
}

void TVXMRAIDActionMonitor::notifyErrorWithMessage(const std::string& message, const std::string& action) {
  sendSDKEvent(TVXMRAIDNotificationNameError, {{"message", message}, {"action", action}});
}

void TVXMRAIDActionMonitor::notifyDeviceFeatures() {
  // The sms entry is asked of the device; the other two are constants.
  sendDirect(TVXMRAIDNotificationNameDeviceFeaturesReceived,
             {{"sms", tvx::MessageComposeViewController::canSendText()}, {"tel", true}, {"inlineVideo", true}});
}

void TVXMRAIDActionMonitor::didLoadMRAID() {
  TVX_CHECK_MAIN_THREAD();
  // A repeated loaded action stops here; going on would add a second set of observers and send
  // ready again.
  if (isMRAIDAdView_) return;
  isMRAIDAdView_ = true;
  auto view = webAdView_.lock();
  std::weak_ptr<TVXMRAIDActionMonitor> weak = weakSelf();
  updatePositionScheduler_ = TVXScheduler::create(
      TVXSettings::sharedInstance()->doubleForKey(TVXSettingsKeyMRAIDPositionUpdateInterval), tvx::DispatchQueue::main(),
      [weak] {
        if (auto self = weak.lock()) self->updatePosition();
      });
  updatePositionScheduler_->start();
  auto main = tvx::OperationQueue::mainQueue();
  auto& o = *observers_;
  o.addObserverForName(TVXNotificationMRAIDExpandBlocked, view, main, [weak](const tvx::Notification& n) {
    auto self = weak.lock();
    if (!self) return;
    // The blocked expansion may carry no error object, in which case the page gets the fixed text.
    auto error = TVXObjectForKeyIfIsKindOfClass(n.userInfo, TVXEventContextInfoKeyError, TVXClass::Object).objectAs<tvx::Error>();
    self->notifyErrorWithMessage(error ? error->localizedDescription() : "Expanding ad failed.", "expand");
  });
  o.addObserverForName(tvx::kApplicationDidChangeStatusBarOrientationNotification, TVXObserverCollection::allObjects(),
                       main, [weak](const tvx::Notification&) {
                         if (auto self = weak.lock()) self->notifyOrientationToCreative();
                       });
  o.addObserverForName(TVXNotificationCustomCloseBlocked, view, main, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->notifyErrorWithMessage("Custom close has been disabled in this ad slot.", "useCustomClose");
  });
  notifyDeviceFeatures();
  // An inline ad may have expanded before its MRAID loaded: that expansion stays held.
  if (auto presenter = configuration_->presenter()) setExpandablePresenter(presenter);
  // Read again from the member because handleAdWillExpandEvent() may have stored a presenter
  // before the load, when it left the close button alone. Both steps come before ready, so the
  // screen info sent with it can include the forced orientation.
  if (auto presenter = expandablePresenter_.lock()) configureMRAIDCloseButtonForExpandable(presenter);
  // An ad with a swappable view has to be in a window before its page is told it is ready; without
  // such a view ready goes out at once.
  if (configuration_->swappableView()) {
    postSDKReadyEventWhenSwappableViewAddedToWindow();
  } else {
    postSDKReadyEvent();
  }
}

void TVXMRAIDActionMonitor::postSDKReadyEventWhenSwappableViewAddedToWindow() {
  auto swappable = configuration_->swappableView();
  if (swappable && swappable->window()) {
    postSDKReadyEvent();
    return;
  }
  // With no swappable view there is no arrival to wait for, and ready is not sent from here.
  if (!swappable) return;
  SDKReadyObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXMRAIDActionMonitor> weak = weakSelf();
  std::weak_ptr<TVXSwappableView> weakSwappable = swappable;
  SDKReadyObservers_->addObserverForName(TVXMainThreadNotificationAdViewDidMoveToWindow, swappable,
                                         tvx::OperationQueue::mainQueue(), [weak, weakSwappable](const tvx::Notification&) {
                                           auto self = weak.lock();
                                           auto view = weakSwappable.lock();
                                           // Ready is told once: the first arrival drops these observers.
                                           if (self && view && view->window() && self->SDKReadyObservers_) {
                                             self->postSDKReadyEvent();
                                           }
                                         });
}

void TVXMRAIDActionMonitor::postSDKReadyEvent() {
  SDKReadyObservers_.reset();
  // Position and screen info go ahead of ready, so that a page reading them in its ready listener
  // finds values.
  updatePosition();
  sendSDKEvent(TVXMRAIDNotificationNameSDKReady, {{TVXMRAIDKeyNativeVersion, kNativeVersion}});
  // Must be set before the next call, which returns early without it. An exposure recorded while
  // the page was loading is sent then.
  readySent_ = true;
  notifyExposureIfChanged();
}

// Turns a visibility record into a percentage and a rectangle relative to the view's own origin. A
// view at (0, 600) of 320 x 50 with a visible part at (0, 600) of 320 x 20 gives 6400 / 16000 *
// 100 = 40 and the rectangle (0, 0, 320, 20).
void TVXMRAIDActionMonitor::handleViewabilityChange(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value& info = notification.userInfo;
  const tvx::Rect view = TVXCGRectFromValue(info[TVXViewabilityKeyViewBounds]).standardized();
  const tvx::Rect visible = TVXCGRectFromValue(info[TVXViewabilityKeyViewVisibleBounds]).standardized();
  Exposure exposure;
  const double area = view.size.width * view.size.height;
  // The area test keeps the division below from dividing by zero. A hidden, empty or fully covered
  // view keeps the default Exposure, which replaces the earlier record.
  if (info[TVXViewVisibilityKeyVisible].boolValue() && area > 0 && !visible.isEmpty()) {
    // Clamped because a visible rectangle larger than the bounds, or rounding, could give slightly
    // more than 100.
    exposure.percentage = std::clamp(visible.size.width * visible.size.height / area * 100, 0.0, 100.0);
    exposure.visibleRectangle = visible.offsetBy(-view.origin.x, -view.origin.y);
  }
  exposure_ = exposure;
  notifyExposureIfChanged();
}

void TVXMRAIDActionMonitor::notifyExposureIfChanged() {
  // Nothing before "ready": the creative's state is still loading.
  if (!readySent_ || !exposure_ || exposure_ == sentExposure_) return;
  sentExposure_ = exposure_;
  // The MRAID script turns this into exposureChange(exposedPercentage, visibleRectangle, null).
  sendSDKEvent(TVXMRAIDNotificationNameExposureChanged,
               {{"exposedPercentage", exposure_->percentage},
                {"visibleRectangle", exposure_->visibleRectangle ? tvx::Value(frameParameters(*exposure_->visibleRectangle))
                                                                 : tvx::Value()}});
}

// Prefers the web view's window and otherwise takes that of the expanded presenter. With cached
// insets a window without a cache entry counts as having none; with no window at all the shared
// function supplies the screen bounds.
tvx::Rect TVXMRAIDActionMonitor::availableArea() const {
  auto view = webAdView_.lock();
  tvx::WindowRef window = view ? view->window() : nullptr;
  if (!window) {
    if (auto presenter = expandablePresenter_.lock()) window = presenter->view()->window();
  }
  if (shouldUseCachedSafeAreaInsets_) {
    tvx::WindowRef w = window ? window : TVXMainWindow();
    if (w) {
      auto cache = TVXSafeAreaInsetsCacheForWindow(w);
      return tvx::insetRect(w->frame(), cache ? cache->safeAreaInsets() : tvx::EdgeInsets());
    }
  }
  return TVXMRAIDAvailableArea(window);
}

// Runs on each scheduler tick and before state and ready events, so it compares with the last
// values and sends what has changed.
void TVXMRAIDActionMonitor::updatePosition() {
  TVX_CHECK_MAIN_THREAD();
  tvx::Rect area = availableArea();
  // Screen info goes before the frames, because the frames below are measured from this area's
  // origin and the page needs the matching maximum size first.
  if (!usableInterfaceFrame_ || !(*usableInterfaceFrame_ == area)) {
    usableInterfaceFrame_ = area;
    notifyOrientationToCreative();
  }
  auto send = [&](const tvx::ViewRef& view, std::optional<tvx::Rect>& last, const char* event) {
    tvx::Rect frame = frameOnMainScreen(view);
    // The last frame is kept while the view is off screen, so a view that comes back to the same
    // place is not reported again.
    if (frame == tvx::Rect()) return;
    // Makes the frame relative to the usable area: a view at (10, 147) in an area starting at (0,
    // 47) is sent as (10, 100).
    frame = frame.offsetBy(-area.origin.x, -area.origin.y);
    // Differences within the tolerance are not sent, and the stored frame then stays as it was. A
    // slow drift is therefore measured from the last frame sent and gets reported once it adds up.
    if (last && TVXCGRectApproximatelyEqualToRect(frame, *last)) return;
    last = frame;
    sendSDKEvent(event, frameParameters(frame));
  };
  // The web view's frame and the reference view's frame are tracked and sent separately: while the
  // ad is resized the first can change as the second stays in place.
  send(webAdView_.lock(), creativeWebViewFrame_, TVXMRAIDNotificationNameAdSizeChanged);
  send(configuration_->referenceView(), defaultAdFrame_, TVXMRAIDNotificationNameAdPositionChanged);
}

// Sends without comparing, unlike the frames in updatePosition(): a rotation or a presenter's
// orientation change may need telling although the usable area is the same.
void TVXMRAIDActionMonitor::notifyOrientationToCreative() {
  TVX_CHECK_MAIN_THREAD();
  TVXDeviceOrientationSignals signals;
  tvx::Rect screen = signals.standardizedOrientedScreenBounds();
  tvx::Rect area = availableArea();
  tvx::Dictionary parameters{{"width", screen.size.width},
                             {"height", screen.size.height},
                             {"maxSizeWidth", area.size.width},
                             {"maxSizeHeight", area.size.height},
                             {"isOrientationLandscape", signals.orientationLandscape()}};
  // A forced orientation is added just while an expansion is held and its orientation has a string
  // form; otherwise the key is left out.
  if (auto presenter = expandablePresenter_.lock()) {
    if (auto forced = TVXOrientationStringFromInterfaceOrientation(presenter->forcedAdOrientation())) {
      parameters["forcedOrientation"] = *forced;
    }
  }
  sendDirect(TVXMRAIDNotificationNameScreenInfoChanged, parameters);
}

void TVXMRAIDActionMonitor::handleResizeAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto view = webAdView_.lock();
  auto ad = ad_.lock();
  auto reference = configuration_->referenceView();
  auto swappable = configuration_->swappableView();
  // Without one of these there is nothing to resize or no slot to measure from, and the action is
  // dropped without an error event. The refusals further down do tell the page, except for an ad
  // that is already expanded.
  if (!view || !ad || !reference || !swappable) return;
  if (!TVXShouldAllowOpenActionForNotification(configuration_->clickProtection(), notification)) {
    notifyErrorWithMessage("Resizing an ad is not allowed until the user interacts with the ad.", "resize");
    return;
  }
  auto top = ad->rootViewControllerProvider() ? ad->rootViewControllerProvider()->topViewController() : nullptr;
  if (!top) {
    notifyErrorWithMessage("Resizing is not allowed without an available view controller.", "setResizeProperties");
    return;
  }
  if (currentMRAIDState() == TVXMRAIDStateExpanded) return;
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  auto properties = TVXMRAIDResizeProperties::create(parameters.dictionaryValue());
  if (!properties) {
    // The creative hears of it too, as of every other refused resize.
    notifyErrorWithMessage("Missing or invalid MRAID resize parameters.", "setResizeProperties");
    return;
  }
  std::weak_ptr<TVXMRAIDActionMonitor> weak = weakSelf();
  const tvx::Size size = properties->size();
  // Used for a first presentation and for a repositioning alike. The state event comes first, with
  // the measured frames; the size event after it carries the requested width and height without a
  // position. The weak capture lets the monitor go while a presentation is still running.
  auto completion = [weak, size] {
    auto self = weak.lock();
    if (!self) return;
    self->notifyCurrentMRAIDState();
    self->sendSDKEvent(TVXMRAIDNotificationNameAdSizeChanged, {{"width", size.width}, {"height", size.height}});
  };
  // A further resize reuses the presenter in place, so the view is not swapped and presented
  // twice. A refusal is reported and the state stays resized.
  if (resizePresenter_) {
    resizePresenter_->setResizeProperties(properties);
    tvx::ErrorRef error;
    if (resizePresenter_->canPresentFromViewController(top, &error)) {
      resizePresenter_->repositionContentIfNeeded();
      completion();
    } else {
      std::string message = tvx::formatString("Received invalid resize properties %@.", properties->description());
      if (error) message += " " + error->localizedDescription();
      notifyErrorWithMessage(message, "setResizeProperties");
    }
    return;
  }
  auto presenter = TVXMRAIDResizePresenter::create(view, properties, reference, ad->context());
  resizePresenter_ = presenter;
  if (configuration_->customCloseBlocked()) {
    // The observer added in didLoadMRAID() turns this into a useCustomClose error event, so this
    // monitor tells the page nothing of it before MRAID has loaded.
    TVXPostNotification(TVXNotificationCustomCloseBlocked, view);
  } else {
    presenter->closeButton()->setUseCustomCloseImage(true);
  }
  // Tested before anything is swapped or presented: a refused first resize has just the presenter
  // to drop, and the state is default again.
  if (!presenter->canPresentFromViewController(top, nullptr)) {
    notifyErrorWithMessage(tvx::formatString("Received invalid resize properties %@", properties->description()),
                           "setResizeProperties");
    resizePresenter_.reset();
    return;
  }
  presenter->addMonitor(TVXClosePresenterActionMonitor::create(presenter, view));
  presenter->addMonitor(TVXCustomCloseActionMonitor::create(presenter->closeButton(), view,
                                                            configuration_->customCloseBlocked()));
  // The swap is undone by restoreSwappedView() in restoreBannerState(), so each way out of the
  // resized state has to end there.
  if (!properties->isCollapsible()) swappable->swapViewForImage();
  TVXPresentFromViewControllerWithCompletionHandler(presenter, top, ad, completion);
  resizeObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXMRAIDResizePresenter> weakPresenter = presenter;
  resizeObservers_->addObserverForName(TVXNotificationPresenterDidDismiss, presenter, nullptr,
                                       [weak](const tvx::Notification&) {
                                         auto self = weak.lock();
                                         // While the ad is expanded the banner must not be
                                         // restored yet; handleAdExpandDidEndEvent() does it when
                                         // the expansion ends.
                                         if (self && self->currentMRAIDState() != TVXMRAIDStateExpanded) self->restoreBannerState();
                                       });
  resizeObservers_->addObserverForName(TVXMainThreadNotificationAdViewDidMoveToWindow, swappable, nullptr,
                                       [weak](const tvx::Notification&) {
                                         auto self = weak.lock();
                                         // When the slot itself moves to or from a window, the
                                         // resized ad no longer belongs to the place it grew from.
                                         // Dismissing it leads to the did-dismiss observer above,
                                         // which restores the banner.
                                         if (self && self->resizePresenter_) TVXDismissPresenter(self->resizePresenter_);
                                       });
  resizeObservers_->addObserverForName(TVXNotificationPresenterWillDismiss, presenter, nullptr,
                                       [weak, weakPresenter](const tvx::Notification&) {
                                         auto self = weak.lock();
                                         auto p = weakPresenter.lock();
                                         // Told at will-dismiss, so the page receives the reason
                                         // before the state event that follows the dismissal.
                                         if (self && p && p->willDismissAfterOrientationChange()) {
                                           self->notifyErrorWithMessage("Resize properties became invalid after device rotation.",
                                                                        "resize");
                                         }
                                       });
  // Unless the setting blocks it, a first resize is also reported as a click without a URL.
  // Repositionings and refusals have returned earlier and do not reach this.
  if (!TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyBlockClickFromMRAIDResize)) {
    TVXDidClickURLFromAd(std::nullopt, ad, parameters);
  }
}

// Common end of a resize and of an expansion. After a plain expansion no resize is held and the
// resets change nothing. The presenter has to be dropped before the state is told, or the page
// would still hear resized.
void TVXMRAIDActionMonitor::restoreBannerState() {
  TVX_CHECK_MAIN_THREAD();
  if (auto swappable = configuration_->swappableView()) swappable->restoreSwappedView();
  resizePresenter_.reset();
  resizeObservers_.reset();
  notifyCurrentMRAIDState();
}

void TVXMRAIDActionMonitor::handleAdWillExpandEvent(const tvx::Notification& notification) {
  auto presenter = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXPresenterNotificationKey, TVXClass::Object)
                       .objectAs<TVXFullScreenAdViewController>();
  if (!presenter) return;
  // The MRAID close button is set up once the page's MRAID has loaded (didLoadMRAID does it then).
  if (isMRAIDAdView_) configureMRAIDCloseButtonForExpandable(presenter);
  // A live expansion already held is not replaced; handleAdExpandDidEndEvent() then ignores the
  // end of the other one, since it compares presenters.
  if (!expandablePresenter_.lock()) setExpandablePresenter(presenter);
}

void TVXMRAIDActionMonitor::handleAdExpandDidEndEvent(const tvx::Notification& notification) {
  auto presenter = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXPresenterNotificationKey, TVXClass::Object)
                       .objectAs<TVXFullScreenAdViewController>();
  if (!presenter || presenter != expandablePresenter_.lock()) return;
  // Cleared before the banner is restored, so that the state event sent at the end no longer says
  // expanded.
  setExpandablePresenter(nullptr);
  // An ad expanded from its resized state leaves the resized overlay behind: take it off screen
  // before dropping it, so that no empty overlay stays in the window.
  if (resizePresenter_) {
    // The observers go first: otherwise dismissal notifications from the overlay could run
    // restoreBannerState() ahead of the call below and report the state twice.
    resizeObservers_.reset();
    resizePresenter_->relinquishScreenWithCompletion(nullptr);
  }
  restoreBannerState();
}

void TVXMRAIDActionMonitor::setExpandablePresenter(const std::shared_ptr<TVXFullScreenAdViewController>& presenter) {
  expandablePresenter_ = presenter;
  if (!presenter) {
    expandableObservers_.reset();
    return;
  }
  // A new collection replaces the old one, so orientation changes of a previously held presenter
  // are no longer followed.
  expandableObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXMRAIDActionMonitor> weak = weakSelf();
  expandableObservers_->addObserverForName(TVXNotificationPresenterOrientationDidChange, presenter,
                                           tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification&) {
                                             if (auto self = weak.lock()) self->notifyOrientationToCreative();
                                           });
}

void TVXMRAIDActionMonitor::configureMRAIDCloseButtonForExpandable(
    const std::shared_ptr<TVXFullScreenAdViewController>& presenter) {
  const auto& button = presenter->closeButton();
  button->setPreferredPosition(0);
  button->setPreferredTapSize({50, 50});
  button->setEnabledOnCustomClose(true);
  // Posted after the three settings, so that a listener reads the complete configuration.
  TVXPostNotification(TVXNotificationCloseButtonConfigurationDidUpdate, button);
}

void TVXMRAIDActionMonitor::handleSetOrientationPropertiesAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto presenter = expandablePresenter_.lock();
  // Orientation properties act on an expanded ad; with no expansion held the action is ignored
  // without an error.
  if (!presenter) return;
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  tvx::Value force = TVXObjectForKeyIfIsKindOfClass(parameters, "forceOrientation", TVXClass::String);
  if (!force.isString()) {
    notifyErrorWithMessage("Received invalid orientation properties", "setOrientationProperties");
    return;
  }
  // Starts from the current orientation alone, as a mask with one bit: orientation value 1 gives 1
  // << 1 = 2. This stays in force if no branch below replaces it.
  tvx::InterfaceOrientationMask mask = 1ul << TVXApplicationInterfaceOrientation(webAdView_.lock());
  // Allowing changes wins over a forced orientation: with both given, the mask covers all
  // orientations and the forced name is not looked at.
  if (TVXBoolForKey(parameters, "allowOrientationChange")) {
    mask = tvx::kInterfaceOrientationMaskAll;
  } else if (force.stringValue() == "none") {
    tvx::InterfaceOrientationMask ad = presenter->adOrientations();
    const bool both = (ad & tvx::kInterfaceOrientationMaskPortrait) && (ad & tvx::kInterfaceOrientationMaskLandscape);
    // With "none" an ad already limited to portrait or to landscape keeps its own mask. One that
    // has both, or a mask of 0, is locked to the orientation it is in now.
    if (ad != 0 && !both) mask = ad;
  } else {
    mask = TVXInterfaceOrientationMaskFromString(force.stringValue());
  }
  // The duration is set before the mask, so it is in place when the new orientations are applied.
  presenter->setOrientationUpdateAnimationDuration(TVXDoubleForKeyWithDefaultValue(parameters, "animationDuration", 0));
  presenter->setAdOrientations(mask);
}

void TVXMRAIDActionMonitor::handleUnloadAction(const tvx::Notification&) {
  // Passes the page's unload on with the ad as its source, so that listeners need not know the web
  // view. This monitor's own state is unchanged.
  TVXPostNotification(TVXNotificationAdDidUnloadMRAID, ad_.lock());
}

void TVXInstallMRAIDActionMonitorFactory() {
  TVXRecipeMonitorFactories factories;
  factories.MRAIDActionMonitor = [](const tvx::ObjectRef& ad, const tvx::ObjectRef& visibilityMessageSource,
                                    const tvx::ViewRef& webAdView, const tvx::ObjectRef& expandConfiguration) -> tvx::ObjectRef {
    // The factory receives base-class references, so the casts check the types. A missing or
    // mistyped configuration or view gives no monitor, which keeps the precondition of create().
    // The ad is not checked here: with a null one handleResizeAction() returns at once.
    auto configuration = std::dynamic_pointer_cast<TVXExpandActionMonitorConfiguration>(expandConfiguration);
    auto view = std::dynamic_pointer_cast<TVXWebAdView>(webAdView);
    if (!configuration || !view) return nullptr;
    return TVXMRAIDActionMonitor::create(std::dynamic_pointer_cast<TVXAdContent>(ad), visibilityMessageSource, view,
                                         configuration);
  };
  TVXInstallRecipeMonitorFactories(factories);
}

namespace {
// Exists for its side effect: initializing it registers the factory during static initialization,
// without a call from elsewhere. It needs this object file to be linked in, which a linker may
// skip for a static library member that nothing refers to.
const bool kFactoryInstalled = [] {
  TVXInstallMRAIDActionMonitorFactory();
  return true;
}();
}  // namespace
