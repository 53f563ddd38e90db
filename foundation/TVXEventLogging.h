// The shared event logger as the layers below the developer tools reach it, and where its
// batches go. The logger (diagnostics/TVXEventLogger) installs the logger services at load; the
// SDK core context (core) installs the batch sink that hands batches to the SDK core script.
// Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/Value.h"

// The keys of a batch: the records in arrival order, and the forwarded user-defaults pairs.
extern const char* const TVXEventLogBatchKeyEvents;      // "events_array"
extern const char* const TVXEventLogBatchKeySharedData;  // "shared_data"

// Where batches go: the SDK core script's postEventLogs call. Both methods are called on the
// logger's lock queue and must not wait for it.
class TVXEventLogBatchSink {
 public:
  virtual ~TVXEventLogBatchSink() = default;
  // Whether a batch can be delivered now (the SDK core script is loaded). False keeps the queue.
  virtual bool canPostEventLogs() = 0;
  // Delivers {"events_array": [records…], "shared_data": {name: text}}; no answer is awaited.
  virtual void postEventLogs(const tvx::Dictionary& batch) = 0;
};

// Installs the process-wide batch sink (null: none, so nothing is flushed) and returns the one
// it replaces. It outlives the shared logger's test resets.
std::shared_ptr<TVXEventLogBatchSink> TVXSetEventLogBatchSink(std::shared_ptr<TVXEventLogBatchSink> sink);
// The batch sink in use, or null.
std::shared_ptr<TVXEventLogBatchSink> TVXEventLogBatchSinkInUse();

namespace tvx {

// The shared logger's calls that the lower layers make. Empty members give the defaults noted.
struct EventLoggerServices {
  // Makes the shared logger (sampled once, at its making) when it is not made yet; nothing.
  std::function<void()> makeSharedLogger;
  // Whether the shared logger, made first if need be, logs, read after every change queued on
  // it before the call; false.
  std::function<bool()> synchronousEnabled;
  // Whether the shared logger, when already made, logs notifications of this name; false.
  std::function<bool(std::string_view name)> isNotificationLogged;
};
void setEventLoggerServices(EventLoggerServices services);

void makeSharedEventLogger();
bool eventLoggerSynchronousEnabled();
bool eventLoggerLogsNotification(std::string_view name);

}  // namespace tvx
