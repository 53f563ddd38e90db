// What the stores need of the application object, which supplies both once it exists: the
// crash-loop reset decision asked when a store is created, and the object that the stores'
// notifications are posted from. Any thread; set both before the stores are first used.
#pragma once

#include <functional>
#include <memory>

#include "foundation/TVXApplicationObject.h"
#include "platform/foundation/Object.h"

class TVXSettings;

namespace tvx {

using PersistentStateResetDecision = std::function<bool(const std::shared_ptr<TVXSettings>& settings)>;

// Replaces the decision (an empty function restores the answer "no").
void setPersistentStateResetDecision(PersistentStateResetDecision decision);
// The decision for these settings.
bool shouldResetPersistentState(const std::shared_ptr<TVXSettings>& settings);

// The sender of the stores' notifications: tvx::applicationObject() of
// foundation/TVXApplicationObject.h.

}  // namespace tvx
