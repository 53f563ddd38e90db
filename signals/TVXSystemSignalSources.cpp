/*
 * Builds sources for battery, storage and interface style. The two that touch device or window
 * state run on the main queue, copy plain values there and leave the dictionary to a deferred
 * signal; storage queries the file system on a global queue and builds its entries at once.
 */
#include "signals/TVXSystemSignalSources.h"

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"

TVXSignalSourceRef TVXBatterySignalSource() {
  return std::make_shared<TVXPreparedSignalSource>(tvx::DispatchQueue::main(), []() -> TVXSignalCreationBlock {
    // Read here and captured by value, so the inner block works with one consistent pair even if a
    // setting changes in between.
    const bool monitor = tvx::setting(tvx::settings::EnableBatteryMonitoring);
    const bool enabled = tvx::setting(tvx::settings::EnableBatterySignals);
    return [monitor, enabled] {
      // Independent of the entries' own setting: monitoring can be switched on while no battery
      // values are sent.
      if (monitor && !tvx::Device::isBatteryMonitoringEnabled()) tvx::Device::setBatteryMonitoringEnabled(true);
      auto level = enabled ? tvx::Device::batteryLevel() : 0;
      auto state = enabled ? static_cast<int64_t>(tvx::Device::batteryState()) : 0;
      return TVXMakeDeferredSignal([enabled, level, state] {
        tvx::Dictionary d;
        if (enabled) {
          d["blev"] = level;
          d["bstate"] = state;
        }
        return d;
      });
    };
  });
}

TVXSignalSourceRef TVXStorageCapacitySignalSource() {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::global(), []() -> TVXSignalRef {
    // A null signal adds no entries and skips the file system query.
    if (!tvx::setting(tvx::settings::StorageCapacitySignalsEnabled)) return nullptr;
    tvx::ErrorRef error;
    auto attributes = tvx::FileManager::defaultManager()->attributesOfFileSystemForPath(tvx::Bundle::main()->bundlePath(), &error);
    tvx::Dictionary device;
    if (error) device["data_partition_access_error"] = error->localizedDescription();
    if (attributes) {
      device["data_partition_capacity"] = static_cast<unsigned long long>(attributes->totalSize);
      device["remaining_data_partition_space"] = static_cast<unsigned long long>(attributes->freeSize);
    }
    return std::make_shared<TVXStaticSignal>(tvx::Dictionary{{"device", std::move(device)}});
  });
}

TVXSignalSourceRef TVXUserInterfaceStyleSignalSource() {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), [] {
    auto window = TVXMainWindow();
    // Without a main window the style is 0.
    auto style = window ? static_cast<int64_t>(window->userInterfaceStyle()) : int64_t{0};
    return TVXMakeDeferredSignal([style] { return tvx::Dictionary{{"interface_style", style}}; });
  });
}
