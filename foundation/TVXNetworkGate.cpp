/*
 * Keeps one process-wide decision function in an atomic pointer and calls it at each query; while
 * none is installed, the early-traffic setting answers instead.
 */
#include "foundation/TVXNetworkGate.h"

#include <atomic>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXSeamRegistry.h"

namespace {
std::atomic<bool (*)()> networkUseDecision{nullptr};
}  // namespace

void tvx::setNetworkUseDecision(bool (*decision)()) { networkUseDecision.store(decision); }

bool TVXNetworkUseAllowed() {
  // Loaded once, so a concurrent change cannot null the pointer between test and call.
  if (auto decision = networkUseDecision.load()) return decision();
  return tvx::setting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized);
}

namespace {
const bool kSeamProbe = tvx::registerSeamProbe("foundation.networkUseDecision", [] { return networkUseDecision.load() != nullptr; });
}  // namespace
