#include "settings/TVXApplicationHooks.h"

#include <mutex>

namespace tvx {

namespace {

struct Hooks {
  std::mutex mutex;
  PersistentStateResetDecision decision;
  std::function<ObjectRef()> applicationObject;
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

void setApplicationObjectProvider(std::function<ObjectRef()> provider) {
  std::lock_guard lock(hooks().mutex);
  hooks().applicationObject = std::move(provider);
}

ObjectRef applicationObject() {
  std::function<ObjectRef()> provider;
  {
    std::lock_guard lock(hooks().mutex);
    provider = hooks().applicationObject;
  }
  if (provider) return provider();
  static auto* standIn = new ObjectRef(std::make_shared<Object>());
  return *standIn;
}

}  // namespace tvx
