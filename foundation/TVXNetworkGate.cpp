#include "foundation/TVXNetworkGate.h"

#include "foundation/TVXSettingsSeam.h"

bool TVXNetworkUseAllowed() {
  return tvx::setting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized);
}
