/*
 * Two notification sources feed logEventWithName, which looks up the parameters configured for the
 * event's name and passes them on with the name and ID. The destination is one process-wide logger
 * shared by the monitors and guarded by loggerMutex; while it is empty, events go to
 * tvx::logAnalyticsEvent instead. The observer blocks hold the monitor weakly, so a notification
 * that arrives after the monitor is gone does nothing.
 */
#include "web/TVXAnalyticsEventMonitor.h"

#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/ResetHooks.h"

namespace {

// Hold this for each use of the reference that installedLogger returns, since a std::function must
// not be copied while another thread assigns it.
std::mutex loggerMutex;
// Created on first use and never deleted, so an event logged during static destruction still finds
// it.
TVXAnalyticsEventLogger& installedLogger() {
  static auto* logger = new TVXAnalyticsEventLogger();
  return *logger;
}
// The hook takes loggerMutex through the setter, so reset hooks must not run with that mutex held.
const bool kLoggerResetRegistered = tvx::registerResetHook("web.analytics-event-logger", [] { TVXSetAnalyticsEventLogger(nullptr); });

// A missing value and one of another type both give nullopt. An empty string comes back as it is:
// logEventWithName refuses it as a name but forwards it as an ID.
std::optional<std::string> stringFor(const tvx::Value& dictionary, const char* key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

void TVXSetAnalyticsEventLogger(TVXAnalyticsEventLogger logger) {
  std::lock_guard lock(loggerMutex);
  installedLogger() = std::move(logger);
}

std::shared_ptr<TVXAnalyticsEventMonitor> TVXAnalyticsEventMonitor::create(const tvx::ObjectRef& ad,
                                                                           const tvx::ObjectRef& messageSource,
                                                                           const tvx::Dictionary& eventNameToParametersMap) {
  std::shared_ptr<TVXAnalyticsEventMonitor> monitor(new TVXAnalyticsEventMonitor(ad, eventNameToParametersMap));
  std::weak_ptr<TVXAnalyticsEventMonitor> weakSelf = monitor;
  if (ad) {
    monitor->observers_->addObserverForName(TVXNotificationAdShouldPostAnalyticsEvent, ad, nullptr,
                                            [weakSelf](const tvx::Notification& n) {
                                              if (auto self = weakSelf.lock()) {
                                                self->logEventWithName(stringFor(n.userInfo, TVXAnalyticsEventParameterName), stringFor(n.userInfo, TVXAnalyticsEventParameterID));
                                              }
                                            });
  }
  if (messageSource) {
    monitor->observers_->addObserverForName(
        TVXNotificationReceivedActionLogHaldenEvent, messageSource, tvx::OperationQueue::mainQueue(),
        [weakSelf](const tvx::Notification& n) {
          auto self = weakSelf.lock();
          if (!self) return;
          const tvx::Value parameters = TVXActionParametersFromNotification(n);
          self->logEventWithName(stringFor(parameters, "eventName"), stringFor(parameters, "eventId"));
        });
  }
  return monitor;
}

void TVXAnalyticsEventMonitor::logEventWithName(const std::optional<std::string>& name,
                                                const std::optional<std::string>& adEventID) {
  if (!name || name->empty()) {
    TVXPostErrorEvent(TVXEventContextForObject(ad_.lock()), "Attempted to post a Nimbra event with no name.");
    return;
  }
  // Stays nullopt when the map has no dictionary under this name; the event is still logged, just
  // without parameters.
  std::optional<tvx::Dictionary> parameters;
  tvx::Value forName = TVXObjectForKeyIfIsKindOfClass(eventNameToParametersMap_, *name, TVXClass::Dictionary);
  if (forName.isDictionary()) parameters = forName.dictionaryValue();
  TVXAnalyticsEventLogger logger;
  {
    // The logger is copied under the lock and called outside it. Called under the lock, a logger
    // that itself used TVXSetAnalyticsEventLogger would lock this non-recursive mutex twice.
    std::lock_guard lock(loggerMutex);
    logger = installedLogger();
  }
  if (logger) {
    logger(*name, adEventID, parameters);
    return;
  }
  tvx::logAnalyticsEvent(*name, adEventID, parameters ? tvx::Value(*parameters) : tvx::Value());
}
