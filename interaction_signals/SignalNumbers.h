// Defined conversions of the module's floating-point facts (touch and geometry data) to
// integers: truncation toward zero, clamped to the target range, with a chosen value for NaN.
// Plain functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline int32_t ggu_d2i32(double v, int32_t nanValue) {
  if (std::isnan(v)) return nanValue;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline int64_t ggu_d2i64(double v, int64_t nanValue) {
  if (std::isnan(v)) return nanValue;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}
