/*
 * Keeps a mutex-guarded list of named callbacks and runs them in order on request.
 */
#include "platform/foundation/ResetHooks.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tvx {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::function<void()>>> hooks;
};

Registry& registry() {
  // Made on first use, whatever order static initialisers run in.
  static Registry* instance = new Registry;  // outlives static destructors
  return *instance;
}

}  // namespace

bool registerResetHook(const char* name, std::function<void()> hook) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& entry : r.hooks) {
    if (entry.first == name) {
      // The entry keeps its place in the run order.
      entry.second = std::move(hook);
      return true;
    }
  }
  r.hooks.emplace_back(name, std::move(hook));
  return true;
}

void runResetHooks() {
  std::vector<std::function<void()>> hooks;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& entry : r.hooks) hooks.push_back(entry.second);
  }
  // The lock is released by now, so a hook may itself call registerResetHook().
  for (auto& hook : hooks) hook();
}

}  // namespace tvx
