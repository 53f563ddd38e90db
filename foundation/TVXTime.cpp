#include "foundation/TVXTime.h"

#include "platform/foundation/Clock.h"

double TVXTimeIntervalSinceBoot() {
  const uint64_t micros = tvx::Clock::shared().nanosecondsSinceBoot() / 1000;
  return static_cast<double>(micros / 1000000) + static_cast<double>(micros % 1000000) / 1e6;
}

// From the integer reading: seconds times 1000 in floating point may land just below a whole
// millisecond and truncate to the one before.
int64_t TVXTimeSinceBootMilliseconds() {
  return static_cast<int64_t>(tvx::Clock::shared().nanosecondsSinceBoot() / 1000000);
}

int64_t TVXTimeSinceBootMicroseconds() { return static_cast<int64_t>(tvx::Clock::shared().nanosecondsSinceBoot() / 1000); }

double TVXSecondsBetweenMicroseconds(int64_t start, int64_t end) { return static_cast<double>(end - start) / 1e6; }

int64_t TVXElapsedMilliseconds(int64_t start, int64_t end) {
  if (start <= 0 || end <= 0 || end < start) return 0;
  return end - start;
}
