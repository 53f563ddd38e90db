#include "interaction_signals/SignalNetworkSource.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/network/PathMonitor.h"
#include "platform/network/ProxySettings.h"
#include "platform/network/Reachability.h"

namespace tvx::isig {

namespace {

// Follows the platform's reachability of the internet; the flags arrive on a queue of our own.
struct NetworkWatcher {
  std::shared_ptr<Reachability> reachability;
  std::atomic<int32_t> type{-1};
  DispatchSemaphore first;
  std::atomic<bool> firstDone{false};
  bool scheduled = false;

  static int32_t typeOf(uint32_t flags) {
    if (!(flags & kReachabilityFlagReachable)) return 0;
    return flags & kReachabilityFlagIsWWAN ? 2 : 1;
  }

  NetworkWatcher() {
    reachability = Reachability::createWithName("0.0.0.0");
    if (!reachability) return;
    auto queue = DispatchQueue::create("com.tavrix.morvik.n.interaction-network", DispatchQueue::Type::Serial,
                                       QoS::Utility);
    scheduled = reachability->setCallback(
        [this](uint32_t flags) {
          type = typeOf(flags);
          if (!firstDone.exchange(true)) first.signal();
        },
        queue);
    // The first flags are queued at once; wait for them so that the first answer is known.
    if (scheduled) first.wait();
  }
};

// The kept interface facts and the path monitor that invalidates them.
struct InterfaceFacts {
  std::mutex mutex;
  std::optional<Value> proxySettings;  // guarded by mutex
  std::optional<uint32_t> processors;  // guarded by mutex
  std::shared_ptr<PathMonitor> monitor;  // guarded by mutex; made once
  bool monitored = false;                // guarded by mutex: facts may be kept
  std::optional<NetworkPath> lastPath;   // guarded by mutex

  // REQUIRES: mutex.
  void startMonitorLocked() {
    if (monitor) return;
    monitor = PathMonitor::create();
    if (!monitor) return;  // without path changes nothing is kept
    monitor->setQueue(DispatchQueue::create("com.tavrix.morvik.n.interaction-path", DispatchQueue::Type::Serial,
                                            QoS::Utility));
    // The first report is the path the facts were read on; only a different path refreshes them.
    monitor->setUpdateHandler([this](const NetworkPath& path) {
      {
        std::lock_guard lock(mutex);
        bool same = !lastPath || (lastPath->status == path.status && lastPath->interfaceTypes == path.interfaceTypes);
        lastPath = path;
        if (same) return;
      }
      refreshInterfaceFacts();
    });
    monitor->start();
    monitored = true;
  }
};

InterfaceFacts& interfaceFacts() {
  static auto* facts = new InterfaceFacts();
  return *facts;
}

// Reads a kept fact, or the platform when facts cannot be kept.
template <typename T, typename Read>
T keptFact(std::optional<T> InterfaceFacts::*slot, Read read) {
  auto& facts = interfaceFacts();
  std::lock_guard lock(facts.mutex);
  facts.startMonitorLocked();
  if (!facts.monitored) return read();
  if (!(facts.*slot)) facts.*slot = read();
  return *(facts.*slot);
}

const bool kResetHookRegistered = registerResetHook("interaction_signals.interfaces", [] { refreshInterfaceFacts(); });

}  // namespace

Value systemProxySettings() { return keptFact(&InterfaceFacts::proxySettings, [] { return ProxySettings::system(); }); }

uint32_t activeProcessorCount() {
  return keptFact(&InterfaceFacts::processors, [] { return static_cast<uint32_t>(ProcessInfo::activeProcessorCount()); });
}

void refreshInterfaceFacts() {
  auto& facts = interfaceFacts();
  std::lock_guard lock(facts.mutex);
  facts.proxySettings.reset();
  facts.processors.reset();
}

int32_t currentNetworkType() {
  static NetworkWatcher* watcher = new NetworkWatcher();
  return watcher->type;
}

}  // namespace tvx::isig
