#include "interaction_signals/SignalNetworkSource.h"

namespace tvx::isig {

// The platform's network layer gives neither proxy settings nor a path type yet.
Value systemProxySettings() { return Value(); }

int32_t currentNetworkType() { return -1; }

}  // namespace tvx::isig
