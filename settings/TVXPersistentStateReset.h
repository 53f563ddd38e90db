// The crash-loop reset decision that the stores ask for when they are created. The application
// object supplies it; until then (and in tests that do not set one) the answer is no.
// Any thread; the decision function must be set before the stores are first used.
#pragma once

#include <functional>
#include <memory>

class TVXSettings;

namespace tvx {

using PersistentStateResetDecision = std::function<bool(const std::shared_ptr<TVXSettings>& settings)>;

// Replaces the decision (an empty function restores "no").
void setPersistentStateResetDecision(PersistentStateResetDecision decision);
// The decision for these settings.
bool shouldResetPersistentState(const std::shared_ptr<TVXSettings>& settings);

}  // namespace tvx
