/*
 * Collects the figures of one measurement window and renders them as a dictionary. start() resets
 * the per-window state, takes baselines and begins memory sampling and frame observation; stop()
 * undoes this in an order that keeps late frame reports, then copies the monitors' results into
 * plain fields. Those fields and the dropped-frame buckets are read and written on lockQueue_,
 * which takes the place of a mutex. A set startSecondsSinceBoot_ marks a running window.
 */
#include "measurement/TVXPerformanceMetrics.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXFramerateMonitor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

constexpr double kDefaultInterval = 1.0;
constexpr double kAssumedFrameDuration = 1.0 / 60.0;
// Counts derived from doubles stay far inside int64_t.
constexpr double kMaxDerivedCount = 9.0e15;

int64_t clampedCount(double value) {
  // Written as a negated comparison so that NaN also yields 0.
  if (!(value > 0)) return 0;
  // The cap is applied before the cast, because converting a double outside the range of int64_t
  // is undefined.
  return static_cast<int64_t>(std::min(value, kMaxDerivedCount));
}

// No buckets give an empty string; {0, 0, 3} gives "0,0,3", so a position in the text is a bucket
// index.
std::string joinedCounts(const std::vector<int64_t>& counts) {
  std::string text;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(counts[i]);
  }
  return text;
}

}  // namespace

TVXPerformanceMetrics::TVXPerformanceMetrics()
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.performance-metrics")) {}

std::shared_ptr<TVXPerformanceMetrics> TVXPerformanceMetrics::create() {
  return std::make_shared<TVXPerformanceMetrics>();
}

double TVXPerformanceMetrics::droppedFrameIntervalFromSetting(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // mistaken for a failure.
  errno = 0;
  double value = std::strtod(begin, &end);
  // An unmoved end pointer means that no number was found, as for "" or "abc"; ERANGE catches
  // input such as "1e999".
  if (end == begin || errno == ERANGE) return kDefaultInterval;
  while (*end == ' ' || *end == '\t') ++end;
  // Leading blanks are skipped by strtod and trailing ones by the loop above, so " 2 " gives 2,
  // while "2s" stops at the 's' and gives the default.
  if (*end != '\0') return kDefaultInterval;
  // strtod accepts "nan" and "inf" as numbers, so they need their own check. The result is later
  // used as a divisor and must be positive.
  if (!std::isfinite(value) || value <= 0) return kDefaultInterval;
  return value;
}

double TVXPerformanceMetrics::memoryIntervalFromSetting(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return kDefaultInterval;
  return seconds;
}

void TVXPerformanceMetrics::start() {
  TVX_CHECK_MAIN_THREAD();
  double memoryInterval = memoryIntervalFromSetting(tvx::setting(tvx::settings::MemoryUtilizationRefreshInterval));
  bool started = lockQueue_->sync([&] {
    // The check and the marking happen in one block on the queue, and a second start() leaves the
    // running window untouched.
    if (startSecondsSinceBoot_) return false;
    startSecondsSinceBoot_ = tvx::Clock::shared().secondsSinceBoot();
    memoryMonitor_ = std::make_unique<TVXMemoryUtilizationMonitor>();
    networkMonitor_ = TVXNetworkUtilizationMonitor::create();
    // Buckets and CPU increments are cleared here, but the memory and byte figures keep the values
    // of the last finished window until stop() overwrites them.
    droppedFrameCounts_.clear();
    droppedFrameReportingInterval_ = droppedFrameIntervalFromSetting(tvx::setting(tvx::settings::DroppedFrameInterval));
    incrementedCPUTimes_.reset();
    return true;
  });
  if (!started) return;
  // This object owns the scheduler, so a strong capture in the scheduler's block would tie the two
  // together.
  std::weak_ptr<TVXPerformanceMetrics> weak = tvx::sharedFrom(this);
  memoryUpdateScheduler_ = TVXScheduler::create(memoryInterval, lockQueue_, [weak] {
    auto self = weak.lock();
    // The block runs on lockQueue_, where stop() also resets the monitor; a sample that runs after
    // that finds null and does nothing.
    if (self && self->memoryMonitor_) self->memoryMonitor_->update();
  });
  memoryUpdateScheduler_->start();
  TVXFramerateMonitor::sharedInstance()->addFramerateObserver(std::static_pointer_cast<TVXFramerateObserver>(tvx::sharedFrom(this)));
  // Read last, so the work of starting is not charged to the window. The reader measures the
  // calling thread, which is why start() and stop() must both run on the main thread.
  std::optional<tvx::ThreadCPUTimes> cpu = tvx::processStatisticsReader()->callingThreadCPUTimes();
  // Assigned even when the reading failed, so a baseline from an earlier window cannot be paired
  // with this window's end.
  lockQueue_->sync([&] { initialCPUTimes_ = cpu; });
}

void TVXPerformanceMetrics::stop() {
  TVX_CHECK_MAIN_THREAD();
  // The monitor may report the frames dropped since its last frame before it lets go.
  TVXFramerateMonitor::sharedInstance()->removeFramerateObserver(
      std::static_pointer_cast<TVXFramerateObserver>(tvx::sharedFrom(this)));
  // Null when no window was started, or when it has been stopped already.
  if (memoryUpdateScheduler_) {
    memoryUpdateScheduler_->stop();
    memoryUpdateScheduler_.reset();
  }
  std::optional<tvx::ThreadCPUTimes> cpu = tvx::processStatisticsReader()->callingThreadCPUTimes();
  // A last report made while the observer was being removed is queued before this block and still
  // finds the window running. Clearing the start time before the removal would lose those frames.
  lockQueue_->sync([&] {
    // Without a running window the figures of the previous one stay as they are.
    if (!startSecondsSinceBoot_) return;
    startSecondsSinceBoot_.reset();
    if (memoryMonitor_) {
      // The results are copied out before the monitor is destroyed, so the getters work after the
      // window has ended.
      initiallyAllocatedByteCount_ = memoryMonitor_->initiallyAllocatedByteCount();
      peakAllocatedByteCount_ = memoryMonitor_->peakAllocatedByteCount();
      finalAllocatedByteCount_ = memoryMonitor_->currentlyAllocatedByteCount();
      memoryMonitor_.reset();
    }
    if (networkMonitor_) {
      cellularTransmittedByteCount_ = networkMonitor_->cellularTransmittedByteCount();
      cellularReceivedByteCount_ = networkMonitor_->cellularReceivedByteCount();
      wifiTransmittedByteCount_ = networkMonitor_->wifiTransmittedByteCount();
      wifiReceivedByteCount_ = networkMonitor_->wifiReceivedByteCount();
      networkMonitor_.reset();
    }
    if (initialCPUTimes_ && cpu) {
      // The differences are cut to whole milliseconds: 112.9 - 100.0 gives 12, not 13. System time
      // is first and user time second, the order dictionaryRepresentation() relies on.
      incrementedCPUTimes_.emplace(static_cast<int64_t>(cpu->systemMilliseconds - initialCPUTimes_->systemMilliseconds),
                                   static_cast<int64_t>(cpu->userMilliseconds - initialCPUTimes_->userMilliseconds));
    }
  });
}

bool TVXPerformanceMetrics::hasStarted() const {
  return lockQueue_->sync([this] { return startSecondsSinceBoot_.has_value(); });
}

std::vector<int64_t> TVXPerformanceMetrics::droppedFrameCountPerSample() const {
  return lockQueue_->sync([this] { return droppedFrameCounts_; });
}

uint64_t TVXPerformanceMetrics::initiallyAllocatedByteCount() const {
  return lockQueue_->sync([this] { return initiallyAllocatedByteCount_; });
}
uint64_t TVXPerformanceMetrics::peakAllocatedByteCount() const {
  return lockQueue_->sync([this] { return peakAllocatedByteCount_; });
}
uint64_t TVXPerformanceMetrics::finalAllocatedByteCount() const {
  return lockQueue_->sync([this] { return finalAllocatedByteCount_; });
}
int64_t TVXPerformanceMetrics::cellularTransmittedByteCount() const {
  return lockQueue_->sync([this] { return cellularTransmittedByteCount_; });
}
int64_t TVXPerformanceMetrics::cellularReceivedByteCount() const {
  return lockQueue_->sync([this] { return cellularReceivedByteCount_; });
}
int64_t TVXPerformanceMetrics::wifiTransmittedByteCount() const {
  return lockQueue_->sync([this] { return wifiTransmittedByteCount_; });
}
int64_t TVXPerformanceMetrics::wifiReceivedByteCount() const {
  return lockQueue_->sync([this] { return wifiReceivedByteCount_; });
}

tvx::Dictionary TVXPerformanceMetrics::dictionaryRepresentation() const {
  // The whole dictionary is built in one block, so stop() cannot change figures halfway through.
  return lockQueue_->sync([this] {
    tvx::Dictionary representation{
        {TVXPerformanceMetricsKeyDroppedFrames, joinedCounts(droppedFrameCounts_)},
        {TVXPerformanceMetricsKeyInitialMemory, initiallyAllocatedByteCount_},
        {TVXPerformanceMetricsKeyPeakMemory, peakAllocatedByteCount_},
        {TVXPerformanceMetricsKeyFinalMemory, finalAllocatedByteCount_},
        {TVXPerformanceMetricsKeyWiFiReceived, wifiReceivedByteCount_},
        {TVXPerformanceMetricsKeyWiFiTransmitted, wifiTransmittedByteCount_},
        {TVXPerformanceMetricsKeyCellularReceived, cellularReceivedByteCount_},
        {TVXPerformanceMetricsKeyCellularTransmitted, cellularTransmittedByteCount_},
    };
    // The keys are left out when there was no usable reading, which keeps "unknown" distinct from
    // 0 ms.
    if (incrementedCPUTimes_) {
      representation[TVXPerformanceMetricsKeyMainThreadSystemTime] = incrementedCPUTimes_->first;
      representation[TVXPerformanceMetricsKeyMainThreadUserTime] = incrementedCPUTimes_->second;
    }
    return representation;
  });
}

void TVXPerformanceMetrics::recordDroppedFramesForBucketIndex(int64_t count, int64_t index) {
  // Waits for the queue, so code already running on lockQueue_ must call recordOnQueue() directly
  // or it would wait for itself.
  lockQueue_->sync([&] { recordOnQueue(count, index); });
}

// Must run on lockQueue_.
void TVXPerformanceMetrics::recordOnQueue(int64_t count, int64_t index) {
  // The upper bound limits how far one index can grow the vector. Negative indexes are expected
  // from the spreading below and stand for time before the window.
  if (index < 0 || index > kMaxBucketIndex) return;
  // Skipped buckets are filled with 0: index 2 on an empty vector gives three entries. The vector
  // grows even when count is 0.
  if (static_cast<size_t>(index) >= droppedFrameCounts_.size()) droppedFrameCounts_.resize(index + 1, 0);
  droppedFrameCounts_[index] += count;
}

void TVXPerformanceMetrics::framerateMonitorDidDetectDroppedFrames(int64_t count) {
  TVX_CHECK_MAIN_THREAD();
  recordDroppedFramesEndingNow(count, TVXFramerateMonitor::sharedInstance()->frameDuration());
}

void TVXPerformanceMetrics::recordDroppedFramesEndingNow(int64_t count, double frameDuration) {
  // Taken before the work is queued, so a delay on the queue does not move the frames into a later
  // bucket.
  double now = tvx::Clock::shared().secondsSinceBoot();
  if (!(frameDuration > 0) || !std::isfinite(frameDuration)) {
    TVXPostErrorEvent(nullptr,
                      "Framerate monitor must know the device's maximum framerate by the time it detects dropped frames.");
    frameDuration = kAssumedFrameDuration;
  }
  std::weak_ptr<TVXPerformanceMetrics> weak = tvx::sharedFrom(this);
  lockQueue_->async([weak, count, frameDuration, now] {
    auto self = weak.lock();
    // The window is checked on the queue, at the time of recording; a report that is processed
    // after stop() is dropped.
    if (!self || !self->startSecondsSinceBoot_ || count <= 0) return;
    double length = self->droppedFrameReportingInterval_;
    // A report taken before this window's start would give a negative time, and thus a negative
    // bucket; it counts as time 0.
    double elapsed = std::max(0.0, now - *self->startSecondsSinceBoot_);
    int64_t framesPerBucket = clampedCount(std::floor(length / frameDuration));
    double bucketPosition = elapsed / length;
    // Compared as a double, before the cast, so that the bucket number is known to fit.
    if (bucketPosition > static_cast<double>(kMaxBucketIndex)) return;
    int64_t bucket = static_cast<int64_t>(std::floor(bucketPosition));
    // The part of the current bucket that has passed limits how many frames it can hold. With 1 s
    // buckets at 60 frames per second and 5.25 s elapsed, bucket 5 is a quarter over and fits 15.
    double passed = (elapsed - static_cast<double>(bucket) * length) / length;
    int64_t fitting = clampedCount(std::round(passed * static_cast<double>(framesPerBucket)));
    if (count <= fitting) {
      self->recordOnQueue(count, bucket);
      return;
    }
    // Continuing the example with 100 dropped frames: 15 go into bucket 5 and 85 remain, which
    // make one full bucket of 60 (bucket 4) and a remainder of 25 (bucket 3).
    self->recordOnQueue(fitting, bucket);
    int64_t rest = count - fitting;
    // A bucket shorter than one frame holds 0 whole frames, for example 0.01 s at 1/60 s per
    // frame, and must not be divided by.
    int64_t fullBuckets = framesPerBucket > 0 ? rest / framesPerBucket : 0;
    int64_t remainder = rest - fullBuckets * framesPerBucket;
    // Buckets before the window (negative indexes) are dropped; stop once they are reached.
    for (int64_t index = bucket - 1; index >= bucket - fullBuckets && index >= 0; --index) {
      self->recordOnQueue(framesPerBucket, index);
    }
    // The remainder goes one bucket before the last full one. If that lies before the window, the
    // index is negative and recordOnQueue() ignores it.
    self->recordOnQueue(remainder, bucket - fullBuckets - 1);
  });
}
