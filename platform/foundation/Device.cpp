/*
 * Holds one process-wide set of device values behind a mutex; getters return copies taken under
 * the lock, and setters overwrite the stored values. The device name and the numeric OS version
 * are not stored but worked out from other getters at each call. Resetting assigns a newly built
 * default set over the current one.
 */
#include "platform/foundation/Device.h"

#include <cstdlib>
#include <mutex>

namespace tvx {

namespace {

// One vendor identifier for the process, as on a device.
const UUID& processVendorIdentifier() {
  // Created at first use and never deleted, so it stays usable while static objects are destroyed
  // at exit.
  static const UUID* id = new UUID();
  return *id;
}

struct DeviceState {
  std::string systemVersion = "17.0";
  std::string model = "iPhone";
  std::string machineName = "iPhone15,2";
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
  // Each new state copies the same process-wide identifier, so a reset brings back the one the
  // process began with.
  std::optional<UUID> vendorIdentifier = processVendorIdentifier();
  std::optional<UUID> advertisingIdentifier;
  bool batteryMonitoringEnabled = false;
  float batteryLevel = -1;
  BatteryState batteryState = BatteryState::Unknown;
  bool canMakePayments = true;
};

std::mutex gDeviceMutex;

// Does not lock: callers hold gDeviceMutex for as long as they use the reference.
DeviceState& state() {
  static DeviceState* s = new DeviceState();
  return *s;
}

}  // namespace

std::string Device::systemName() { return "iOS"; }

std::string Device::systemVersion() {
  std::lock_guard lock(gDeviceMutex);
  return state().systemVersion;
}

OperatingSystemVersion Device::operatingSystemVersion() {
  // systemVersion() takes and releases the lock itself; holding the non-recursive mutex around
  // this call would deadlock. The parsing then works on a private copy.
  std::string text = systemVersion();
  long parts[3] = {0, 0, 0};
  const char* p = text.c_str();
  for (long& part : parts) {
    char* end = nullptr;
    part = std::strtol(p, &end, 10);
    // Stops at a part without digits or without a point after it, leaving the rest 0: "17.2" gives
    // 17, 2, 0. Anything past a third part is ignored.
    if (end == p || *end != '.') break;
    p = end + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

std::string Device::model() {
  std::lock_guard lock(gDeviceMutex);
  return state().model;
}

// Follows the model, so setModelForTesting() changes the name too.
std::string Device::name() { return model(); }

std::string Device::machineName() {
  std::lock_guard lock(gDeviceMutex);
  return state().machineName;
}

UserInterfaceIdiom Device::userInterfaceIdiom() {
  std::lock_guard lock(gDeviceMutex);
  return state().idiom;
}

std::optional<UUID> Device::identifierForVendor() {
  std::lock_guard lock(gDeviceMutex);
  return state().vendorIdentifier;
}

std::optional<UUID> Device::advertisingIdentifier() {
  std::lock_guard lock(gDeviceMutex);
  return state().advertisingIdentifier;
}

bool Device::isBatteryMonitoringEnabled() {
  std::lock_guard lock(gDeviceMutex);
  return state().batteryMonitoringEnabled;
}

void Device::setBatteryMonitoringEnabled(bool enabled) {
  std::lock_guard lock(gDeviceMutex);
  // Sets only the flag: batteryLevel() and batteryState() return their stored values whether it is
  // on or off.
  state().batteryMonitoringEnabled = enabled;
}

float Device::batteryLevel() {
  std::lock_guard lock(gDeviceMutex);
  return state().batteryLevel;
}

BatteryState Device::batteryState() {
  std::lock_guard lock(gDeviceMutex);
  return state().batteryState;
}

bool Device::canMakePayments() {
  std::lock_guard lock(gDeviceMutex);
  return state().canMakePayments;
}

void Device::setSystemVersionForTesting(const std::string& version) {
  std::lock_guard lock(gDeviceMutex);
  state().systemVersion = version;
}

void Device::setModelForTesting(const std::string& model, const std::string& machineName) {
  std::lock_guard lock(gDeviceMutex);
  // Both change under one lock, but their getters lock separately, so a reader that calls both can
  // still see the old model with the new machine name.
  state().model = model;
  state().machineName = machineName;
}

void Device::setUserInterfaceIdiomForTesting(UserInterfaceIdiom idiom) {
  std::lock_guard lock(gDeviceMutex);
  state().idiom = idiom;
}

void Device::setIdentifierForVendorForTesting(std::optional<UUID> identifier) {
  std::lock_guard lock(gDeviceMutex);
  state().vendorIdentifier = identifier;
}

void Device::setAdvertisingIdentifierForTesting(std::optional<UUID> identifier) {
  std::lock_guard lock(gDeviceMutex);
  state().advertisingIdentifier = identifier;
}

void Device::setBatteryForTesting(float level, BatteryState batteryState) {
  std::lock_guard lock(gDeviceMutex);
  state().batteryLevel = level;
  state().batteryState = batteryState;
}

void Device::setCanMakePaymentsForTesting(bool canMakePayments) {
  std::lock_guard lock(gDeviceMutex);
  state().canMakePayments = canMakePayments;
}

void Device::resetForTesting() {
  std::lock_guard lock(gDeviceMutex);
  // The default state is built with the lock held, which works because processVendorIdentifier()
  // does not take it.
  state() = DeviceState();
}

}  // namespace tvx
