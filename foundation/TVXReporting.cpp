/*
 * Keeps one process-wide reporter behind a mutex and forwards each event to it. The posting
 * functions take their own reference first and call the reporter after the lock is released, so it
 * may be replaced during a call without being destroyed under it.
 */
#include "foundation/TVXReporting.h"

#include <mutex>
#include <utility>

namespace tvx {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<EventReporter> reporter;
};

Installed& installed() {
  static auto* instance = new Installed;  // outlives static destructors and late posts
  return *instance;
}

}  // namespace

std::shared_ptr<EventReporter> setEventReporter(std::shared_ptr<EventReporter> reporter) {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  // The old reporter leaves through the return value, so its last reference is never dropped under
  // the lock.
  std::swap(i.reporter, reporter);
  return reporter;
}

std::shared_ptr<EventReporter> eventReporter() {
  Installed& i = installed();
  std::lock_guard lock(i.mutex);
  return i.reporter;
}

}  // namespace tvx

void TVXPostErrorEventMessage(const TVXEventContextRef& context, std::string message) {
  if (auto reporter = tvx::eventReporter()) reporter->postErrorEvent(context, std::move(message));
}

void TVXPostGeneralEventMessage(const TVXEventContextRef& context, std::string message) {
  if (auto reporter = tvx::eventReporter()) reporter->postGeneralEvent(context, std::move(message));
}

void TVXLogPublicAPIUsage(const std::string& name, const TVXEventContextRef& context) {
  if (auto reporter = tvx::eventReporter()) reporter->logPublicAPIUsage(name, context);
}
