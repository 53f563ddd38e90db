/*
 * Thin helpers over the platform's queues and dispatch times. The work here is in the edge cases:
 * running at once on the main thread, and turning seconds into nanoseconds without an undefined
 * conversion.
 */
#include "foundation/TVXDispatch.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/TVXReporting.h"

tvx::DispatchQueueRef TVXDispatchQueueCreateInternal(const std::string& label,
                                                     TVXDispatchQueueAttributes attributes,
                                                     tvx::QoS qualityOfService) {
  return tvx::DispatchQueue::create(label, attributes, qualityOfService);
}

void TVXDispatchAsyncSafeMainQueue(tvx::Block block) {
  if (!block) return;
  if (tvx::isMainThread()) {
    block();
  } else {
    tvx::DispatchQueue::main()->async(std::move(block));
  }
}

tvx::DispatchTime TVXDispatchTimeForInterval(double interval) {
  // NaN needs its own test, since it compares false with 0 and would reach the integer cast below.
  if (std::isnan(interval) || interval < 0) {
    TVXPostErrorEvent(nullptr, "Interval must be non-negative. Interval %f", interval);
    return tvx::kDispatchTimeNow;
  }
  const double nanos = interval * 1e9;
  // 2^63 is exactly representable; anything at or past it does not fit in int64_t.
  constexpr double kLimit = 9223372036854775808.0;
  // 2.5 s gives 2500000000; 9.3e9 s is 9.3e18 ns, past the limit of about 9.22e18, and is capped,
  // as is infinity.
  const int64_t delta = nanos >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(nanos);
  return tvx::dispatchTime(tvx::kDispatchTimeNow, delta);
}

void TVXReferenceClasses() {}
