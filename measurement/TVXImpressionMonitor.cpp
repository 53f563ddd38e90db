/*
 * Picks one source event at construction and registers an observer that reposts it as the ad's
 * impression, with the same object and userInfo.
 */
#include "measurement/TVXImpressionMonitor.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXMeasurementNotifications.h"

int64_t TVXImpressionMonitor::impressionDefinition(const tvx::Value& adConfiguration) {
  return TVXIntegerForKeyWithDefaultValue(adConfiguration, "impression_type", -1);
}

TVXImpressionMonitor::TVXImpressionMonitor(const tvx::ObjectRef& ad, int64_t impressionDefinition)
    : observers_(std::make_shared<TVXObserverCollection>()) {
  const char* event = nullptr;
  switch (impressionDefinition) {
    case 1: event = TVXNotificationAdDidOnePixelImpression; break;
    case 2: event = TVXNotificationAdAttachedToFormat; break;
    // Type 3 and unknown types return before the registration, so event is set whenever
    // addObserverForName runs.
    case 3: return;
    default:
      TVXPostErrorEvent(TVXEventContextForObject(ad), "Invalid impression type: %ld", impressionDefinition);
      return;
  }
  // Captures nothing, so the handler keeps neither monitor nor ad alive.
  observers_->addObserverForName(event, ad, nullptr, [](const tvx::Notification& notification) {
    if (notification.object) TVXPostNotification(TVXNotificationAdDidImpression, notification.object, notification.userInfo);
  });
}
