/*
 * Collects posted events for a test by plugging a sink into the shared event logger for the
 * recorder's lifetime. Posting runs on the default global queue, so a test calls settle() before
 * it reads, or it may miss events still queued. The readers work on a snapshot and split it into
 * error events and the rest.
 */
#include "testing/EventRecorder.h"

#include <algorithm>

#include "diagnostics/TVXEventLogger.h"
#include "diagnostics/TVXEventPosting.h"
#include "platform/foundation/Error.h"

namespace tvx::testing {

struct EventRecorder::Sink : TVXEventSink {
  explicit Sink(std::vector<std::string> names) : names(std::move(names)) {}
  void eventPosted(const Notification& event) override {
    // The name list is const, so it can be read before the lock is taken; only the event list is
    // shared between threads.
    if (std::find(names.begin(), names.end(), event.name) == names.end()) return;
    std::lock_guard lock(mutex);
    events.push_back(event);
  }
  const std::vector<std::string> names;
  mutable std::mutex mutex;
  std::vector<Notification> events;
};

EventRecorder::EventRecorder()
    : EventRecorder({TVXNotificationApplicationDidEncounterError, TVXNotificationApplicationDidEncounterGeneralEvent}) {}

EventRecorder::EventRecorder(std::vector<std::string> names) : sink_(std::make_shared<Sink>(std::move(names))) {
  auto logger = TVXEventLogger::sharedInstance();
  // Saved before the logger is turned on, so the destructor can put back the earlier setting.
  wasEnabled_ = logger->enabled();
  logger->setEnabled(true);
  logger->addSink(sink_);
}

EventRecorder::~EventRecorder() {
  // Lets posts already queued reach the sink before it is removed and the logger may be turned
  // off.
  settle();
  auto logger = TVXEventLogger::sharedInstance();
  logger->removeSink(sink_);
  logger->setEnabled(wasEnabled_);
}

void EventRecorder::settle() { DispatchQueue::global(QoS::Default)->waitUntilIdle(); }

std::vector<Notification> EventRecorder::events() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->events;
}

std::vector<std::string> EventRecorder::errorMessages() const {
  std::vector<std::string> messages;
  for (const auto& note : events()) {
    if (note.name != TVXNotificationApplicationDidEncounterError) continue;
    auto error = note.userInfo["error"].objectAs<Error>();
    // An error event without an Error object still adds an empty string, so the list keeps one
    // entry per error event.
    messages.push_back(error ? error->localizedDescription() : "");
  }
  return messages;
}

std::vector<std::string> EventRecorder::descriptions() const {
  std::vector<std::string> result;
  for (const auto& note : events()) {
    if (note.name == TVXNotificationApplicationDidEncounterError) continue;
    result.push_back(note.userInfo["description"].stringValue());
  }
  return result;
}

}  // namespace tvx::testing
