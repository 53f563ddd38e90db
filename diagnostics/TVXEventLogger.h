// The shared, sampled event logger: whether SDK telemetry is logged in this process, which
// notification names it logs, and the sinks that see every event it is enabled for. enabled(),
// isNotificationLogged() and the sink calls may be called from any thread; synchronousEnabled()
// from any queue (on the logger's own it reads the flag directly).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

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
  static std::shared_ptr<TVXEventLogger> sharedInstance();

  // Atomic read of the flag.
  bool enabled() const { return enabled_.load(); }
  // The flag read on the logger's queue, after every change queued before the call.
  bool synchronousEnabled() const;
  // Atomic store of the flag; no other effect.
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  // True only when enabled and the name is in the setting logger_whitelisted_events.
  bool isNotificationLogged(std::string_view name) const;

  void addSink(std::shared_ptr<TVXEventSink> sink);
  void removeSink(const std::shared_ptr<TVXEventSink>& sink);
  std::vector<std::shared_ptr<TVXEventSink>> sinks() const;

  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

  TVXEventLogger();

 private:
  std::atomic<bool> enabled_{false};
  tvx::DispatchQueueRef lockQueue_;
  mutable std::mutex sinksMutex_;
  std::vector<std::shared_ptr<TVXEventSink>> sinks_;
};
