// Facts about this process and the machine: name, pid, arguments, environment, OS version
// (the Device's), memory, processors, uptime. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Device.h"

namespace tvx {

class ProcessInfo {
 public:
  static std::string processName();
  static int processIdentifier();
  static std::vector<std::string> arguments();
  static std::map<std::string, std::string> environment();
  // The phone OS's version (Device::operatingSystemVersion()).
  static OperatingSystemVersion operatingSystemVersion();
  static std::string operatingSystemVersionString();  // "Version 17.0"
  static bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version);
  static uint64_t physicalMemory();  // bytes
  static unsigned processorCount();
  static unsigned activeProcessorCount();
  // Seconds since boot, from the platform clock.
  static double systemUptime();
  // Whether the app runs on a Mac (as an iPhone app, or built for the Mac); false by default.
  static bool isiOSAppOnMac();
  static bool isMacCatalystApp();

  // Test hooks.
  static void setRunsOnMacForTesting(bool iOSAppOnMac, bool macCatalystApp);
  static void resetForTesting();
};

}  // namespace tvx
