/*
 * Holds one replaceable reset decision behind a function-local seam and answers "no" while none is
 * set.
 */
#include "settings/TVXApplicationHooks.h"

#include "foundation/TVXSeam.h"

namespace tvx {

namespace {

Seam<PersistentStateResetDecision>& resetDecision() {
  static auto* seam = new Seam<PersistentStateResetDecision>("settings.persistentStateResetDecision");
  return *seam;
}

// Creates the seam during static initialization instead of waiting for the first call that needs
// it.
const bool kSeams = (resetDecision(), true);

}  // namespace

void setPersistentStateResetDecision(PersistentStateResetDecision decision) {
  resetDecision().set(std::move(decision));
}

bool shouldResetPersistentState(const std::shared_ptr<TVXSettings>& settings) {
  auto decision = resetDecision().get();
  return decision ? decision(settings) : false;
}

}  // namespace tvx
