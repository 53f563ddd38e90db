// One measurement window of the host process between start() and stop(): dropped frames per
// time bucket, resident memory (initial, peak, final), bytes over cellular and local-network
// interfaces, and the main thread's CPU time; dictionaryRepresentation() describes the last
// finished window. start() and stop() run on the main thread; the readers on any thread but
// the object's lock queue (they wait for it).
//
// Dropped frames come from the frame monitor (TVXFramerateMonitor), which the window observes
// from start() to stop().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXScheduler.h"
#include "measurement/TVXFramerateObserver.h"
#include "measurement/TVXMemoryUtilizationMonitor.h"
#include "measurement/TVXNetworkUtilizationMonitor.h"
#include "measurement/TVXProcessStatistics.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"

inline constexpr char TVXPerformanceMetricsKeyDroppedFrames[] = "df";
inline constexpr char TVXPerformanceMetricsKeyInitialMemory[] = "im";
inline constexpr char TVXPerformanceMetricsKeyPeakMemory[] = "pm";
inline constexpr char TVXPerformanceMetricsKeyFinalMemory[] = "fm";
inline constexpr char TVXPerformanceMetricsKeyWiFiReceived[] = "wrx";
inline constexpr char TVXPerformanceMetricsKeyWiFiTransmitted[] = "wtx";
inline constexpr char TVXPerformanceMetricsKeyCellularReceived[] = "crx";
inline constexpr char TVXPerformanceMetricsKeyCellularTransmitted[] = "ctx";
inline constexpr char TVXPerformanceMetricsKeyMainThreadSystemTime[] = "mtst";
inline constexpr char TVXPerformanceMetricsKeyMainThreadUserTime[] = "mtut";

class TVXPerformanceMetrics : public tvx::Object, public TVXFramerateObserver {
 public:
  static std::shared_ptr<TVXPerformanceMetrics> create();

  // Begins a window unless one runs. REQUIRES: main thread.
  void start();
  // Ends the running window and keeps its figures; nothing without one. REQUIRES: main thread.
  void stop();
  bool hasStarted() const;

  std::vector<int64_t> droppedFrameCountPerSample() const;
  uint64_t initiallyAllocatedByteCount() const;
  uint64_t peakAllocatedByteCount() const;
  uint64_t finalAllocatedByteCount() const;
  int64_t cellularTransmittedByteCount() const;
  int64_t cellularReceivedByteCount() const;
  int64_t wifiTransmittedByteCount() const;
  int64_t wifiReceivedByteCount() const;
  // The keys above; "mtst" and "mtut" only when the CPU time was readable at start and stop.
  tvx::Dictionary dictionaryRepresentation() const;

  // Adds `count` to the bucket (a negative index is ignored, as is one past the bucket limit).
  void recordDroppedFramesForBucketIndex(int64_t count, int64_t index);
  // TVXFramerateObserver; takes the frame duration of the frame monitor (when it has none yet it
  // reports that and assumes 1/60 s). REQUIRES: main thread.
  void framerateMonitorDidDetectDroppedFrames(int64_t count) override;
  // Spreads `count` frames dropped just now over the buckets that they filled, going back from
  // the current one, given the frame duration in seconds (0 or less: unknown, reported, 1/60 s).
  void recordDroppedFramesEndingNow(int64_t count, double frameDuration);

  // The setting values as used: a bucket length that is not a positive finite number is 1 s;
  // a memory interval that is not positive (or not finite) is the 1 s default.
  static double droppedFrameIntervalFromSetting(const std::string& text);
  static double memoryIntervalFromSetting(double seconds);

  // Highest bucket index kept (about eleven days of 1-second buckets).
  static constexpr int64_t kMaxBucketIndex = 1 << 20;

  TVXPerformanceMetrics();

 private:
  void recordOnQueue(int64_t count, int64_t index);

  tvx::DispatchQueueRef lockQueue_;
  // On lockQueue_.
  std::optional<double> startSecondsSinceBoot_;
  std::vector<int64_t> droppedFrameCounts_;
  double droppedFrameReportingInterval_ = 1;
  std::unique_ptr<TVXMemoryUtilizationMonitor> memoryMonitor_;
  std::shared_ptr<TVXNetworkUtilizationMonitor> networkMonitor_;
  std::optional<tvx::ThreadCPUTimes> initialCPUTimes_;
  std::optional<std::pair<int64_t, int64_t>> incrementedCPUTimes_;  // system, user ms
  uint64_t initiallyAllocatedByteCount_ = 0;
  uint64_t peakAllocatedByteCount_ = 0;
  uint64_t finalAllocatedByteCount_ = 0;
  int64_t cellularTransmittedByteCount_ = 0;
  int64_t cellularReceivedByteCount_ = 0;
  int64_t wifiTransmittedByteCount_ = 0;
  int64_t wifiReceivedByteCount_ = 0;
  // Main thread only.
  std::shared_ptr<TVXScheduler> memoryUpdateScheduler_;
};
