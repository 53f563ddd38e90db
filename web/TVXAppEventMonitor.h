// Passes a creative's app events ("appEvent" actions with a "name" and an optional "info") to
// the app's side of the ad as the ad-did-receive-app-event notification, sent from the ad. Any
// thread; the actions are handled on the main queue.
#pragma once

#include <memory>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"

// Object: the ad; user info {"name": the event's name, "info": its text when it has one}.
inline constexpr char TVXMainThreadNotificationAdDidReceiveAppEvent[] = "com.tavrix.mt.ad.receive-app-event.did";

class TVXAppEventMonitor : public tvx::Object {
 public:
  // Observes the actions sent from `messageSource` (a null one: none); the ad is held weakly.
  static std::shared_ptr<TVXAppEventMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                    const tvx::ObjectRef& messageSource);

  // Main thread.
  void handleAppEvent(const tvx::Notification& notification);

 private:
  explicit TVXAppEventMonitor(const std::shared_ptr<TVXAdContent>& ad) : ad_(ad) {}

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdContent> ad_;
};
