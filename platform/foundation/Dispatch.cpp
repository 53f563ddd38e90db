#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <sched.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace tvx {
namespace {

thread_local bool tlsPoolThread = false;

// Threads that run queue work. A task never waits for a free thread: when more tasks wait
// than idle threads, a thread is added (up to a generous cap), so blocking inside a block
// cannot starve the pool. Idle threads end after a while.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* pool = new WorkerPool();  // lives for the process
    return *pool;
  }

  // Queues the task only when a polling thread is left to take it.
  bool submitToPolling(Block& task) {
    std::unique_lock lock(mutex_);
    if (tasks_.size() >= static_cast<size_t>(spinning_)) return false;
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_release);
    lock.unlock();
    noteDispatchActivity();
    return true;
  }

  void submit(Block task) {
    noteDispatchActivity();
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    queued_.store(tasks_.size(), std::memory_order_release);
    spin_.workArrived();
    if (tasks_.size() <= static_cast<size_t>(spinning_)) return;  // a spinning thread takes it
    const bool grow = tasks_.size() > static_cast<size_t>(idle_ + spinning_) && threads_ < kMaxThreads;
    if (grow) ++threads_;
    auto sleeper = takeSleeper();
    lock.unlock();
    // After the unlock, so that the woken thread does not run into the held lock, and no thread
    // waits for the lock while a thread is made.
    if (grow) std::thread([this] { work(); }).detach();
    if (sleeper) sleeper->wake.notify_one();
  }

 private:
  static constexpr int kMaxThreads = 512;
  // How long a poll for expected work runs before it looks at the expectation again.
  static constexpr uint64_t kExpectedWorkSlice = 10'000;
  // How long a thread woken to poll polls, and how long any poll goes on while a main-thread
  // block runs.
  static constexpr uint64_t kPrimedWindow = IdleSpin::kMaximumNanoseconds;
  static constexpr uint64_t kMainBlockPollLimit = 500'000;

  static uint64_t steadyNanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  }

  void work() {
    tlsPoolThread = true;
    auto self = std::make_shared<Sleeper>();
    std::unique_lock lock(mutex_);
    bool primed = false;  // woken to poll
    for (;;) {
      // The thread that ran out of work last polls for the next task before it sleeps; one that
      // polled before it stops, so that the window starts at the pool's last task.
      if (tasks_.empty()) {
        uint64_t turn = spinTurn_.fetch_add(1, std::memory_order_acq_rel) + 1;
        uint64_t window = primed ? std::max(spin_.window(), kPrimedWindow) : spin_.window();
        ++spinning_;
        lock.unlock();
        auto ready = [&] {
          return spinTurn_.load(std::memory_order_acquire) != turn || queued_.load(std::memory_order_acquire) > 0;
        };
        const uint64_t start = steadyNanoseconds();
        bool stopped = IdleSpin::spinFor(window, ready);
        // Work that is on its way keeps the poll going past the window, as does a main-thread
        // block that runs now (up to a limit): main's blocks hand work to the pool.
        auto onItsWay = [&] {
          const uint64_t now = steadyNanoseconds();
          return now < expectedUntil_.load(std::memory_order_acquire) ||
                 (mainBlocksRunning_.load(std::memory_order_acquire) > 0 && now - start < kMainBlockPollLimit);
        };
        while (!stopped && onItsWay()) {
          stopped = IdleSpin::spinFor(kExpectedWorkSlice, ready);
        }
        lock.lock();
        --spinning_;
        if (!stopped && tasks_.empty() && !primed) spin_.gaveUp();
        primed = false;
      }
      while (tasks_.empty()) {
        ++idle_;
        self->woken = false;
        sleepers_.push_back(self);
        bool woke = self->wake.wait_for(lock, std::chrono::seconds(10), [&] { return self->woken; });
        --idle_;
        if (!woke) {
          std::erase(sleepers_, self);
          if (tasks_.empty() && !pollWanted_) {
            --threads_;
            return;
          }
        }
        if (pollWanted_) {
          // Woken to poll (prime()): the count it held passes to the poll, or to the task.
          pollWanted_ = false;
          --spinning_;
          if (tasks_.empty()) {
            primed = true;
            break;
          }
        }
      }
      if (primed) continue;
      Block task = std::move(tasks_.front());
      tasks_.pop_front();
      queued_.store(tasks_.size(), std::memory_order_release);
      ++running_;
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      --running_;
      // After the count dropped, so that a waiter woken here sees the pool as it is now. Waking
      // that waiter takes a while: meanwhile the thread counts as polling, since it looks at the
      // tasks next, so that a task submitted now (often by the woken thread) wakes no sleeper.
      ++spinning_;
      lock.unlock();
      noteDispatchActivity();
      lock.lock();
      --spinning_;
    }
  }

 public:
  // Wakes a sleeping thread to poll, unless a thread polls or works now or none sleeps.
  void prime() {
    std::unique_lock lock(mutex_);
    if (spinning_ > 0 || running_ > 0 || !tasks_.empty() || sleepers_.empty() || pollWanted_) return;
    pollWanted_ = true;
    ++spinning_;  // the woken thread's, until it wakes
    auto sleeper = takeSleeper();
    lock.unlock();
    if (sleeper) sleeper->wake.notify_one();
  }

  // Nested blocks (a run loop run inside a block) count each.
  void noteMainBlock(bool running) { mainBlocksRunning_.fetch_add(running ? 1 : -1, std::memory_order_acq_rel); }

  void expectWorkWithin(uint64_t nanoseconds) {
    uint64_t until = steadyNanoseconds() + nanoseconds;
    uint64_t seen = expectedUntil_.load(std::memory_order_relaxed);
    while (seen < until && !expectedUntil_.compare_exchange_weak(seen, until, std::memory_order_release)) {
    }
  }

  size_t pendingCount() {
    std::lock_guard lock(mutex_);
    return tasks_.size() + static_cast<size_t>(running_);
  }

 private:
  // An idle thread's wait. Shared with a waker that notifies it after the pool's lock is
  // released, by when the thread may have moved on.
  struct Sleeper {
    std::condition_variable wake;
    bool woken = false;  // under mutex_
  };
  // Under mutex_: the thread that went to sleep last, marked woken, for a notify after the
  // unlock. The latest sleeper's cache and core are the warmest, and the threads that sleep
  // longest end.
  std::shared_ptr<Sleeper> takeSleeper() {
    if (sleepers_.empty()) return nullptr;
    auto sleeper = std::move(sleepers_.back());
    sleepers_.pop_back();
    sleeper->woken = true;
    return sleeper;
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<Sleeper>> sleepers_;  // idle threads, the latest to sleep last
  std::deque<Block> tasks_;
  int threads_ = 0;
  int idle_ = 0;
  // Threads that look at the tasks before they sleep: the polling one (for a moment two while
  // the older one stops) and those telling waiters that a task finished.
  int spinning_ = 0;
  int running_ = 0;
  std::atomic<size_t> queued_{0};  // tasks_.size(), for the spinning thread
  std::atomic<uint64_t> spinTurn_{0};
  std::atomic<uint64_t> expectedUntil_{0};  // steady-clock nanoseconds: work expected until then
  std::atomic<int> mainBlocksRunning_{0};
  bool pollWanted_ = false;  // a sleeper is woken to poll (prime())
  IdleSpin spin_;  // under mutex_: the pool's window, adapted to when its tasks come
};

std::atomic<uint64_t> gActivity{0};

// The queues whose blocks run on this thread, innermost last. Trivially destructible, so that
// work done while the thread (or the process) exits, after thread-local destructors ran, still
// finds it. Nesting deeper than the capacity is counted but not recorded.
struct QueueStack {
  static constexpr size_t kCapacity = 256;
  const DispatchQueue* items[kCapacity];
  size_t depth;

  bool empty() const { return depth == 0; }
  size_t recorded() const { return depth < kCapacity ? depth : kCapacity; }
  const DispatchQueue* back() const { return items[recorded() - 1]; }
  bool contains(const DispatchQueue* q) const {
    for (size_t i = 0; i < recorded(); ++i)
      if (items[i] == q) return true;
    return false;
  }
};
static_assert(std::is_trivially_destructible_v<QueueStack>);
thread_local QueueStack tlsQueueStack{};

struct QueueScope {
  explicit QueueScope(const DispatchQueue* q) {
    if (tlsQueueStack.depth < QueueStack::kCapacity) tlsQueueStack.items[tlsQueueStack.depth] = q;
    ++tlsQueueStack.depth;
  }
  ~QueueScope() { --tlsQueueStack.depth; }
};

std::atomic<std::thread::id> gMainThreadId{};

}  // namespace

void noteDispatchActivity() {
  gActivity.fetch_add(1, std::memory_order_seq_cst);
  RunLoop::main().wakeUpWaiters();
}

uint64_t dispatchActivityCount() { return gActivity.load(std::memory_order_seq_cst); }

size_t dispatchPoolPendingCount() { return WorkerPool::shared().pendingCount(); }

void dispatchPoolExpectWorkWithin(uint64_t nanoseconds) { WorkerPool::shared().expectWorkWithin(nanoseconds); }

bool dispatchPoolRunOnPollingThread(Block block) { return WorkerPool::shared().submitToPolling(block); }

// Called by RunLoop: a thread other than main that hands the main thread a block makes sure a
// pool thread polls while the block runs (its blocks hand work to the pool): that thread pays
// for the wake, not the main thread.
void dispatchPoolPrimeForMainBlock() {
  if (!tlsPoolThread) WorkerPool::shared().prime();  // a pool thread polls once its task ends
}
void dispatchPoolNoteMainBlock(bool running) { WorkerPool::shared().noteMainBlock(running); }

// Called by RunLoop::designateMainThread.
void setMainThreadToCurrent() { gMainThreadId.store(std::this_thread::get_id()); }

// Asked of the thread: also true inside a sync block that runs in place on the main thread.
bool isMainThread() { return gMainThreadId.load() == std::this_thread::get_id(); }

bool isMainThreadDesignated() { return gMainThreadId.load() != std::thread::id(); }

uint64_t IdleSpin::now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Gives the core to any thread that waits for it, such as one that this thread just woke.
void IdleSpin::yieldCore() { sched_yield(); }

void IdleSpin::workArrived() {
  if (gaveUpAt_ == 0) {
    late_ = 0;  // it came while the thread polled or worked
    return;
  }
  constexpr uint64_t kSmallest = 10'000;  // below it the window closes
  uint64_t later = now() - gaveUpAt_;
  gaveUpAt_ = 0;
  if (later + window_ <= maximum_) {
    // A longer spin would have caught this work.
    window_ = window_ == 0 ? kSmallest : std::min(maximum_, window_ * 2);
    late_ = 0;
  } else if (later > maximum_ && ++late_ >= 2) {
    late_ = 0;
    window_ /= 2;
    if (window_ < kSmallest) window_ = 0;
  }
}

DispatchTime dispatchTime(DispatchTime when, int64_t delta) {
  if (when == kDispatchTimeForever) return kDispatchTimeForever;
  uint64_t base = when == kDispatchTimeNow ? Clock::shared().nanosecondsSinceBoot() : when;
  if (delta >= 0) {
    uint64_t d = static_cast<uint64_t>(delta);
    if (base > kDispatchTimeForever - 1 - d) return kDispatchTimeForever - 1;
    return base + d;
  }
  uint64_t d = delta == std::numeric_limits<int64_t>::min() ? uint64_t{1} << 63 : static_cast<uint64_t>(-delta);
  return base > d ? base - d : 1;  // 1: the earliest real time (0 means "now")
}

uint64_t dispatchTimeDeadline(DispatchTime when) {
  if (when == kDispatchTimeNow) return Clock::shared().nanosecondsSinceBoot();
  return when;
}

struct DispatchQueue::Impl {
  std::mutex mutex;
  std::deque<Block> tasks;
  bool draining = false;
  // Blocks of a concurrent queue that are queued or running, for waitUntilIdle().
  size_t pending = 0;
  std::condition_variable idle;
};

DispatchQueue::DispatchQueue(std::string label, Type type, QoS qos, bool isMain)
    : label_(std::move(label)), type_(type), qos_(qos), isMain_(isMain), impl_(std::make_unique<Impl>()) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label, Type type, QoS qos) {
  return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(label), type, qos, false));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  static auto* q = new std::shared_ptr<DispatchQueue>(
      new DispatchQueue("com.apple.main-thread", Type::Serial, QoS::UserInteractive, true));
  return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QoS qos) {
  static auto* queues = [] {
    auto* m = new std::map<QoS, std::shared_ptr<DispatchQueue>>();
    for (auto [q, name] : {std::pair{QoS::Background, "background"}, {QoS::Utility, "utility"},
                           {QoS::Default, "default"}, {QoS::UserInitiated, "user-initiated"},
                           {QoS::UserInteractive, "user-interactive"}}) {
      (*m)[q] = std::shared_ptr<DispatchQueue>(
          new DispatchQueue(std::string("com.apple.root.") + name + "-qos", Type::Concurrent, q, false));
    }
    return m;
  }();
  if (qos == QoS::Unspecified) qos = QoS::Default;
  auto it = queues->find(qos);
  return it != queues->end() ? it->second : queues->at(QoS::Default);
}

std::shared_ptr<DispatchQueue> DispatchQueue::globalWithPriority(long identifier) {
  if (identifier >= 2) return global(QoS::UserInitiated);
  if (identifier == -2) return global(QoS::Utility);
  if (identifier < -2) return global(QoS::Background);
  return global(QoS::Default);
}

std::shared_ptr<DispatchQueue> DispatchQueue::current() {
  if (!tlsQueueStack.empty()) {
    auto* q = const_cast<DispatchQueue*>(tlsQueueStack.back());
    return std::static_pointer_cast<DispatchQueue>(q->shared_from_this());
  }
  if (isMainThread()) return main();
  return nullptr;
}

bool DispatchQueue::isCurrent() const {
  if (tlsQueueStack.contains(this)) return true;
  return isMain_ && isMainThread() && tlsQueueStack.empty();
}

void DispatchQueue::async(Block block) {
  if (!block) return;
  auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
  if (isMain_) {
    RunLoop::main().enqueue([self, block = std::move(block)] {
      QueueScope scope(self.get());
      block();
    });
    return;
  }
  if (type_ == Type::Concurrent) {
    {
      std::lock_guard guard(impl_->mutex);
      ++impl_->pending;
    }
    WorkerPool::shared().submit([self, block = std::move(block)]() mutable {
      {
        QueueScope scope(self.get());
        block();
        block = nullptr;
      }
      std::lock_guard guard(self->impl_->mutex);
      if (--self->impl_->pending == 0) self->impl_->idle.notify_all();
    });
    return;
  }
  std::unique_lock lock(impl_->mutex);
  impl_->tasks.push_back(std::move(block));
  if (impl_->draining) return;
  impl_->draining = true;
  lock.unlock();
  drainOnWorker(self);
}

// REQUIRES: the queue is marked draining by the caller, which hands that mark to the worker.
void DispatchQueue::drainOnWorker(const std::shared_ptr<DispatchQueue>& self) {
  WorkerPool::shared().submit([self] {
    QueueScope scope(self.get());
    for (;;) {
      Block task;
      {
        std::lock_guard guard(self->impl_->mutex);
        if (self->impl_->tasks.empty()) {
          self->impl_->draining = false;
          return;
        }
        task = std::move(self->impl_->tasks.front());
        self->impl_->tasks.pop_front();
      }
      task();
    }
  });
}

bool DispatchQueue::waitUntilIdle(double timeoutSeconds) {
  std::unique_lock lock(impl_->mutex);
  return impl_->idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                              [this] { return impl_->pending == 0; });
}

void DispatchQueue::sync(const Block& block) {
  if (!block) return;
  if (type_ == Type::Concurrent && !isMain_) {
    QueueScope scope(this);
    block();
    return;
  }
  if (isCurrent() || (isMain_ && isMainThread())) {
    std::fprintf(stderr, "dispatch: sync onto %s from itself would deadlock\n", label_.c_str());
    std::abort();
  }
  if (!isMain_) {
    // An idle serial queue runs the block on the calling thread: the caller holds the queue's
    // draining mark meanwhile, so nothing else runs on it.
    std::unique_lock lock(impl_->mutex);
    if (!impl_->draining && impl_->tasks.empty()) {
      impl_->draining = true;
      lock.unlock();
      struct Release {
        DispatchQueue* queue;
        ~Release() {
          std::unique_lock relock(queue->impl_->mutex);
          if (queue->impl_->tasks.empty()) {
            queue->impl_->draining = false;
            return;
          }
          relock.unlock();
          drainOnWorker(std::static_pointer_cast<DispatchQueue>(queue->shared_from_this()));
        }
      } release{this};
      QueueScope scope(this);
      block();
      return;
    }
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  async([&] {
    block();
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

void DispatchQueue::after(DispatchTime when, Block block) {
  if (!block) return;
  auto self = std::static_pointer_cast<DispatchQueue>(shared_from_this());
  Clock::shared().schedule(dispatchTimeDeadline(when),
                           [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

void DispatchQueue::afterSeconds(double seconds, Block block) {
  int64_t delta = 0;
  if (seconds > 0) delta = seconds >= 9.2e9 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(seconds * 1e9);
  after(dispatchTime(kDispatchTimeNow, delta), std::move(block));
}

// Semaphores and groups wait on a condition variable; a time-out is a clock entry that wakes
// the waiter, so waits honour mock time.
namespace {
struct Waitable {
  std::mutex mutex;
  std::condition_variable cv;

  template <class Ready>
  bool waitUntil(std::unique_lock<std::mutex>& lock, DispatchTime timeout, Ready ready,
                 const std::shared_ptr<Waitable>& keepAlive) {
    if (ready()) return true;
    if (timeout == kDispatchTimeNow) return false;
    if (timeout == kDispatchTimeForever) {
      cv.wait(lock, ready);
      return true;
    }
    auto expired = std::make_shared<bool>(false);
    lock.unlock();
    auto entry = Clock::shared().schedule(dispatchTimeDeadline(timeout), [keepAlive, expired] {
      std::lock_guard g(keepAlive->mutex);
      *expired = true;
      keepAlive->cv.notify_all();
    });
    lock.lock();
    cv.wait(lock, [&] { return ready() || *expired; });
    bool ok = ready();
    lock.unlock();
    Clock::shared().cancel(entry);
    lock.lock();
    return ok;
  }
};
}  // namespace

struct DispatchSemaphore::Impl : Waitable {
  long value = 0;
};

DispatchSemaphore::DispatchSemaphore(long value) : impl_(std::make_shared<Impl>()) { impl_->value = value; }
DispatchSemaphore::~DispatchSemaphore() = default;

void DispatchSemaphore::signal() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->value;
  impl_->cv.notify_one();
}

bool DispatchSemaphore::wait(DispatchTime timeout) {
  std::unique_lock lock(impl_->mutex);
  auto impl = impl_;
  bool ok = impl_->waitUntil(lock, timeout, [impl] { return impl->value > 0; }, impl_);
  if (ok) --impl_->value;
  return ok;
}

struct DispatchGroup::Impl : Waitable {
  long count = 0;
  std::vector<std::pair<DispatchQueueRef, Block>> notifications;
};

DispatchGroup::DispatchGroup() : impl_(std::make_shared<Impl>()) {}

void DispatchGroup::enter() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->count;
}

void DispatchGroup::leave() {
  std::vector<std::pair<DispatchQueueRef, Block>> ready;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->count <= 0) {
      std::fprintf(stderr, "dispatch: unbalanced DispatchGroup::leave ignored\n");
      return;
    }
    if (--impl_->count > 0) return;
    ready.swap(impl_->notifications);
    impl_->cv.notify_all();
  }
  for (auto& [queue, block] : ready) queue->async(std::move(block));
}

void DispatchGroup::notify(const DispatchQueueRef& queue, Block block) {
  if (!queue || !block) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->count > 0) {
      impl_->notifications.emplace_back(queue, std::move(block));
      return;
    }
  }
  queue->async(std::move(block));
}

bool DispatchGroup::wait(DispatchTime timeout) {
  std::unique_lock lock(impl_->mutex);
  auto impl = impl_;
  return impl_->waitUntil(lock, timeout, [impl] { return impl->count == 0; }, impl_);
}

void DispatchGroup::async(const DispatchQueueRef& queue, Block block) {
  if (!queue || !block) return;
  enter();
  auto impl = impl_;
  DispatchGroup self = *this;
  queue->async([self, block = std::move(block)]() mutable {
    block();
    self.leave();
  });
}

}  // namespace tvx
