// Reachability of the network, as the platform reports it for a host name: flags delivered to
// a callback on a queue once they are known and at every change. A stand-in whose flags tests
// set; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Dispatch.h"

namespace tvx {

inline constexpr uint32_t kReachabilityFlagReachable = 1u << 1;
inline constexpr uint32_t kReachabilityFlagIsWWAN = 1u << 18;  // over cellular

class Reachability : public Object {
 public:
  using Callback = std::function<void(uint32_t flags)>;

  // Null when the target cannot be made (see failTargetsForTesting).
  static std::shared_ptr<Reachability> createWithName(const std::string& hostName);

  // Installs the callback and schedules it on the queue; it runs at once with the current flags
  // and after every change. False when scheduling fails.
  bool setCallback(Callback callback, DispatchQueueRef queue);
  // No callbacks after it returns (one already queued may still run).
  void unschedule();
  const std::string& hostName() const { return hostName_; }

  // ---- Test hooks (process-wide) ----
  // The flags of every target; scheduled callbacks hear the change. Default: reachable.
  static void setFlagsForTesting(uint32_t flags);
  static uint32_t currentFlags();
  // Makes target creation or scheduling fail until reset.
  static void failTargetsForTesting(bool creation, bool scheduling);

  explicit Reachability(std::string hostName) : hostName_(std::move(hostName)) {}
  ~Reachability() override;

 private:
  std::string hostName_;
  uint64_t registration_ = 0;
};

}  // namespace tvx
