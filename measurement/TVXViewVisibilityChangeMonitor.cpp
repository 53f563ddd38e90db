/*
 * Keeps the last known visibility in one atomic flag and passes it to a callback. In either mode
 * the events go through setVisible, which stores the value and then tells it. The MRAID observer
 * calls updateVisibility alone, so it resends the stored value without changing it.
 */
#include "measurement/TVXViewVisibilityChangeMonitor.h"

#include <string>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/OperationQueue.h"

std::shared_ptr<TVXViewVisibilityChangeMonitor> TVXViewVisibilityChangeMonitor::createWithReceiver(
    const tvx::ObjectRef& webAdView, std::function<void(bool)> visibilityChanged,
    const tvx::ObjectRef& visibilityMessageSource, const tvx::ObjectRef& presenter) {
  auto monitor = std::make_shared<TVXViewVisibilityChangeMonitor>(std::move(visibilityChanged));
  std::weak_ptr<TVXViewVisibilityChangeMonitor> weak = monitor;
  auto& observers = *monitor->observers_;
  // With the setting off, a given presenter is ignored and the view's visibility counts.
  monitor->usesPresenter_ =
      presenter && tvx::setting(tvx::settings::UsePresentationBasedFullScreenAdVisibilityReporting);
  if (monitor->usesPresenter_) {
    for (bool presented : {true, false}) {
      observers.addObserverForName(presented ? TVXNotificationPresenterDidPresent : TVXNotificationPresenterDidDismiss,
                                   presenter, nullptr, [weak, presented](const tvx::Notification&) {
                                     if (auto self = weak.lock()) self->setVisible(presented);
                                   });
    }
  } else {
    observers.addObserverForName(TVXNotificationViewVisibilityDidChange, visibilityMessageSource, nullptr,
                                 [weak](const tvx::Notification& notification) {
                                   if (auto self = weak.lock())
                                     self->setVisible(notification.userInfo[TVXViewVisibilityKeyVisible].boolValue());
                                 });
  }
  // Registered in both modes, since a change told before the layer loaded may have gone unheard.
  observers.addObserverForName(std::string(TVXNotificationReceivedActionPrefix) + TVXNotificationReceivedActionMRAIDLoaded,
                               webAdView, tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification&) {
                                 if (auto self = weak.lock()) self->updateVisibility();
                               });
  return monitor;
}

TVXViewVisibilityChangeMonitor::TVXViewVisibilityChangeMonitor(std::function<void(bool)> visibilityChanged)
    : observers_(std::make_shared<TVXObserverCollection>()), visibilityChanged_(std::move(visibilityChanged)) {}

void TVXViewVisibilityChangeMonitor::setVisible(bool visible) {
  // Stored first, because updateVisibility reads the member. There is no comparison with the old
  // value, so two equal events in a row make two calls.
  visible_ = visible;
  updateVisibility();
}

void TVXViewVisibilityChangeMonitor::updateVisibility() {
  // Calling an empty std::function would throw, hence the test. The load is atomic as the main
  // queue may read while another thread stores.
  if (visibilityChanged_) visibilityChanged_(visible_.load());
}
