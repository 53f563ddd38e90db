/*
 * Subscribes to one source's view visibility notifications and posts them again with the ad as
 * sender.
 */
#include "measurement/TVXAdVisibilityMonitor.h"

#include "measurement/TVXMeasurementNotifications.h"

TVXAdVisibilityMonitor::TVXAdVisibilityMonitor(const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource)
    : observers_(std::make_shared<TVXObserverCollection>()), ad_(ad) {
  // The handler captures the weak reference, so the subscription does not keep the ad alive.
  observers_->addObserverForName(TVXNotificationViewVisibilityDidChange, messageSource, nullptr,
                                 [weakAd = ad_](const tvx::Notification& notification) {
                                   if (auto ad = weakAd.lock()) {
                                     TVXPostNotification(TVXNotificationAdVisibilityDidChange, ad, notification.userInfo);
                                   }
                                 });
}
