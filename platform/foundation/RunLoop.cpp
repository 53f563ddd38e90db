#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"

namespace tvx {

void setMainThreadToCurrent();  // Dispatch.cpp
void dispatchPoolPrimeForMainBlock();
void dispatchPoolNoteMainBlock(bool running);

struct RunLoop::Impl {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Block> tasks;
  bool stopRequested = false;
  uint64_t wakeups = 0;
  // runUntil() calls waiting now; work finishing elsewhere wakes them only then.
  std::atomic<int> waiters{0};
  // Written only by the main thread (relaxed adds), read from any.
  std::array<std::atomic<uint64_t>, TaskDurationHistogram::kBucketCount> durations{};
  std::atomic<uint64_t> longest{0};
  std::atomic<uint64_t> totalNanoseconds{0};

  // Pops one block, waiting until `deadline` at most. Empty when none arrived.
  Block next(std::chrono::steady_clock::time_point deadline, bool stopOnWake, uint64_t& seenWakeups) {
    std::unique_lock lock(mutex);
    cv.wait_until(lock, deadline, [&] {
      return !tasks.empty() || stopRequested || (stopOnWake && wakeups != seenWakeups);
    });
    seenWakeups = wakeups;
    if (tasks.empty()) return nullptr;
    Block b = std::move(tasks.front());
    tasks.pop_front();
    return b;
  }
};

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop();  // lives for the process
  return *loop;
}

namespace {
const bool kDurationsResetRegistered =
    registerResetHook("platform.run-loop-task-durations", [] { RunLoop::main().resetTaskDurations(); });
}  // namespace

uint64_t TaskDurationHistogram::total() const {
  uint64_t sum = 0;
  for (uint64_t c : counts) sum += c;
  return sum;
}

uint64_t TaskDurationHistogram::quantileUpperBoundNanoseconds(double q) const {
  uint64_t all = total();
  if (all == 0) return 0;
  // The rank of the quantile block, 1-based: at least the first, at most the last.
  double clamped = std::clamp(q, 0.0, 1.0);
  auto rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(clamped * static_cast<double>(all))));
  uint64_t seen = 0;
  for (size_t i = 0; i < kBucketCount; ++i) {
    seen += counts[i];
    if (seen >= rank) return i + 1 >= 64 ? UINT64_MAX : (uint64_t{1} << (i + 1));
  }
  return UINT64_MAX;
}

void RunLoop::runTimed(Block& block) {
  auto start = std::chrono::steady_clock::now();
  dispatchPoolNoteMainBlock(true);
  block();
  dispatchPoolNoteMainBlock(false);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  auto value = static_cast<uint64_t>(std::max<int64_t>(nanoseconds, 1));
  size_t bucket = static_cast<size_t>(std::bit_width(value) - 1);
  impl_->durations[bucket].fetch_add(1, std::memory_order_relaxed);
  impl_->totalNanoseconds.fetch_add(value, std::memory_order_relaxed);
  // Only the main thread raises it; a reset in between only loses this block's figure.
  if (value > impl_->longest.load(std::memory_order_relaxed)) impl_->longest.store(value, std::memory_order_relaxed);
}

TaskDurationHistogram RunLoop::taskDurations() const {
  TaskDurationHistogram histogram;
  for (size_t i = 0; i < TaskDurationHistogram::kBucketCount; ++i)
    histogram.counts[i] = impl_->durations[i].load(std::memory_order_relaxed);
  histogram.longestNanoseconds = impl_->longest.load(std::memory_order_relaxed);
  histogram.totalNanoseconds = impl_->totalNanoseconds.load(std::memory_order_relaxed);
  return histogram;
}

void RunLoop::resetTaskDurations() {
  for (auto& count : impl_->durations) count.store(0, std::memory_order_relaxed);
  impl_->longest.store(0, std::memory_order_relaxed);
  impl_->totalNanoseconds.store(0, std::memory_order_relaxed);
}

RunLoop::RunLoop() : impl_(new Impl) {}

void RunLoop::designateMainThread() { setMainThreadToCurrent(); }

void RunLoop::enqueue(Block block) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(std::move(block));
  }
  // After the unlock (here and below), so that the woken main thread does not run into the
  // held lock.
  impl_->cv.notify_all();
  noteDispatchActivity();
  if (!isMainThread()) dispatchPoolPrimeForMainBlock();
}

void RunLoop::wakeUpWaiters() {
  if (impl_->waiters.load(std::memory_order_seq_cst) > 0) wakeUp();
}

size_t RunLoop::pendingCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tasks.size();
}

void RunLoop::stop() {
  std::lock_guard lock(impl_->mutex);
  impl_->stopRequested = true;
  impl_->cv.notify_all();
}

void RunLoop::wakeUp() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->wakeups;
  }
  impl_->cv.notify_all();
}

void RunLoop::run() {
  TVX_CHECK_MAIN_THREAD();
  static bool ranBefore = false;  // main thread
  if (!ranBefore) {
    ranBefore = true;
    NotificationCenter::defaultCenter()->post(kMainRunLoopWillRunNotification);
  }
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopRequested = false;
  }
  uint64_t seen = 0;
  for (;;) {
    Block b = impl_->next(std::chrono::steady_clock::now() + std::chrono::hours(24), false, seen);
    if (b) runTimed(b);
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopRequested) {
      impl_->stopRequested = false;
      return;
    }
  }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
  TVX_CHECK_MAIN_THREAD();
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds * 1e6));
  // Counted as a waiter before the first look at the predicate, so that no wake-up is lost.
  impl_->waiters.fetch_add(1, std::memory_order_seq_cst);
  struct Waiter {
    Impl* impl;
    ~Waiter() { impl->waiters.fetch_sub(1, std::memory_order_seq_cst); }
  } waiter{impl_};
  uint64_t seen = 0;
  {
    std::lock_guard lock(impl_->mutex);
    seen = impl_->wakeups;
  }
  for (;;) {
    if (predicate && predicate()) return true;
    if (clock::now() >= deadline) return predicate ? predicate() : false;
    // Sleeps until a main-queue block arrives, work finishes on the pool or the clock, or
    // wakeUp() is called: what the predicate depends on changes only with one of those.
    Block b = impl_->next(deadline, true, seen);
    if (b) runTimed(b);
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopRequested) {
      impl_->stopRequested = false;
      return predicate ? predicate() : false;
    }
  }
}

void RunLoop::runFor(double seconds) { runUntil(nullptr, seconds); }

size_t RunLoop::drain() {
  TVX_CHECK_MAIN_THREAD();
  size_t count = 0;
  // Under mock time, clock entries already due (a zero delay) fire here: time need not move for
  // them. Their fire hands work on, often to this queue.
  const bool fireDue = Clock::shared().isMockTime() && isMainThread();
  for (;;) {
    if (fireDue) Clock::shared().fireDueEntries();
    Block b;
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->tasks.empty()) return count;
      b = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    runTimed(b);
    ++count;
  }
}

// Timers -------------------------------------------------------------------------------------

struct RunLoopTimer::State {
  std::mutex mutex;
  bool valid = true;
  std::function<void(RunLoopTimer&)> block;
  Clock::EntryId entry = 0;
  uint64_t deadline = 0;
  double tolerance = 0;
};

std::shared_ptr<RunLoopTimer> RunLoopTimer::scheduled(double interval, bool repeats,
                                                      std::function<void(RunLoopTimer&)> block) {
  auto timer = std::shared_ptr<RunLoopTimer>(new RunLoopTimer(interval, repeats, std::move(block)));
  uint64_t now = Clock::shared().nanosecondsSinceBoot();
  timer->arm(now + static_cast<uint64_t>(timer->interval_ * 1e9));
  return timer;
}

RunLoopTimer::RunLoopTimer(double interval, bool repeats, std::function<void(RunLoopTimer&)> block)
    : interval_(interval > 0.0001 ? std::min(interval, 1e9) : 0.0001), repeats_(repeats),
      state_(std::make_shared<State>()) {
  state_->block = std::move(block);
}

RunLoopTimer::~RunLoopTimer() { invalidate(); }

void RunLoopTimer::arm(uint64_t deadline) {
  // The scheduled entry keeps the timer alive, as a run loop keeps its timers, until it fires
  // for the last time or the timer is invalidated.
  auto self = std::static_pointer_cast<RunLoopTimer>(shared_from_this());
  std::lock_guard lock(state_->mutex);
  if (!state_->valid) return;
  state_->deadline = deadline;
  state_->entry = Clock::shared().schedule(deadline, [self, deadline] {
    DispatchQueue::main()->async([self] {
      std::function<void(RunLoopTimer&)> block;
      {
        std::lock_guard lock(self->state_->mutex);
        if (!self->state_->valid) return;
        block = self->state_->block;
      }
      if (block) block(*self);
      if (!self->repeats_) self->invalidate();
    });
    if (self->repeats_) {
      uint64_t next = deadline + static_cast<uint64_t>(self->interval_ * 1e9);
      uint64_t now = Clock::shared().nanosecondsSinceBoot();
      if (next < now) next = now + static_cast<uint64_t>(self->interval_ * 1e9);  // coalesce missed fires
      self->arm(next);
    }
  });
}

void RunLoopTimer::invalidate() {
  Clock::EntryId entry;
  std::function<void(RunLoopTimer&)> released;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->valid) return;
    state_->valid = false;
    entry = state_->entry;
    released = std::move(state_->block);
  }
  Clock::shared().cancel(entry);
}

bool RunLoopTimer::isValid() const {
  std::lock_guard lock(state_->mutex);
  return state_->valid;
}

void RunLoopTimer::setTolerance(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->tolerance = seconds > 0 ? seconds : 0;
}

double RunLoopTimer::tolerance() const {
  std::lock_guard lock(state_->mutex);
  return state_->tolerance;
}

double RunLoopTimer::fireTime() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<double>(state_->deadline) / 1e9;
}

}  // namespace tvx
