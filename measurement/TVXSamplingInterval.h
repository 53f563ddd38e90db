// The sampling interval of a view monitor from its setting. Any thread.
#pragma once

#include <cmath>

#include "foundation/TVXSettingsSeam.h"

namespace tvx {

// The setting's seconds, or the fallback when the setting is not a positive finite number (a
// zero or negative interval would make a timer that never or always fires).
inline double samplingIntervalFromSetting(const SettingKey<double>& key, double fallback) {
  double interval = setting(key);
  if (std::isfinite(interval) && interval > 0) return interval;
  return fallback;
}

}  // namespace tvx
