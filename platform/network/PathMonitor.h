// The network path monitor: the current path's status and interface types, delivered to an
// update handler on the monitor's queue when it starts and at every change. A stand-in whose
// path tests set. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Dispatch.h"

namespace tvx {

struct NetworkPath {
  // 0 invalid, 1 satisfied, 2 unsatisfied, 3 satisfiable.
  unsigned status = 1;
  // Per interface, in the path's order: 0 other, 1 Wi-Fi, 2 cellular, 3 wired, 4 loopback.
  std::vector<unsigned> interfaceTypes{1};
};

class PathMonitor : public Object {
 public:
  using UpdateHandler = std::function<void(const NetworkPath&)>;

  // Null when the monitor cannot be made (see failCreationForTesting).
  static std::shared_ptr<PathMonitor> create();

  // Set both before start().
  void setQueue(DispatchQueueRef queue);
  void setUpdateHandler(UpdateHandler handler);
  void start();
  void cancel();

  // ---- Test hooks (process-wide) ----
  // Every started monitor hears the new path on its queue.
  static void setPathForTesting(NetworkPath path);
  static void failCreationForTesting(bool fail);

  PathMonitor() = default;
  ~PathMonitor() override;

 private:
  DispatchQueueRef queue_;
  UpdateHandler handler_;
  uint64_t registration_ = 0;
};

}  // namespace tvx
