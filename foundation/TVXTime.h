// Durations on the since-boot clock (the platform clock, so mock time applies). Any thread.
#pragma once

#include <cstdint>

// Seconds since the device booted, with microsecond resolution.
double TVXTimeIntervalSinceBoot();
// The same in whole milliseconds (truncated).
int64_t TVXTimeSinceBootMilliseconds();
// end - start, or 0 when either is 0 or below or end is before start.
int64_t TVXElapsedMilliseconds(int64_t start, int64_t end);
