// Records the error, general and public-API events posted under the given names while it lives,
// through a sink of the event logger: it turns the logger on (in memory) and adds the sink, and
// restores both when destroyed. Nothing is written to the settings, and events reach the bus only
// as the allow-list there says. Test thread only (the recording itself happens on any thread).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TVXNotificationCenter.h"

class TVXEventSink;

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
  struct Sink;
  std::shared_ptr<Sink> sink_;
  bool wasEnabled_ = false;
};

}  // namespace tvx::testing
