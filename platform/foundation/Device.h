// The device the app runs on, as the phone OS describes it: OS name and version, model,
// machine name, user-interface idiom, vendor and advertising identifiers and battery. Values are
// a supported phone's by default (iOS 17.0 on an "iPhone15,2", no advertising identifier); the
// host or a test sets them. Any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/UUID.h"

namespace tvx {

struct OperatingSystemVersion {
  long majorVersion = 0;
  long minorVersion = 0;
  long patchVersion = 0;
  auto operator<=>(const OperatingSystemVersion&) const = default;
};

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };
enum class BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

class Device {
 public:
  static std::string systemName();     // "iOS"
  static std::string systemVersion();  // "17.0"
  // The version as numbers ("17.0.1" -> 17, 0, 1; missing parts are 0).
  static OperatingSystemVersion operatingSystemVersion();
  static std::string model();          // "iPhone"
  static std::string name();           // the user-visible device name
  static std::string machineName();    // the kernel's machine code, "iPhone15,2"
  static UserInterfaceIdiom userInterfaceIdiom();
  // The same for every app of one vendor on this device, for the process; none when the
  // device does not give one out.
  static std::optional<UUID> identifierForVendor();
  // The advertising identifier that the advertising-identifier service gives now; none until
  // the host sets one (all zeros is what a device gives while tracking is not allowed).
  static std::optional<UUID> advertisingIdentifier();
  static float batteryLevel();  // 0...1, -1 when unknown
  static BatteryState batteryState();
  // App-wide; off at launch, and it stays as the last caller set it.
  static bool isBatteryMonitoringEnabled();
  static void setBatteryMonitoringEnabled(bool enabled);
  // Whether the user may make in-app payments (true unless restricted).
  static bool canMakePayments();

  // Test hooks.
  static void setSystemVersionForTesting(const std::string& version);
  static void setModelForTesting(const std::string& model, const std::string& machineName);
  static void setUserInterfaceIdiomForTesting(UserInterfaceIdiom idiom);
  static void setIdentifierForVendorForTesting(std::optional<UUID> identifier);
  static void setAdvertisingIdentifierForTesting(std::optional<UUID> identifier);
  static void setBatteryForTesting(float level, BatteryState state);
  static void setCanMakePaymentsForTesting(bool canMakePayments);
  static void resetForTesting();
};

}  // namespace tvx
