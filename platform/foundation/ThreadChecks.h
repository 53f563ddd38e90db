// Checks of the thread rules that headers state ("main thread only", "on the store's queue").
// In debug and sanitizer builds (NDEBUG not defined, or TVX_THREAD_CHECKS defined) a broken
// rule prints the rule and where it was broken, then aborts; in release builds the checks
// compile to nothing. Any thread.
#pragma once

#include <memory>

namespace tvx {

class DispatchQueue;

#if !defined(NDEBUG) || defined(TVX_THREAD_CHECKS)
inline constexpr bool kThreadChecksEnabled = true;
#else
inline constexpr bool kThreadChecksEnabled = false;
#endif

// Aborts with `what` and the caller's location. Never returns.
[[noreturn]] void threadCheckFailed(const char* what, const char* function, const char* file, int line);

}  // namespace tvx

#if !defined(NDEBUG) || defined(TVX_THREAD_CHECKS)
// REQUIRES: the calling thread is the main thread (also true inside a sync block that runs in
// place on the main thread).
#define TVX_CHECK_MAIN_THREAD()                                                                     \
  do {                                                                                             \
    if (!::tvx::isMainThread()) ::tvx::threadCheckFailed("must run on the main thread", __func__, \
                                                         __FILE__, __LINE__);                      \
  } while (0)
// REQUIRES: a block of `queue` (a std::shared_ptr<DispatchQueue> or raw pointer) runs on the
// calling thread.
#define TVX_CHECK_ON_QUEUE(queue)                                                                  \
  do {                                                                                             \
    if (!(queue)->isCurrent()) ::tvx::threadCheckFailed("must run on queue " #queue, __func__,     \
                                                        __FILE__, __LINE__);                       \
  } while (0)
#else
#define TVX_CHECK_MAIN_THREAD() \
  do {                          \
  } while (0)
#define TVX_CHECK_ON_QUEUE(queue) \
  do {                            \
  } while (0)
#endif

// The checks call these; a header that uses the macros includes Dispatch.h for them.
#include "platform/foundation/Dispatch.h"
