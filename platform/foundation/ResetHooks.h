// Process-wide caches (shared instances, memoised facts, registrations done once) that tests
// must start without. A cache registers a reset hook once, at static initialisation; the test
// fixture runs every hook before each test, so a whole test binary can run in one process.
// Hooks run on the test's main thread with no framework work in flight. Any thread may register.
#pragma once

#include <functional>

namespace tvx {

// Registers `hook` under `name` (names are for diagnostics; a second hook of one name replaces
// the first). Returns true, so it can initialise a namespace-scope constant:
//   const bool kRegistered = tvx::registerResetHook("signals.cache", [] { cache().clear(); });
bool registerResetHook(const char* name, std::function<void()> hook);

// Runs every registered hook, in registration order.
void runResetHooks();

}  // namespace tvx
