#include "foundation/TVXTime.h"

#include "platform/foundation/Clock.h"

double TVXTimeIntervalSinceBoot() {
  const uint64_t micros = tvx::Clock::shared().nanosecondsSinceBoot() / 1000;
  return static_cast<double>(micros / 1000000) + static_cast<double>(micros % 1000000) / 1e6;
}

int64_t TVXTimeSinceBootMilliseconds() { return static_cast<int64_t>(TVXTimeIntervalSinceBoot() * 1000); }

int64_t TVXElapsedMilliseconds(int64_t start, int64_t end) {
  if (start <= 0 || end <= 0 || end < start) return 0;
  return end - start;
}
