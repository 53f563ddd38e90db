/*
 * Keeps one process-wide decision function behind a mutex and puts each question to a copy of it.
 */
#include "settings/TVXPersistentStateReset.h"

#include <mutex>

namespace tvx {

namespace {
std::mutex gDecisionMutex;
PersistentStateResetDecision& decisionFunction() {
  static auto* decision = new PersistentStateResetDecision();
  return *decision;
}
}  // namespace

void setPersistentStateResetDecision(PersistentStateResetDecision decision) {
  std::lock_guard lock(gDecisionMutex);
  decisionFunction() = std::move(decision);
}

bool shouldResetPersistentState(const std::shared_ptr<TVXSettings>& settings) {
  PersistentStateResetDecision decision;
  {
    std::lock_guard lock(gDecisionMutex);
    // Copied so that the decision runs without the lock and may itself call the setter.
    decision = decisionFunction();
  }
  return decision ? decision(settings) : false;
}

}  // namespace tvx
