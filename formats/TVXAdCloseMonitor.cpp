/*
 * Watches several ways a full-screen ad can end and posts one TVXNotificationAdWillClose with the
 * reason and the time shown. create reads the configured close time, makes the timer if one is
 * needed and registers the observers. An impression starts the timer and the clock; intermissions
 * and scene deactivation pause the timer. The close paths meet in handleAdClose, where an atomic
 * flag lets one through. Handlers hold the monitor weakly, so observing does not keep it alive.
 */
#include "formats/TVXAdCloseMonitor.h"

#include <algorithm>

#include "formats/TVXFullScreenAd.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/OperationQueue.h"
#include "web/TVXCloseButton.h"
#include "web/TVXWebAdView.h"

namespace {
constexpr char kAdWillLeaveApplication[] = "com.tavrix.mt.ad.application-leave.will";
}  // namespace

std::shared_ptr<TVXAdCloseMonitor> TVXAdCloseMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                             const tvx::ViewRef& webAdView,
                                                             const tvx::Value& adConfiguration,
                                                             const std::shared_ptr<TVXFullScreenAdViewController>& viewController) {
  std::shared_ptr<TVXAdCloseMonitor> monitor(new TVXAdCloseMonitor());
  monitor->ad_ = ad;
  monitor->viewController_ = viewController;
  // Milliseconds become seconds: 5000 gives 5.0. A missing key gives 0, and then timer_ stays
  // null, which is why its users test it first.
  monitor->adCloseTimeInterval_ = TVXDoubleForKeyWithDefaultValue(adConfiguration, "ad_close_time_ms", 0) / 1000.0;
  if (monitor->adCloseTimeInterval_ > 0) {
    std::weak_ptr<TVXAdCloseMonitor> weakSelf = monitor;
    monitor->timer_ = TVXTimer::create(monitor->adCloseTimeInterval_, [weakSelf] {
      if (auto self = weakSelf.lock()) self->handleAdClose("timer");
    });
  }
  // Comes after the monitor has an owner, since registerObservers takes a shared pointer from
  // `this`.
  monitor->registerObservers(webAdView);
  return monitor;
}

void TVXAdCloseMonitor::registerObservers(const tvx::ViewRef& webAdView) {
  observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdCloseMonitor> weakSelf = tvx::sharedFrom(this);
  auto main = tvx::OperationQueue::mainQueue();
  auto any = TVXObserverCollection::allObjects();
  auto ad = ad_.lock();
  // Builds one handler per reason. `reason` is kept as a bare pointer, so pass string literals,
  // which outlive the observers.
  auto close = [weakSelf](const char* reason) {
    return [weakSelf, reason](const tvx::Notification&) {
      if (auto self = weakSelf.lock()) self->handleAdClose(reason);
    };
  };
  if (ad) {
    observers_->addObserverForName(TVXNotificationAdDidOnePixelImpression, ad, main, [weakSelf](const tvx::Notification&) {
      if (auto self = weakSelf.lock()) self->handleImpression();
    });
    // Time spent in an intermission of this ad does not count towards the close time.
    observers_->addObserverForName(TVXNotificationIntermissionWillBegin, ad, nullptr, [weakSelf](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (self && self->timer_) self->timer_->pause();
    });
    observers_->addObserverForName(TVXNotificationIntermissionDidEnd, ad, nullptr, [weakSelf](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (self && self->timer_) self->timer_->resume();
    });
    observers_->addObserverForName(TVXNotificationAdDidMRAIDUnload, ad, main, close("mraid"));
  }
  if (webAdView) {
    willDeactivateObservers_ = TVXSceneWillDeactivateObserversForView(webAdView, [weakSelf](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (self && self->timer_) self->timer_->pause();
    });
    didActivateObservers_ = TVXSceneDidActivateObserversForView(webAdView, [weakSelf](const tvx::Notification&) {
      auto self = weakSelf.lock();
      if (self && self->timer_) self->timer_->resume();
    });
    observers_->addObserverForName(TVXNotificationReceivedActionClosePresenter, webAdView, main, close("custom_close"));
    observers_->addObserverForName(TVXNotificationAdViewWebContentProcessDidTerminate, webAdView, main, close("web_view"));
  }
  if (auto controller = viewController_.lock(); controller && controller->closeButton()) {
    observers_->addObserverForName(TVXNotificationCloseButtonDidPress, controller->closeButton(), nullptr,
                                   close("default_close"));
  }
  observers_->addObserverForName(kAdWillLeaveApplication, any, nullptr, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->backgroundedDueToAdAction_ = true;
  });
  TVXApplicationStateEvents::sharedInstance();
  // Decided as the return is announced, before the dismissal it brings about has begun.
  observers_->addObserverForName(TVXNotificationApplicationWillEnterForeground, any, nullptr, [weakSelf](const tvx::Notification&) {
    auto self = weakSelf.lock();
    if (!self) return;
    // Decide first, then clear, because the decision reads the flag. Clearing it on each return
    // means a click excuses one return only: after click, return, leave, return, the second return
    // is judged without it.
    bool dismisses = self->foregroundWillDismiss();
    self->backgroundedDueToAdAction_ = false;
    if (dismisses) self->handleAdClose("foreground");
  });
}

bool TVXAdCloseMonitor::foregroundWillDismiss() const {
  auto controller = viewController_.lock();
  if (!controller) return false;
  // A return from the ad's own click keeps the ad unless the setting says otherwise.
  if (backgroundedDueToAdAction_ && !tvx::setting(tvx::settings::ShouldDismissPresentersAfterClickEvent)) return false;
  // Unless this controller is among the active presenters, the ad does not hold the screen and the
  // return leaves it alone.
  auto active = TVXIntermission::sharedInstance()->activePresenters();
  TVXPresentingRef presenter = controller;
  if (std::find(active.begin(), active.end(), presenter) == active.end()) return false;
  return controller->shouldDismissOnApplicationEnteringForeground();
}

void TVXAdCloseMonitor::handleImpression() {
  if (timer_) timer_->start();
  adShowTime_ = TVXTimeSinceBootMilliseconds();
  hasImpression_ = true;
}

void TVXAdCloseMonitor::handleAdClose(const std::string& reason) {
  // exchange hands back the old value, so when the close button and the timer both fire, the
  // second caller leaves here, even from another thread.
  if (hasHandledClose_.exchange(true)) return;
  auto ad = ad_.lock();
  // The close already counts as handled here, so a monitor whose ad is gone posts nothing later
  // either.
  if (!ad) return;
  // Before the first impression nothing has been shown yet.
  int64_t timeShown = hasImpression_ ? TVXTimeSinceBootMilliseconds() - adShowTime_ : 0;
  TVXPostNotification(TVXNotificationAdWillClose, ad,
                      tvx::Dictionary{{TVXAdCloseUserInfoKeyReason, reason}, {TVXAdCloseUserInfoKeyTimeShown, timeShown}});
}
