// Where the interaction-signal module reads network facts from the platform: the system proxy
// settings and the current network type. Any thread.
#pragma once

#include <cstdint>

#include "platform/foundation/Value.h"

namespace tvx::isig {

// The system proxy settings dictionary (platform/network/ProxySettings.h).
Value systemProxySettings();
// 0 no network, 1 Wi-Fi, 2 cellular, -1 unknown. The first call waits for the platform's first
// reachability report; later ones read the last report.
int32_t currentNetworkType();

}  // namespace tvx::isig
