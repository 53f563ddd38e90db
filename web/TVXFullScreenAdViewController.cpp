/*
 * Shows an ad view full screen over black and decides when it may be presented, how it is rotated
 * and when it has to go. create builds the object and then runs setUp, which loads the container,
 * adds the ad view and the close button and starts the observers. canPresentFromViewController is
 * the check to make before presentFromViewController; the appearance callbacks then size the view
 * and fade in the button. relinquishScreenWithCompletion marks a dismissal as the controller's
 * own, and a dismissal without that mark is announced as TVXNotificationPresenterDidDismiss.
 */
#include "web/TVXFullScreenAdViewController.h"

#include <atomic>
#include <cmath>

#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Screen.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

namespace {

// The status-bar warning is printed once per process.
std::atomic<bool> statusBarWarningPrinted{false};
// Registered during static initialization; running the reset hooks allows the warning to be
// printed once more.
const bool kStatusBarWarningResetRegistered =
    tvx::registerResetHook("formats.status-bar-warning", [] { statusBarWarningPrinted.store(false); });

// The controller's own view: it lets the controller lay the ad view out before its subviews.
class ContainerView : public tvx::View {
 public:
  static std::shared_ptr<ContainerView> create(const tvx::Rect& frame) {
    return tvx::adoptMainThreadObject(new ContainerView(frame));
  }
  void layoutSubviews() override {
    if (auto controller = std::dynamic_pointer_cast<TVXFullScreenAdViewController>(viewControllerForView())) {
      controller->viewWillLayoutSubviews();
    }
  }

 private:
  explicit ContainerView(const tvx::Rect& frame) : View(frame) {}
};

}  // namespace

std::shared_ptr<TVXFullScreenAdViewController> TVXFullScreenAdViewController::create(const tvx::ViewRef& adView,
                                                                                     TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  auto controller = tvx::adoptMainThreadObject(new TVXFullScreenAdViewController(adView, std::move(context)));
  // Separate from the constructor because setUp takes weak references to the object, which exist
  // only once a shared pointer owns it.
  controller->setUp();
  return controller;
}

TVXFullScreenAdViewController::TVXFullScreenAdViewController(tvx::ViewRef adView, TVXEventContextRef context)
    : adView_(std::move(adView)), context_(std::move(context)) {}

TVXFullScreenAdViewController::~TVXFullScreenAdViewController() = default;

void TVXFullScreenAdViewController::setUp() {
  setModalTransitionStyle(tvx::ModalTransitionStyle::CoverVertical);
  setModalPresentationStyle(
      static_cast<tvx::ModalPresentationStyle>(tvx::setting(tvx::settings::AdViewControllerPresentationStyle)));
  auto container = view();  // loads it (viewDidLoad)
  if (adView_) container->addSubview(adView_);
  closeButton_ = TVXCloseButton::create(context_);
  addMonitor(TVXCloseButtonMonitor::create(closeButton_, container));

  std::weak_ptr<TVXFullScreenAdViewController> weakSelf = tvx::weakFrom(this);
  observers_ = std::make_shared<TVXObserverCollection>();
  if (adView_) {
    // Delivered on the main queue, where canPresentFromViewController reads the flag.
    observers_->addObserverForName(TVXNotificationAdViewWebContentProcessDidTerminate, adView_, tvx::OperationQueue::mainQueue(),
                                   [weakSelf](const tvx::Notification&) {
                                     if (auto self = weakSelf.lock()) self->webViewProcessDidTerminate_ = true;
                                   });
    willDeactivateObservers_ = TVXSceneWillDeactivateObserversForView(adView_, [weakSelf](const tvx::Notification&) {
      if (auto self = weakSelf.lock()) self->updateBackgroundTimeIntervalSinceBoot();
    });
  }
  observers_->addObserverForName(TVXNotificationCloseButtonDidPress, closeButton_, nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->handleCloseButtonPressed();
                                 });
  // The starting value for viewWillTransitionToSize, which reports only a change from it.
  lastOrientation_ = TVXDeviceOrientationSignals().interfaceOrientation();
}

void TVXFullScreenAdViewController::loadView() { setView(ContainerView::create(tvx::Screen::mainScreen()->bounds())); }

void TVXFullScreenAdViewController::viewDidLoad() {
  auto container = view();
  container->setBackgroundColor(tvx::Color::black());
  container->setClipsToBounds(true);
}

// With the setting on, rotation stops if the application does not support the ad's orientations,
// and also once the controller has begun to give up the screen. Otherwise the ad's own flag
// decides.
bool TVXFullScreenAdViewController::shouldAutorotate() const {
  if (tvx::setting(tvx::settings::ShouldDisableAutorotateWhenOrientationNotSupported) &&
      (!TVXApplicationSupportsOrientations(adOrientations_) || relinquishScreenCalled_)) {
    return false;
  }
  return shouldAdAutoRotate_;
}

// From here on the frame follows the container. The flag therefore also makes contentFitsInSize
// stop reading the frame as the content size, and setAdOrientations stop changing
// supportedOrientations_.
void TVXFullScreenAdViewController::configureView() {
  if (!adView_) return;
  adView_->setFrame(view()->bounds());
  adView_->setHidden(false);
  viewWasConfigured_ = true;
}

// A negative limit allows any cropping in that direction. With a width limit of 20, content 320
// wide fits in 300, as 20 points are lost, but not in 290, where 30 would be. Content smaller than
// the size gives a negative difference and fits under every limit. No ad view counts as fitting.
bool TVXFullScreenAdViewController::contentFitsInSize(tvx::Size size) const {
  if (!adView_) return true;
  tvx::Size content = adView_->intrinsicContentSize();
  // The frame says something about the content only until configureView stretches it to the
  // container.
  if (!viewWasConfigured_ && useAdViewFrameForContentSize_) content = adView_->frame().size;
  return (maxCroppedWidth_ < 0 || maxCroppedWidth_ >= content.width - size.width) &&
         (maxCroppedHeight_ < 0 || maxCroppedHeight_ >= content.height - size.height);
}

void TVXFullScreenAdViewController::addMonitor(const tvx::ObjectRef& monitor) {
  if (monitor) monitors_.push_back(monitor);
}

void TVXFullScreenAdViewController::handleCloseButtonPressed() { TVXDismissPresenter(tvx::sharedFrom(this)); }

// Stores the ad's mask and, until the view is configured, derives the supported mask from it. If
// the application refuses the whole mask, the landscape pair is tried first, then portrait: 30
// refused but 24 accepted gives 24. If nothing matches, supportedOrientations_ keeps its former
// value.
void TVXFullScreenAdViewController::setAdOrientations(tvx::InterfaceOrientationMask mask) {
  if (TVXShouldIgnoreOrientationLock() || mask == adOrientations_) return;
  adOrientations_ = mask;
  // Stands before the configured check, so a change made while the ad is on screen still updates
  // the orientation.
  if (viewHasAppearedAtLeastOnce_) TVXUpdateViewControllerOrientation(tvx::sharedFrom(this));
  if (viewWasConfigured_) return;
  constexpr tvx::InterfaceOrientationMask kPortrait = 6, kLandscape = 24;
  if (TVXApplicationSupportsOrientations(mask)) {
    supportedOrientations_ = mask;
  } else if ((mask & kLandscape) && TVXApplicationSupportsOrientations(kLandscape)) {
    supportedOrientations_ = kLandscape;
  } else if ((mask & kPortrait) && TVXApplicationSupportsOrientations(kPortrait)) {
    supportedOrientations_ = kPortrait;
  }
}

void TVXFullScreenAdViewController::viewChangedToOrientation(tvx::InterfaceOrientation orientation) {
  tvx::Dictionary info;
  info["orientation"] = static_cast<int64_t>(orientation);
  TVXPostNotification(TVXNotificationPresenterOrientationDidChange, tvx::sharedFrom(this), tvx::Value(info));
}

// Stops at the first failing check, so the error describes that one alone. The caller may pass a
// null error to learn only the result.
bool TVXFullScreenAdViewController::canPresentFromViewController(const tvx::ViewControllerRef& controller,
                                                                 tvx::ErrorRef* error) {
  TVX_CHECK_MAIN_THREAD();
  auto fail = [error](long code, std::string text) {
    if (error) *error = TVXErrorWithPresentationCodeAndDescription(code, std::move(text));
    return false;
  };
  if (tvx::setting(tvx::settings::EnableAdPresentationErrors) && !TVXCanPresentFromViewController(controller, error)) {
    return false;
  }
  if (tvx::setting(tvx::settings::ShouldCheckApplicationOrientationAtPresentation) &&
      !TVXApplicationSupportsOrientations(adOrientations_)) {
    return fail(17, "Ad orientation is not supported by application.");
  }
  if (webViewProcessDidTerminate_) return fail(17, "Web view content process terminated.");
  auto window = controller ? TVXWindowForViewController(controller) : nullptr;
  // Without a window the size is zero, so content 320 wide fails under a width limit of 0, while
  // negative limits still let it pass.
  tvx::Size windowSize = window ? window->bounds().standardized().size : tvx::Size{};
  if (!contentFitsInSize(windowSize)) {
    tvx::Size adSize = adView_ ? adView_->intrinsicContentSize() : tvx::Size{};
    return fail(16, tvx::formatString("Ad too large for window. Ad size: %@, window size %@.", tvx::toString(adSize),
                                      tvx::toString(windowSize)));
  }
  return true;
}

// An alert on top keeps the ad open. With no recorded time or no positive limit the ad is
// dismissed. Otherwise the time since deactivation decides: with a limit of 30 and a recorded time
// of 1000, it stays at 1020 and is dismissed at 1031.
bool TVXFullScreenAdViewController::shouldDismissOnApplicationEnteringForeground() {
  if (std::dynamic_pointer_cast<tvx::AlertController>(presentedViewController())) return false;
  if (backgroundTimeIntervalSinceBoot_ == 0 || maxBackgroundTime_ <= 0) return true;
  return TVXTimeIntervalSinceBoot() - backgroundTimeIntervalSinceBoot_ > maxBackgroundTime_;
}

void TVXFullScreenAdViewController::presentFromViewController(const tvx::ViewControllerRef& controller,
                                                              std::function<void()> completion) {
  presented_ = true;
  TVXSafePresentViewController(tvx::sharedFrom(this), controller, std::move(completion));
}

void TVXFullScreenAdViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
  // Set before the dismissal begins, because viewDidDisappear reads it to tell this dismissal from
  // one started elsewhere, and shouldAutorotate may use it to stop rotation.
  relinquishScreenCalled_ = true;
  TVXSafeDismissViewController(tvx::sharedFrom(this), std::move(completion));
}

std::shared_ptr<tvx::WindowScene> TVXFullScreenAdViewController::windowScene() {
  return TVXWindowSceneForViewController(tvx::sharedFrom(this));
}

void TVXFullScreenAdViewController::updateBackgroundTimeIntervalSinceBoot() {
  backgroundTimeIntervalSinceBoot_ = TVXTimeIntervalSinceBoot();
}

void TVXFullScreenAdViewController::viewWillAppear(bool /*animated*/) {
  // The condition must match the one in viewDidAppear, which brings the button back; if only this
  // one held, the button would stay invisible.
  if (closeButtonAnimationStyle_ != 0 && closeButtonAnimationDuration_ > 0) closeButton_->setAlpha(0);
  if (!viewWasConfigured_) configureView();
  viewHasAppearedAtLeastOnce_ = true;
  // A zero mask means that no orientation was requested, so nothing is forced.
  if (adOrientations_ != 0) TVXUpdateViewControllerOrientation(tvx::sharedFrom(this));
}

void TVXFullScreenAdViewController::viewDidAppear(bool /*animated*/) {
  if (closeButtonAnimationStyle_ != 0 && closeButtonAnimationDuration_ > 0) {
    std::weak_ptr<TVXCloseButton> button = closeButton_;
    tvx::View::animateWithDuration(closeButtonAnimationDuration_, [button] {
      if (auto b = button.lock()) b->setAlpha(1);
    });
  }
  // The exchange runs only when the status bar is visible, so a correctly hidden bar does not use
  // up the single warning. Being atomic, it lets just one caller through.
  if (!TVXStatusBarHiddenForView(view()) && !statusBarWarningPrinted.exchange(true)) {
    tvx::consoleLog(
        "<Tavrix> Status bar could not be hidden for full screen ad. Ensure that your app is configured to allow full "
        "screen ads to control the status bar. For example, consider whether you need to set the "
        "childViewControllerForStatusBarHidden property on your ad's rootViewController.");
    TVXPostErrorEvent(context_, "Status bar was not hidden for full screen ad.");
  }
}

void TVXFullScreenAdViewController::viewWillDisappear(bool /*animated*/) {
  // The platform clears its being-dismissed flag before the did-disappear call.
  disappearingForDismissal_ = isBeingDismissed();
}

void TVXFullScreenAdViewController::viewDidDisappear(bool /*animated*/) {
  // Either flag is enough: the first was saved in viewWillDisappear, the second covers a platform
  // that still reports the dismissal here. Being covered by another controller sets neither, so it
  // is not announced as a dismissal.
  bool dismissed = disappearingForDismissal_ || isBeingDismissed();
  disappearingForDismissal_ = false;
  // Someone else dismissed it: the intermissions learn that the screen is free.
  if (dismissed && !relinquishScreenCalled_) {
    TVXPostNotification(TVXNotificationPresenterDidDismiss, tvx::sharedFrom(this));
  }
}

void TVXFullScreenAdViewController::viewWillLayoutSubviews() {
  // Resizes the ad view only while it sits directly in this container; once it has been moved
  // elsewhere, for example back into a banner, its frame belongs to its new parent.
  if (adView_ && adView_->superview() == viewIfLoaded()) adView_->setFrame(view()->bounds());
}

// Does two separate things: the orientation is compared later on the main queue, while the size is
// checked at once with the new value.
void TVXFullScreenAdViewController::viewWillTransitionToSize(tvx::Size size) {
  std::weak_ptr<TVXFullScreenAdViewController> weakSelf = tvx::weakFrom(this);
  // When the transition has completed.
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::InterfaceOrientation orientation = TVXApplicationInterfaceOrientation(self->viewIfLoaded());
    // A resize without rotation ends here and sends no orientation notification.
    if (orientation == self->lastOrientation_) return;
    self->lastOrientation_ = orientation;
    // A forced orientation is reported in place of the actual one, but lastOrientation_ keeps the
    // actual one, so the next comparison is still right.
    self->viewChangedToOrientation(self->forcedAdOrientation_ != 0 ? self->forcedAdOrientation_ : orientation);
    TVXUpdateViewControllerOrientation(self);
  });
  // With both limits negative contentFitsInSize is true for any size, so there is nothing to
  // check, and the layout pass sets the frame.
  if (maxCroppedWidth_ < 0 && maxCroppedHeight_ < 0) return;
  if (adView_) adView_->setFrame(tvx::Rect(adView_->frame().origin, size));
  if (!contentFitsInSize(size)) {
    tvx::consoleLog("<Tavrix> Window size has changed and is too small for the full screen ad. Ad should close.");
    // Goes through the same dismissal as the close button.
    TVXDismissPresenter(tvx::sharedFrom(this));
  }
}
