// The main run loop: it drains the main queue and fires main-thread timers on the thread that
// the host designated as main. run(), runUntil() and drain() must be called on that thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace tvx {

// How long the blocks a run loop ran took, in real time: bucket i counts blocks that took
// [2^i, 2^(i+1)) nanoseconds (bucket 0 also holds 0 ns).
struct TVX_EXPORT TaskDurationHistogram {
  static constexpr size_t kBucketCount = 64;
  std::array<uint64_t, kBucketCount> counts{};
  // The longest block, exactly; 0 with no blocks.
  uint64_t longestNanoseconds = 0;
  // What the blocks took together, exactly.
  uint64_t totalNanoseconds = 0;

  uint64_t total() const;
  // The upper bound in nanoseconds of the bucket holding the q-quantile (q in [0, 1]) of the
  // blocks, so at most twice the true figure; 0 with no blocks.
  uint64_t quantileUpperBoundNanoseconds(double q) const;
};

class TVX_EXPORT RunLoop {
 public:
  static RunLoop& main();

  // The calling thread becomes the main thread. The host calls it once, before anything else;
  // each test process calls it from its test thread.
  static void designateMainThread();

  // Runs until stop() (an app's main loop). The first run posts kMainRunLoopWillRunNotification
  // first, so that the application finishes launching.
  void run();
  // Stops run() and runUntil() after the current block. Any thread.
  void stop();
  // Runs main-queue blocks until `predicate` holds or `timeoutSeconds` of real time passed
  // (real time even under mock time). True when the predicate held. It sleeps until an event
  // (a main-queue block, a block finishing in the pool, a clock entry fired, wakeUp()) and then
  // asks the predicate again; a predicate that changes on a thread of its own needs wakeUp().
  bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10.0);
  // Runs main-queue blocks for `seconds` of real time.
  void runFor(double seconds);
  // Runs every block queued now and those they queue, until the main queue is empty; under
  // mock time it fires the clock entries already due first (Clock::fireDueEntries). Returns the
  // number of blocks run.
  size_t drain();
  // Wakes a waiting runUntil() so that it checks its predicate again. Any thread.
  void wakeUp();
  // The same, only when a runUntil() waits now (cheap otherwise). Any thread.
  void wakeUpWaiters();
  // Test hook: main-queue blocks queued and not yet run. Any thread.
  size_t pendingCount() const;

  // The durations of the blocks run so far by run(), runUntil() and drain() (a snapshot; the
  // counts are read one by one while blocks may still be recorded). Any thread.
  TaskDurationHistogram taskDurations() const;
  // Empties the histogram (test set-up does, through the reset hooks). Any thread.
  void resetTaskDurations();

  // Internal: used by DispatchQueue::main().
  void enqueue(Block block);

 private:
  RunLoop();
  // Runs the block and records its duration.
  void runTimed(Block& block);
  struct Impl;
  Impl* impl_;
};

// A repeating or one-shot timer on the main run loop (the platform's scheduled timer). Fires on
// the main thread; a repeating timer keeps its schedule (deadline + n * interval). Any thread
// may invalidate it; the block is released at invalidation.
class TVX_EXPORT RunLoopTimer : public Object {
 public:
  static std::shared_ptr<RunLoopTimer> scheduled(double interval, bool repeats,
                                                 std::function<void(RunLoopTimer&)> block);
  void invalidate();
  bool isValid() const;
  double interval() const { return interval_; }
  // The leeway the timer may take when firing (recorded; our run loop fires on time). Any thread.
  void setTolerance(double seconds);
  double tolerance() const;
  // Since-boot seconds of the next firing.
  double fireTime() const;
  ~RunLoopTimer() override;

 private:
  RunLoopTimer(double interval, bool repeats, std::function<void(RunLoopTimer&)> block);
  void arm(uint64_t deadline);
  double interval_;
  bool repeats_;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tvx
