/*
 * Waits for two independent notifications from one ad and then posts the ad's revenue value once.
 * create() validates the configuration, builds the value and registers one handler per
 * notification. Each handler sets its own flag and calls postPaidEventIfReady(), which posts when
 * both flags are set.
 */
#include "measurement/TVXPaidEventMonitor.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXMeasurementNotifications.h"

std::shared_ptr<TVXPaidEventMonitor> TVXPaidEventMonitor::create(const tvx::Value& adConfiguration,
                                                                const tvx::ObjectRef& messageSource,
                                                                const TVXAdValueBuilder& valueBuilder) {
  tvx::Value valueDictionary = TVXObjectForKeyIfIsKindOfClass(adConfiguration, "ad_event_value", TVXClass::Dictionary);
  if (valueDictionary.isNull() || !valueBuilder) return nullptr;
  // The value is built before the event name is checked, so a configuration lacking both returns
  // here without this class's error event.
  tvx::ObjectRef value = valueBuilder(valueDictionary);
  if (!value) return nullptr;
  auto monitor = std::make_shared<TVXPaidEventMonitor>(std::move(value), messageSource);
  tvx::Value eventName = valueDictionary["event_name"];
  if (!eventName.isString()) {
    TVXPostErrorEvent(nullptr, "Missing or invalid paid event name.\nEvent name: %@\nAd configuration: %@", eventName,
                      adConfiguration);
    return nullptr;
  }
  monitor->observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXPaidEventMonitor> weak = monitor;
  monitor->observers_->addObserverForName(eventName.stringValue(), messageSource, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) {
      // The flag is set before the check: with events racing on two threads, whichever check comes
      // last sees both flags.
      self->paidEventObserved_ = true;
      self->postPaidEventIfReady();
    }
  });
  monitor->observers_->addObserverForName(TVXNotificationAdAttachedToFormat, messageSource, nullptr,
                                          [weak](const tvx::Notification&) {
                                            if (auto self = weak.lock()) {
                                              self->attachedToFormat_ = true;
                                              self->postPaidEventIfReady();
                                            }
                                          });
  return monitor;
}

void TVXPaidEventMonitor::postPaidEventIfReady() {
  // The ad is held weakly, so the monitor does not extend its life; once the ad is gone nothing is
  // posted.
  auto messageSource = messageSource_.lock();
  if (!messageSource || !paidEventObserved_ || !attachedToFormat_) return;
  // Tested after the readiness check, because an early event on its own must not use up the single
  // post.
  if (paidEventPosted_.test_and_set()) return;
  tvx::Value info;
  info.set(TVXAdRevenueKeyAdValue, estimatedValue_);
  TVXPostNotification(TVXNotificationAdDidEarnRevenue, messageSource, std::move(info));
}
