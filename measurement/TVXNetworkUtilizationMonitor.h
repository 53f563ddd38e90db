// Counts the bytes the device's interfaces move while the app is in the foreground: each
// measuring period runs from a reading at its start to a reading at its end, and the bytes moved
// in between join the aggregate. Periods end when the app enters the background and begin when
// it comes back. State lives on the monitor's own serial queue; every method may be called on
// any thread but that queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXNetworkUtilizationStatistics.h"
#include "platform/foundation/Dispatch.h"

class TVXNetworkUtilizationMonitor : public tvx::Object {
 public:
  // Registers for the background and foreground notifications and, from the main queue, starts
  // measuring when the app is active.
  static std::shared_ptr<TVXNetworkUtilizationMonitor> create();

  // Begins a period unless one runs. A failed reading leaves the monitor not measuring.
  void start();
  // Ends the running period and adds its bytes to the aggregate.
  void stop();
  // Ends and begins a period, so that the aggregate holds everything up to now.
  void updateByteCounts();
  bool isMeasuring() const;

  // Totals of the aggregate after updateByteCounts; cellular interfaces are named "pdp_ip…",
  // "wwan…" or "rmnet…", local-network ones (Wi-Fi and wired) "en…", "wl…" or "eth…".
  int64_t cellularTransmittedByteCount();
  int64_t cellularReceivedByteCount();
  int64_t wifiTransmittedByteCount();
  int64_t wifiReceivedByteCount();

  static bool isCellularInterface(std::string_view name);
  static bool isWiFiInterface(std::string_view name);

  TVXNetworkUtilizationMonitor();

 private:
  void startOnQueue();
  void stopOnQueue();
  void updateOnQueue();
  int64_t total(bool cellular, bool transmitted);

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  // On lockQueue_.
  TVXNetworkUtilizationStatistics aggregatedStatistics_;
  std::optional<TVXNetworkUtilizationStatistics> initialStatistics_;
};
