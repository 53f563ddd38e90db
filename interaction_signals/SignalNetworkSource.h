// Where the interaction-signal module reads network and interface facts from the platform: the
// system proxy settings (with their interface list), the active processor count and the current
// network type. The proxy settings and the processor count are read once and kept until the
// network path changes (a path monitor of the module's own), so a signal lists no interfaces
// and reads no system files. Any thread.
#pragma once

#include <cstdint>

#include "platform/foundation/Value.h"

namespace tvx::isig {

// The system proxy settings dictionary (platform/network/ProxySettings.h), as last read.
Value systemProxySettings();
// The active processor count, as last read.
uint32_t activeProcessorCount();
// Forgets the kept interface facts; the next call reads them again. Runs at every path change.
void refreshInterfaceFacts();
// 0 no network, 1 Wi-Fi, 2 cellular, -1 unknown. The first call waits for the platform's first
// reachability report; later ones read the last report.
int32_t currentNetworkType();

}  // namespace tvx::isig
