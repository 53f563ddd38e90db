/*
 * Compares the device's system version with 13.0.0, which itself counts as supported.
 */
#include "foundation/TVXMinimumVersionSupport.h"

#include "platform/foundation/Device.h"

bool TVXMinimumVersionSupport::OSIsSupported() {
  return tvx::Device::operatingSystemVersion() >= tvx::OperatingSystemVersion{13, 0, 0};
}
