// Samples the process's resident memory: the first sample at creation, later ones by update(),
// keeping the peak. A sample that cannot be read counts as 0. Not thread-safe: its owner keeps
// it on one queue.
#pragma once

#include <cstdint>

class TVXMemoryUtilizationMonitor {
 public:
  TVXMemoryUtilizationMonitor();

  void update();

  uint64_t initiallyAllocatedByteCount() const { return initial_; }
  uint64_t peakAllocatedByteCount() const { return peak_; }
  uint64_t currentlyAllocatedByteCount() const { return current_; }

 private:
  uint64_t initial_ = 0;
  uint64_t peak_ = 0;
  uint64_t current_ = 0;
};
