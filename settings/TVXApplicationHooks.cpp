#include "settings/TVXApplicationHooks.h"

#include <mutex>
#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

struct Hooks {
  std::mutex mutex;
  PersistentStateResetDecision decision;
};

Hooks& hooks() {
  static auto* h = new Hooks();
  return *h;
}

}  // namespace

void setPersistentStateResetDecision(PersistentStateResetDecision decision) {
  std::lock_guard lock(hooks().mutex);
  hooks().decision = std::move(decision);
}

bool shouldResetPersistentState(const std::shared_ptr<TVXSettings>& settings) {
  PersistentStateResetDecision decision;
  {
    std::lock_guard lock(hooks().mutex);
    decision = hooks().decision;
  }
  return decision ? decision(settings) : false;
}

}  // namespace tvx

namespace {
const bool kSeamProbe = tvx::registerSeamProbe("settings.persistentStateResetDecision", [] {
  std::lock_guard lock(tvx::hooks().mutex);
  return bool(tvx::hooks().decision);
});
}  // namespace
