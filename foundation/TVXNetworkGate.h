// The networking gate: whether SDK requests may leave now. The URL session asks it before
// every send. Until start-up decides it (the publisher-initiated stage), only the setting
// allow_early_networking_before_init opens it. Any thread.
#pragma once

bool TVXNetworkUseAllowed();

namespace tvx {
// Start-up installs its decision here (null: the setting alone decides).
void setNetworkUseDecision(bool (*decision)());
}  // namespace tvx
