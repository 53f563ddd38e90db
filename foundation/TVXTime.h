// Durations on the since-boot clock (the platform clock, so mock time applies). Any thread.
#pragma once

#include <cstdint>

// Seconds since the device booted, with microsecond resolution.
double TVXTimeIntervalSinceBoot();
// The same in whole milliseconds (truncated).
int64_t TVXTimeSinceBootMilliseconds();
// The same in whole microseconds (truncated). Durations come from these: the difference of two
// readings of TVXTimeIntervalSinceBoot() is off by their rounding, more so across a power of two.
int64_t TVXTimeSinceBootMicroseconds();
// end - start, two readings of TVXTimeSinceBootMicroseconds(), in seconds.
double TVXSecondsBetweenMicroseconds(int64_t start, int64_t end);
// end - start, or 0 when either is 0 or below or end is before start.
int64_t TVXElapsedMilliseconds(int64_t start, int64_t end);
