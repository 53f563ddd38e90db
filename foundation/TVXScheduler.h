// Main-run-loop timers: TVXScheduledTimerWithTimeInterval makes a block timer on the main run
// loop; TVXScheduler runs a block on a queue at a fixed interval through such a timer. Timers
// fire on the main thread. TVXScheduler's methods may be called on any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

// A block timer on the main run loop with the interval, repeat flag and tolerance. A repeating
// timer needs an interval above 0: with 0 or less it would fire without pause, so it comes back
// already invalidated and never fires.
std::shared_ptr<tvx::RunLoopTimer> TVXScheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                     std::function<void(tvx::RunLoopTimer&)> block,
                                                                     double tolerance);

class TVXScheduler : public tvx::Object {
 public:
  static std::shared_ptr<TVXScheduler> create(double interval, tvx::DispatchQueueRef queue, tvx::Block block);

  // Submits the block to the queue every interval, the first time one interval from now, through
  // a repeating timer with a tolerance of a tenth of the interval. Does nothing when the interval
  // is 0 or less, the queue or the block is missing, or a timer runs already.
  void start();
  // Ends the timer; a later start makes a new one.
  void stop();
  // Submits the block to the queue once (what each tick does).
  void executeBlocks();
  double interval() const { return interval_; }
  // The running timer, or nullptr (for tests).
  std::shared_ptr<tvx::RunLoopTimer> timer() const;

  TVXScheduler(double interval, tvx::DispatchQueueRef queue, tvx::Block block);
  ~TVXScheduler() override;

 private:
  tvx::Block block_;
  tvx::DispatchQueueRef queue_;
  mutable std::mutex mutex_;  // guards timer_
  std::shared_ptr<tvx::RunLoopTimer> timer_;
  double interval_;
};
