// What a display frame monitor tells its observers: frames dropped since its last report.
// Called on the main thread.
#pragma once

#include <cstdint>

class TVXFramerateObserver {
 public:
  virtual ~TVXFramerateObserver() = default;
  virtual void framerateMonitorDidDetectDroppedFrames(int64_t count) = 0;
};
