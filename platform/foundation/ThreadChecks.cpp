/*
 * Prints a broken thread rule and its place to stderr, then flushes and aborts the process.
 */
#include "platform/foundation/ThreadChecks.h"

#include <cstdio>
#include <cstdlib>

namespace tvx {

void threadCheckFailed(const char* what, const char* function, const char* file, int line) {
  std::fprintf(stderr, "thread check failed: %s() %s (%s:%d)\n", function, what, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tvx
