/*
 * Draws a random number on first use and keeps its fixed-width decimal text for later calls.
 */
#include "signals/TVXSessionIdentifier.h"

#include <cinttypes>
#include <cstdio>

#include "foundation/TVXResettableCache.h"
#include "platform/foundation/Random.h"

std::string tvx::sessionIdentifierForNumber(uint64_t number) {
  // The largest 64-bit value has twenty digits, so 21 bytes are needed with the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "%020" PRIu64, number);
  return text;
}

std::string TVXSessionIdentifier() {
  static auto* cache = new tvx::ResettableCache<std::string>("signals.session-identifier", [] {
    uint64_t number = 0;
    if (!tvx::secureRandomBytes(&number, sizeof number)) number = tvx::randomUInt64();
    return tvx::sessionIdentifierForNumber(number);
  });
  return cache->get();
}
