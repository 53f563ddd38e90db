/*
 * Holds two process-wide slots, the batch sink and the logger services, behind one mutex, so that
 * lower layers can call the logger without depending on it. Callers may come before anything is
 * installed: empty services then do nothing or answer false, and the sink is null.
 */
#include "foundation/TVXEventLogging.h"

#include <mutex>
#include <utility>

#include "foundation/TVXSeamRegistry.h"

const char* const TVXEventLogBatchKeyEvents = "events_array";
const char* const TVXEventLogBatchKeySharedData = "shared_data";

namespace {

std::mutex gMutex;

std::shared_ptr<TVXEventLogBatchSink>& batchSinkSlot() {
  static auto* sink = new std::shared_ptr<TVXEventLogBatchSink>();
  return *sink;
}

tvx::EventLoggerServices& loggerServices() {
  static auto* services = new tvx::EventLoggerServices();
  return *services;
}

// Returns a copy so that callers run the functions after gMutex is released. The mutex is not
// recursive, so a service that came back into this file would otherwise deadlock.
tvx::EventLoggerServices currentLoggerServices() {
  std::lock_guard lock(gMutex);
  return loggerServices();
}

// The initializer runs when the program loads, which registers the probes without an explicit
// call.
const bool kSeamProbes = [] {
  tvx::registerSeamProbe("eventLogger.batchSink", [] { return TVXEventLogBatchSinkInUse() != nullptr; });
  tvx::registerSeamProbe("eventLogger.services", [] {
    auto services = currentLoggerServices();
    return services.makeSharedLogger && services.synchronousEnabled && services.isNotificationLogged;
  });
  return true;
}();

}  // namespace

std::shared_ptr<TVXEventLogBatchSink> TVXSetEventLogBatchSink(std::shared_ptr<TVXEventLogBatchSink> sink) {
  std::lock_guard lock(gMutex);
  // After the swap the parameter holds the old sink, which passes to the caller and so is not
  // destroyed under the lock.
  std::swap(batchSinkSlot(), sink);
  return sink;
}

std::shared_ptr<TVXEventLogBatchSink> TVXEventLogBatchSinkInUse() {
  std::lock_guard lock(gMutex);
  return batchSinkSlot();
}

namespace tvx {

void setEventLoggerServices(EventLoggerServices services) {
  std::lock_guard lock(gMutex);
  loggerServices() = std::move(services);
}

void makeSharedEventLogger() {
  if (auto make = currentLoggerServices().makeSharedLogger) make();
}

bool eventLoggerSynchronousEnabled() {
  auto enabled = currentLoggerServices().synchronousEnabled;
  return enabled && enabled();
}

bool eventLoggerLogsNotification(std::string_view name) {
  auto logged = currentLoggerServices().isNotificationLogged;
  return logged && logged(name);
}

}  // namespace tvx
