#include "interaction_signals/SignalNetworkSource.h"

#include <atomic>
#include <memory>

#include "platform/foundation/Dispatch.h"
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

}  // namespace

Value systemProxySettings() { return ProxySettings::system(); }

int32_t currentNetworkType() {
  static NetworkWatcher* watcher = new NetworkWatcher();
  return watcher->type;
}

}  // namespace tvx::isig
