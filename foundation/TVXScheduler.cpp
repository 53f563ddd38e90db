/*
 * Runs a block on a given queue at a fixed interval. A run loop timer calls executeBlocks, which
 * only queues the block, so the work itself does not run in the timer's callback. The mutex guards
 * `timer_`, which start sets and stop takes away.
 */
#include "foundation/TVXScheduler.h"

#include "foundation/TVXDispatch.h"

std::shared_ptr<tvx::RunLoopTimer> TVXScheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                     std::function<void(tvx::RunLoopTimer&)> block,
                                                                     double tolerance) {
  auto timer = tvx::RunLoopTimer::scheduled(interval, repeats, std::move(block));
  timer->setTolerance(tolerance);
  // Written as a negation so that NaN is refused too; the caller gets a timer that is already
  // invalid, not null.
  if (repeats && !(interval > 0)) timer->invalidate();
  return timer;
}

std::shared_ptr<TVXScheduler> TVXScheduler::create(double interval, tvx::DispatchQueueRef queue, tvx::Block block) {
  return std::make_shared<TVXScheduler>(interval, std::move(queue), std::move(block));
}

TVXScheduler::TVXScheduler(double interval, tvx::DispatchQueueRef queue, tvx::Block block)
    : block_(std::move(block)), queue_(std::move(queue)), interval_(interval) {}

TVXScheduler::~TVXScheduler() {
  std::shared_ptr<tvx::RunLoopTimer> timer = std::move(timer_);
  // The block owns the timer and not the scheduler, which is being destroyed.
  if (timer) TVXDispatchAsyncSafeMainQueue([timer] { timer->invalidate(); });
}

void TVXScheduler::start() {
  // An interval of 0 would make a timer that fires without pause: it is refused like a negative one.
  if (!(interval_ > 0) || !queue_ || !block_) return;
  std::lock_guard lock(mutex_);
  if (timer_) return;
  // The timer must not keep its scheduler alive.
  std::weak_ptr<TVXScheduler> weak = tvx::weakFrom(this);
  timer_ = TVXScheduledTimerWithTimeInterval(
      interval_, true,
      [weak](tvx::RunLoopTimer&) {
        if (auto self = weak.lock()) self->executeBlocks();
      },
      interval_ / 10);
}

void TVXScheduler::stop() {
  std::shared_ptr<tvx::RunLoopTimer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(timer_);
    timer_ = nullptr;
  }
  // Invalidated after the lock is released. Blocks already queued still run.
  if (timer) timer->invalidate();
}

void TVXScheduler::executeBlocks() {
  if (queue_ && block_) queue_->async(block_);
}

std::shared_ptr<tvx::RunLoopTimer> TVXScheduler::timer() const {
  std::lock_guard lock(mutex_);
  return timer_;
}
