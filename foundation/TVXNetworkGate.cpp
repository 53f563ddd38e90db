#include "foundation/TVXNetworkGate.h"

#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"

bool TVXNetworkUseAllowed() {
  return TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized);
}
