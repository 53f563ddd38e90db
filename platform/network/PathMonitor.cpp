/*
 * One process-wide registry holds the current path and the started monitors. start registers a
 * monitor and queues the current path to it, setPathForTesting queues a new path to each
 * registered one, and cancel removes the entry. The registry mutex guards all of this, but not the
 * queue and handler setters.
 */
#include "platform/network/PathMonitor.h"

#include <map>
#include <mutex>

namespace tvx {
namespace {
struct Registry {
  std::mutex mutex;
  NetworkPath path;
  bool failCreation = false;
  uint64_t next = 1;
  std::map<uint64_t, std::pair<PathMonitor::UpdateHandler, DispatchQueueRef>> monitors;
};
Registry& registry() {
  // Never deleted, so a monitor destroyed during static destruction can still lock it in cancel.
  static Registry* r = new Registry();
  return *r;
}
}  // namespace

std::shared_ptr<PathMonitor> PathMonitor::create() {
  {
    std::lock_guard lock(registry().mutex);
    if (registry().failCreation) return nullptr;
  }
  return std::make_shared<PathMonitor>();
}

PathMonitor::~PathMonitor() { cancel(); }

void PathMonitor::setQueue(DispatchQueueRef queue) { queue_ = std::move(queue); }
void PathMonitor::setUpdateHandler(UpdateHandler handler) { handler_ = std::move(handler); }

void PathMonitor::start() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Zero means not started, which is why ids begin at 1. A second start does nothing until cancel.
  if (registration_ || !handler_) return;
  auto queue = queue_ ? queue_ : DispatchQueue::main();
  registration_ = r.next++;
  r.monitors[registration_] = {handler_, queue};
  auto handler = handler_;
  NetworkPath path = r.path;
  // Queued under the lock, so a path set later is queued after this one. The handler is captured
  // by copy and does not need the monitor to stay alive.
  queue->async([handler, path] { handler(path); });
}

void PathMonitor::cancel() {
  std::lock_guard lock(registry().mutex);
  if (registration_) registry().monitors.erase(registration_);
  registration_ = 0;
}

void PathMonitor::setPathForTesting(NetworkPath path) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.path = path;
  for (const auto& [id, entry] : r.monitors) {
    auto handler = entry.first;
    entry.second->async([handler, path] { handler(path); });
  }
}

void PathMonitor::failCreationForTesting(bool fail) {
  std::lock_guard lock(registry().mutex);
  registry().failCreation = fail;
}

}  // namespace tvx
