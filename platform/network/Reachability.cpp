/*
 * A process-wide registry holds one set of flags for all targets, whatever their host name, and
 * the scheduled callbacks. setCallback registers a callback and queues the current flags to it;
 * setFlagsForTesting queues each change to those registered. One mutex guards the registry and the
 * registration ids.
 */
#include "platform/network/Reachability.h"

#include <map>
#include <mutex>

namespace tvx {
namespace {
struct Registry {
  std::mutex mutex;
  uint32_t flags = kReachabilityFlagReachable;
  bool failCreation = false;
  bool failScheduling = false;
  uint64_t next = 1;
  std::map<uint64_t, std::pair<Reachability::Callback, DispatchQueueRef>> callbacks;
};
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}
}  // namespace

std::shared_ptr<Reachability> Reachability::createWithName(const std::string& hostName) {
  {
    std::lock_guard lock(registry().mutex);
    if (registry().failCreation || hostName.empty()) return nullptr;
  }
  return std::make_shared<Reachability>(hostName);
}

// Removes the entry, which would otherwise keep the callback and queue alive in the registry.
Reachability::~Reachability() { unschedule(); }

bool Reachability::setCallback(Callback callback, DispatchQueueRef queue) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Checked before anything changes, so a failed call leaves an earlier callback installed.
  if (r.failScheduling || !callback || !queue) return false;
  // A target has at most one entry: a new callback replaces the old one under a fresh id.
  if (registration_) r.callbacks.erase(registration_);
  registration_ = r.next++;
  r.callbacks[registration_] = {callback, queue};
  uint32_t flags = r.flags;
  queue->async([callback, flags] { callback(flags); });
  return true;
}

void Reachability::unschedule() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (registration_) r.callbacks.erase(registration_);
  registration_ = 0;
}

void Reachability::setFlagsForTesting(uint32_t flags) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Setting equal flags queues nothing; only a real change is reported.
  if (r.flags == flags) return;
  r.flags = flags;
  for (const auto& [id, entry] : r.callbacks) {
    auto callback = entry.first;
    entry.second->async([callback, flags] { callback(flags); });
  }
}

uint32_t Reachability::currentFlags() {
  std::lock_guard lock(registry().mutex);
  return registry().flags;
}

void Reachability::failTargetsForTesting(bool creation, bool scheduling) {
  std::lock_guard lock(registry().mutex);
  // Both switches are overwritten at each call, so passing false twice restores normal behaviour.
  // Callbacks already scheduled are unaffected.
  registry().failCreation = creation;
  registry().failScheduling = scheduling;
}

}  // namespace tvx
