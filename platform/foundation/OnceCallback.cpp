/*
 * Holds the process-wide handler for completion callbacks dropped uncalled, and falls back to a
 * line on stderr when none is installed. A mutex guards replacing and reading it.
 */
#include "platform/foundation/OnceCallback.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {

std::mutex gMutex;
OnceCallbackDropHandler& handler() {
  // Never deleted, so it still exists for callbacks dropped during program exit.
  static auto* installed = new OnceCallbackDropHandler();
  return *installed;
}

const bool kResetRegistered = registerResetHook("foundation.once-callback", [] { setOnceCallbackDropHandler(nullptr); });

}  // namespace

void setOnceCallbackDropHandler(OnceCallbackDropHandler newHandler) {
  std::lock_guard lock(gMutex);
  handler() = std::move(newHandler);
}

void reportDroppedOnceCallback(const tvx::SourceLocation& madeAt) {
  OnceCallbackDropHandler installed;
  {
    std::lock_guard lock(gMutex);
    // Copied so that it runs without the mutex and may itself install another handler.
    installed = handler();
  }
  if (installed) {
    installed(madeAt);
    return;
  }
  std::fprintf(stderr, "A completion handler made at %s:%u (%s) was destroyed without being called\n",
               madeAt.file_name(), static_cast<unsigned>(madeAt.line()), madeAt.function_name());
}

}  // namespace tvx
