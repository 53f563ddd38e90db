// The device's current network path (status and interface types) as request signals, fed by
// the platform's path monitor. At most one instance per process, made while the setting
// enable_network_path_monitor is on.
// Any thread. The monitor delivers its updates on the lock queue, where readers also read.
#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"
#include "platform/network/PathMonitor.h"

class TVXNetworkPath : public tvx::Object {
 public:
  // Null while enable_network_path_monitor is off; otherwise the instance (made at first call).
  static std::shared_ptr<TVXNetworkPath> sharedInstance();

  // Creates and starts the path monitor (see start()).
  TVXNetworkPath();
  ~TVXNetworkPath() override;

  // "net_path_status" (left out until the first update), "net_path_types", "last_net_path_types".
  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) const;

  std::string description() const override { return "<TVXNetworkPath>"; }

 private:
  void start();
  void update(const tvx::NetworkPath& path);  // lock queue

  std::shared_ptr<tvx::PathMonitor> networkMonitor_;
  tvx::DispatchQueueRef lockQueue_;
  std::optional<unsigned long> status_;
  tvx::Array interfaceTypes_;
  tvx::Array lastKnownInterfaceTypes_;
};
