// Dispatch queues: labelled serial and concurrent queues with quality-of-service classes, the
// global queues, the main queue (drained by the main run loop), delays, groups, semaphores
// and once. Every function here may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/foundation/Object.h"

namespace tvx {

// The platform's quality-of-service numbers.
enum class QoS : int {
  Unspecified = 0,
  Background = 9,
  Utility = 17,
  Default = 21,
  UserInitiated = 25,
  UserInteractive = 33,
};

// Nanoseconds on the platform clock's since-boot reading; 0 means "now", ~0 "forever".
using DispatchTime = uint64_t;
constexpr DispatchTime kDispatchTimeNow = 0;
constexpr DispatchTime kDispatchTimeForever = ~uint64_t{0};
// `when` (kDispatchTimeNow = the current time) plus delta, saturating at both ends;
// kDispatchTimeForever stays forever.
DispatchTime dispatchTime(DispatchTime when, int64_t deltaNanoseconds);
// The absolute since-boot nanoseconds a DispatchTime stands for.
uint64_t dispatchTimeDeadline(DispatchTime when);

using Block = std::function<void()>;

// True on the thread that the host designated as main (RunLoop::designateMainThread), also
// inside a sync block of another queue that runs in place on it.
bool isMainThread();
// True once the host designated a main thread.
bool isMainThreadDesignated();

class TVX_EXPORT DispatchQueue : public Object {
 public:
  enum class Type { Serial, Concurrent };

  static std::shared_ptr<DispatchQueue> create(std::string label, Type type = Type::Serial,
                                               QoS qos = QoS::Default);
  static std::shared_ptr<DispatchQueue> main();
  // Global concurrent queues, one per class.
  static std::shared_ptr<DispatchQueue> global(QoS qos = QoS::Default);
  // By the platform's priority identifier: 2 high, 0 default, -2 low, INT16_MIN background.
  static std::shared_ptr<DispatchQueue> globalWithPriority(long identifier);
  // The queue whose block runs on this thread (the main queue on the main thread outside any
  // other block), or nullptr.
  static std::shared_ptr<DispatchQueue> current();

  const std::string& label() const { return label_; }
  Type type() const { return type_; }
  QoS qos() const { return qos_; }
  bool isMain() const { return isMain_; }
  // True when this queue's block is running on the calling thread (also through nested sync).
  bool isCurrent() const;

  void async(Block block);
  // Runs the block on this queue and waits for it (on an idle serial queue, on the calling
  // thread; from the main thread isMainThread() stays true inside, while current() is this
  // queue). Aborts with a message, as it would deadlock, when called from this serial queue or
  // from the main thread (also inside another queue's sync block) onto the main queue.
  void sync(const Block& block);
  // The same for a function with a result: runs it on this queue and gives back what it returned.
  template <class F>
    requires(!std::is_void_v<std::invoke_result_t<F&>>)
  std::invoke_result_t<F&> sync(F&& function) {
    std::optional<std::invoke_result_t<F&>> result;
    sync(Block([&] { result.emplace(function()); }));
    return std::move(*result);
  }
  void after(DispatchTime when, Block block);
  void afterSeconds(double seconds, Block block);

  // Test hook: waits until no block submitted to this concurrent queue is queued or running
  // (blocks they submit included). False after `timeoutSeconds` of real time. REQUIRES: not
  // called from a block of this queue.
  bool waitUntilIdle(double timeoutSeconds = 10.0);

  std::string description() const override { return "<DispatchQueue " + label_ + ">"; }

  struct Impl;
  ~DispatchQueue() override;

 private:
  DispatchQueue(std::string label, Type type, QoS qos, bool isMain);
  static void drainOnWorker(const std::shared_ptr<DispatchQueue>& self);
  std::string label_;
  Type type_;
  QoS qos_;
  bool isMain_;
  std::unique_ptr<Impl> impl_;
};

using DispatchQueueRef = std::shared_ptr<DispatchQueue>;

class TVX_EXPORT DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long value = 0);
  ~DispatchSemaphore();
  DispatchSemaphore(const DispatchSemaphore&) = delete;
  DispatchSemaphore& operator=(const DispatchSemaphore&) = delete;

  void signal();
  // True when acquired, false when `timeout` passed first (mock time aware).
  bool wait(DispatchTime timeout = kDispatchTimeForever);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

class TVX_EXPORT DispatchGroup {
 public:
  DispatchGroup();
  void enter();
  void leave();
  // Runs the block on the queue once the group is empty (at once when it is empty now).
  void notify(const DispatchQueueRef& queue, Block block);
  // True when the group emptied, false when `timeout` passed first.
  bool wait(DispatchTime timeout = kDispatchTimeForever);
  // Submits the block to the queue inside the group.
  void async(const DispatchQueueRef& queue, Block block);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Test hooks over the whole worker pool, for a run-until-idle. Any thread.
// Blocks submitted to the pool (every queue's work but the main queue's) that are queued or
// running now.
size_t dispatchPoolPendingCount();
// Grows whenever a block is submitted to the pool, one finishes, a block is queued on the main
// queue or a clock entry has fired: the same count read before and after a check of the queues
// means nothing moved in between.
uint64_t dispatchActivityCount();
// Internal: counts one activity and wakes a waiting RunLoop::runUntil.
void noteDispatchActivity();
// Internal: work for the pool is expected within `nanoseconds` (the network thread's, while an
// answer that a pool queue delivers is on its way): a pool thread that polls for work now polls
// on until then instead of going to sleep, so that the answer finds it awake. Wakes no thread.
// Any thread.
void dispatchPoolExpectWorkWithin(uint64_t nanoseconds);
// Internal: hands the block to a pool thread that polls for work now, so that the caller wakes
// no thread (a block that wakes another thread: the caller does not pay for that wake). False
// when no thread polls; the block is then dropped unrun. Any thread.
bool dispatchPoolRunOnPollingThread(Block block);

// Internal: the short poll of a thread that ran out of work, before it sleeps. Waking a sleeping
// thread costs tens of microseconds when its core went idle, far more than polling for work
// that follows within a short while. The window adapts: it grows when work came soon after a
// spin gave up, and shrinks when work came much later than the window twice in a row (work
// that comes in bursts with long pauses between keeps it open), so that a thread whose work
// comes seldom stops spinning. Not thread-safe: one thread, or callers under one lock.
class IdleSpin {
 public:
  static constexpr uint64_t kMaximumNanoseconds = 100'000;

  // `maximum`: the longest window, for a thread whose work comes later than the pool's.
  explicit IdleSpin(uint64_t maximum = kMaximumNanoseconds) : maximum_(maximum), window_(maximum) {}

  uint64_t window() const { return window_; }
  // Polls `ready` until it holds (true) or `window` nanoseconds passed (false). Yields the core
  // between polls, so that a thread woken onto it runs. Any thread.
  template <class Ready>
  static bool spinFor(uint64_t window, Ready&& ready) {
    if (ready()) return true;
    if (window == 0) return false;
    uint64_t start = now();
    for (;;) {
      yieldCore();
      if (ready()) return true;
      if (now() - start >= window) return false;
    }
  }
  // Spins for the current window; one that gave up counts for workArrived().
  template <class Ready>
  bool spin(Ready&& ready) {
    if (spinFor(window_, ready)) return true;
    gaveUp();
    return false;
  }
  // A spin gave up now.
  void gaveUp() { gaveUpAt_ = now(); }
  // Work came: after a spin that gave up, how much later decides the next window.
  void workArrived();

 private:
  static uint64_t now();
  static void yieldCore();
  uint64_t maximum_;
  uint64_t window_;
  uint64_t gaveUpAt_ = 0;  // 0: no spin gave up since the last work
  int late_ = 0;           // arrivals in a row that came much later than the window
};

// dispatch_once: the block runs exactly once for the token, other callers wait for it.
using DispatchOnceToken = std::once_flag;
template <class F>
void dispatchOnce(DispatchOnceToken& token, F&& block) {
  std::call_once(token, std::forward<F>(block));
}

}  // namespace tvx
