// Records the events posted on the SDK bus under the given names while it lives: it turns the
// shared event logger on and allow-lists the names, and restores both when destroyed. Test
// thread only (the recording itself happens on any thread).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/TVXNotificationCenter.h"

namespace tvx::testing {

class EventRecorder {
 public:
  // By default the error and general events.
  EventRecorder();
  explicit EventRecorder(std::vector<std::string> names);
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Waits until the event posting queued so far has run (the default global queue is idle).
  void settle();

  std::vector<tvx::Notification> events() const;
  // The descriptions of the recorded error events, in arrival order.
  std::vector<std::string> errorMessages() const;
  // The descriptions of the recorded general and public-API events.
  std::vector<std::string> descriptions() const;

 private:
  std::vector<std::string> names_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
  mutable std::mutex mutex_;
  std::vector<tvx::Notification> events_;
};

}  // namespace tvx::testing
