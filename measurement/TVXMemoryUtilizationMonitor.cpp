/*
 * Turns single reads of the process's resident memory into a first, a peak and a latest figure.
 */
#include "measurement/TVXMemoryUtilizationMonitor.h"

#include <algorithm>

#include "measurement/TVXProcessStatistics.h"

namespace {

uint64_t sample() { return tvx::processStatisticsReader()->residentMemoryBytes().value_or(0); }

}  // namespace

// Members initialise in declaration order, so peak_ and current_ copy the one sample taken for
// initial_.
TVXMemoryUtilizationMonitor::TVXMemoryUtilizationMonitor() : initial_(sample()), peak_(initial_), current_(initial_) {}

void TVXMemoryUtilizationMonitor::update() {
  current_ = sample();
  peak_ = std::max(peak_, current_);
}
