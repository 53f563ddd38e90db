// Logs an ad's analytics events into the app-analytics bridge: the events the ad posts itself
// ("com.tavrix.ad.analytics-event", user info "name" and "id") and those its creative
// asks for ("logHaldenEvent" actions, parameters "eventName" and "eventId"), each with the
// parameters the ad's configuration gives for that event name. Any thread; the ad's events are
// handled on the posting thread, the creative's on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Value.h"

// Asks the ad's analytics event monitor to log {"name": event name, "id": ad event ID}.
inline constexpr char TVXNotificationAdShouldPostAnalyticsEvent[] = "com.tavrix.ad.analytics-event";
inline constexpr char TVXAnalyticsEventParameterName[] = "name";
inline constexpr char TVXAnalyticsEventParameterID[] = "id";

// Where analytics events go: the event name, the ad event ID or nil, the parameters or nil.
using TVXAnalyticsEventLogger = std::function<void(const std::string& name, const std::optional<std::string>& adEventID,
                                                   const std::optional<tvx::Dictionary>& parameters)>;
// Replaces the analytics bridge as the events' destination (tests record through it); an empty
// logger, and test resets, restore the bridge (which logs nothing while there is none). Any
// thread.
void TVXSetAnalyticsEventLogger(TVXAnalyticsEventLogger logger);

class TVXAnalyticsEventMonitor : public tvx::Object {
 public:
  // Observes the ad's events when `ad` is given and the creative's actions when `messageSource`
  // is given. The map (copied) takes event names to their parameters dictionaries.
  static std::shared_ptr<TVXAnalyticsEventMonitor> create(const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource,
                                                          const tvx::Dictionary& eventNameToParametersMap);

  // A missing or empty name posts an error event and logs nothing.
  void logEventWithName(const std::optional<std::string>& name, const std::optional<std::string>& adEventID);

 private:
  TVXAnalyticsEventMonitor(const tvx::ObjectRef& ad, const tvx::Dictionary& map) : ad_(ad), eventNameToParametersMap_(map) {}

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<tvx::Object> ad_;
  const tvx::Dictionary eventNameToParametersMap_;
};
