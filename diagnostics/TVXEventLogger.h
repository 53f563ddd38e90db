// The shared, sampled event logger: whether SDK telemetry is logged in this process and which
// notification names it logs. enabled() and isNotificationLogged() may be called from any thread;
// synchronousEnabled() from any queue (on the logger's own it reads the flag directly).
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/foundation/Dispatch.h"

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

  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

  TVXEventLogger();

 private:
  std::atomic<bool> enabled_{false};
  tvx::DispatchQueueRef lockQueue_;
};
