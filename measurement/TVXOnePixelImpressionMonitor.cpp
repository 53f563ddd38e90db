/*
 * Turns the first qualifying notification about an ad into one impression notification. create()
 * registers the handlers on an observer collection and then hands that collection to the monitor.
 * The handlers meet in postImpressionNotificationForAd(), where an atomic flag admits a single
 * caller, which lets go of the collection before it posts.
 */
#include "measurement/TVXOnePixelImpressionMonitor.h"

#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMeasurementNotifications.h"

std::shared_ptr<TVXOnePixelImpressionMonitor> TVXOnePixelImpressionMonitor::create(const tvx::ObjectRef& ad) {
  auto monitor = std::make_shared<TVXOnePixelImpressionMonitor>();
  auto observers = std::make_shared<TVXObserverCollection>();
  // The monitor owns the collection that the handlers are registered on, so a strong capture in
  // them could keep the monitor alive through itself.
  std::weak_ptr<TVXOnePixelImpressionMonitor> weak = monitor;
  observers->addObserverForName(TVXNotificationAdVisibilityDidChange, ad, nullptr,
                                [weak](const tvx::Notification& notification) {
                                  auto self = weak.lock();
                                  if (self && notification.object &&
                                      notification.userInfo[TVXViewVisibilityKeyVisible].boolValue()) {
                                    self->postImpressionNotificationForAd(notification.object);
                                  }
                                });
  if (tvx::setting(tvx::settings::EnableInterstitialImpressionOnPresent)) {
    observers->addObserverForName(TVXNotificationInterstitialWillPresent, ad, nullptr,
                                  [weak](const tvx::Notification& notification) {
                                    auto self = weak.lock();
                                    if (self && notification.object) self->postImpressionNotificationForAd(notification.object);
                                  });
  }
  monitor->observers_ = std::move(observers);
  return monitor;
}

void TVXOnePixelImpressionMonitor::postImpressionNotificationForAd(const tvx::ObjectRef& ad) {
  if (didPostImpression_.test_and_set()) return;
  // The collection is moved out under the lock but released after it, so its destructor does not
  // run while mutex_ is held.
  std::shared_ptr<TVXObserverCollection> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped = std::move(observers_);
  }
  dropped.reset();
  TVXPostNotification(TVXNotificationAdDidOnePixelImpression, ad);
}
