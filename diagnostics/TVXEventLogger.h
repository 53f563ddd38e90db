// The shared, sampled event logger: whether SDK telemetry is logged in this process, which
// notification names it logs, and the batches of event records it hands to the SDK core
// script. Whether a process logs is drawn once, at creation, from logger_reporting_probability;
// a settings update can only force it on (above 1) or off (below 0). While on, it observes the
// names of logger_whitelisted_events, turns each notification into a JSON-ready record, queues
// it (events of an ad request wait for that request's load to end) and flushes the queue to the
// installed batch sink every logger_flush_events_interval seconds and when it fills, never more
// often than logger_minimum_flush_interval, and only after the app's start call once the sink
// can take a batch. The batch sink and its keys are foundation's (foundation/TVXEventLogging.h),
// and the calls the lower layers make reach the shared logger through the services installed
// there.
// enabled(), isNotificationLogged(), the switches and the test sinks may be called from any
// thread; synchronousEnabled() from any queue (on the logger's own it reads the flag directly).
// Queue, maps and flush state live on the logger's lock queue; the flush timer on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXEventLogging.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScheduler.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

// Keys of an event record and of its context record.
extern const char* const TVXEventKeyName;                     // "name"
extern const char* const TVXEventKeyInfo;                     // "info"
extern const char* const TVXEventKeyContext;                  // "context"
extern const char* const TVXEventKeyContextIdentifier;        // "id"
extern const char* const TVXEventKeyParentContextIdentifier;  // "parent_id"
extern const char* const TVXEventKeyComponentName;            // "component"
extern const char* const TVXEventKeyComponentPath;            // "component_path"
// The record appended once per process when events are first dropped from a full queue.
extern const char* const TVXEventLoggerDroppedEventsName;  // "tvxn-dropped-events"
// probability × scale truncated toward zero into int32 (saturating; NaN gives 0): a draw
// below it in [0, scale) samples in.
int32_t TVXSamplingThreshold(double probability, double scale);

// Receives every error, general and sampled public-API event while the logger is enabled,
// whatever the allow-list says, as the notification the bus would carry (without its
// timestamp). Called on the default global queue, before the bus delivers the event.
class TVXEventSink {
 public:
  virtual ~TVXEventSink() = default;
  virtual void eventPosted(const tvx::Notification& event) = 0;
};

class TVXEventLogger : public tvx::Object {
 public:
  // The shared logger, made and sampled at the first call.
  static std::shared_ptr<TVXEventLogger> sharedInstance();
  // The shared logger when it has been made, else null (a logger not made yet logs nothing).
  // Costs a lock and no set-up, so the event-posting paths ask this one.
  static std::shared_ptr<TVXEventLogger> sharedInstanceIfMade();

  // Atomic read of the flag.
  bool enabled() const { return enabled_.load(); }
  // The flag read on the logger's queue, after every change queued before the call.
  bool synchronousEnabled() const;
  // Atomic store of the flag; no other effect.
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  // True only when enabled and the name is in the setting logger_whitelisted_events.
  bool isNotificationLogged(std::string_view name) const;

  // Switch logging on (observe the allow-list, release the entry singleton's buffered
  // public-API lines, start the flush timer) or off (end the observations, discard held
  // request groups, stop the timer; queued events stay). Both return at once.
  void enableLogging();
  void disableLogging();
  // After a settings update: a probability above 1 enables, below 0 disables; the
  // registrations then follow the allow-list.
  void updateLoggingState();

  // The internal steps. Lock queue.
  void updateEventObservers();
  // Whether the queue may take more records (it is empty, or it was flushed now).
  bool flushEventsQueue();
  void handleNotification(const std::string& name, const TVXEventContextRef& context, const tvx::Value& userInfo);
  void addEventsToQueue(const tvx::Array& records);
  void addEventToRequestMap(const tvx::Value& record);
  // Main queue.
  void startScheduler();

  void addSink(std::shared_ptr<TVXEventSink> sink);
  void removeSink(const std::shared_ptr<TVXEventSink>& sink);
  std::vector<std::shared_ptr<TVXEventSink>> sinks() const;

  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

  TVXEventLogger();

 private:
  void start();
  // Lock queue. Whether one more record may be held: a full queue is flushed if it can be, then
  // the oldest held groups are dropped until the queue and the held records are below the limit.
  bool makeRoomForHeldEvent();
  void discardHeldGroups();
  // Appends the dropped-events marker the first time records are dropped.
  void noteDroppedEvents();
  void handleLoggedNotification(const tvx::Notification& notification);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::atomic<bool> enabled_{false};
  std::atomic_flag started_ = ATOMIC_FLAG_INIT;
  tvx::DispatchQueueRef lockQueue_;
  // On lockQueue_.
  std::map<std::string, std::shared_ptr<TVXObserverCollection>, std::less<>> eventObserversMap_;
  tvx::Array enqueuedEvents_;
  double flushBufferTimestamp_ = 0;
  // Held ad-request groups, oldest first, found by their context identifier. Their records count
  // against logger_max_event_count together with the queue.
  struct HeldGroup {
    std::string identifier;
    tvx::Array events;
  };
  std::list<HeldGroup> heldGroups_;
  std::map<std::string, std::list<HeldGroup>::iterator, std::less<>> requestEventsMap_;
  size_t heldEventCount_ = 0;
  bool shouldBatchRequestEvents_ = true;
  std::atomic_flag didDropEvents_ = ATOMIC_FLAG_INIT;
  // Main thread.
  std::shared_ptr<TVXScheduler> scheduler_;

  mutable std::mutex sinksMutex_;
  std::vector<std::shared_ptr<TVXEventSink>> sinks_;
};
