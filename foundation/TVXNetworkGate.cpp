#include "foundation/TVXNetworkGate.h"

#include <atomic>

#include "foundation/TVXSettingsSeam.h"

namespace {
std::atomic<bool (*)()> networkUseDecision{nullptr};
}  // namespace

void tvx::setNetworkUseDecision(bool (*decision)()) { networkUseDecision.store(decision); }

bool TVXNetworkUseAllowed() {
  if (auto decision = networkUseDecision.load()) return decision();
  return tvx::setting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized);
}
