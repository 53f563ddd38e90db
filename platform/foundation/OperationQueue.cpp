/*
 * Holds added operations in a first-in, first-out list and hands them to a dispatch queue as the
 * limit and the suspended flag allow. Adding, resuming, changing the limit and finishing an
 * operation all lead to State::startReady, which moves entries from pending to running and passes
 * them to submit(). When an operation is done, finished() frees its slot, starts successors and
 * wakes waiters once nothing is left. The list, the count and the flags are guarded by State's
 * mutex, which is released before work is submitted.
 */
#include "platform/foundation/OperationQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace tvx {

namespace {
// One queued unit: a block, or an operation object.
struct QueuedOperation {
  Block block;
  std::shared_ptr<Operation> operation;
};
}  // namespace

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
  DispatchQueueRef target;
  mutable std::mutex mutex;
  std::condition_variable idle;
  std::deque<QueuedOperation> pending;
  size_t running = 0;
  long maxConcurrent = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;

  // REQUIRES: mutex held. Starts what the limit allows, in the order they were added. One
  // operation at a time (an observer's block, most often) needs no list of its own.
  void startReady(std::unique_lock<std::mutex>& lock) {
    auto ready = [this] {
      return !suspended && !pending.empty() && (maxConcurrent < 0 || running < static_cast<size_t>(maxConcurrent));
    };
    if (!ready()) return;
    auto take = [this] {
      // Takes the slot while the mutex is still held, so a thread that enters startReady during
      // the unlocked submits below cannot exceed the limit.
      ++running;
      QueuedOperation queued = std::move(pending.front());
      pending.pop_front();
      return queued;
    };
    QueuedOperation first = take();
    std::vector<QueuedOperation> more;
    while (ready()) more.push_back(take());
    lock.unlock();
    submit(std::move(first));
    for (auto& queued : more) submit(std::move(queued));
    lock.lock();
  }

  void submit(QueuedOperation queued) {
    // The closure shares ownership of State, so submitted work can finish, and start what is still
    // pending, after the OperationQueue object is gone.
    target->async([self = shared_from_this(), queued = std::move(queued)]() mutable {
      if (queued.operation) {
        self->run(std::move(queued.operation));
        return;
      }
      queued.block();
      // Destroys the block's captures before the slot is freed; a waiter may return right after
      // finished() and tear down what they refer to.
      queued.block = nullptr;
      self->finished();
    });
  }

  void run(std::shared_ptr<Operation> operation) {
    if (!operation->isAsynchronous()) {
      operation->start();
      finished();
      return;
    }
    // Done at the first "isFinished" change that leaves the operation finished.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto observer = std::make_shared<std::atomic<Object::ValueObserverId>>(0);
    std::weak_ptr<Operation> weakOperation = operation;
    auto finishOnce = [self = shared_from_this(), done, observer, weakOperation] {
      // The observer and the check after start() can both get here, even on two threads. The
      // exchange lets one through, so running drops once per operation.
      if (done->exchange(true)) return;
      if (auto op = weakOperation.lock()) op->removeValueObserver(observer->load());
      self->finished();
    };
    // Registered before start() so that a finish announced from within start() is seen. The
    // closure holds the operation weakly, since the operation keeps the observer and a strong
    // pointer would form a cycle.
    observer->store(operation->addValueObserver("isFinished", [weakOperation, finishOnce] {
      auto op = weakOperation.lock();
      if (op && op->isFinished()) finishOnce();
    }));
    operation->start();
    if (operation->isFinished()) finishOnce();
  }

  void finished() {
    std::unique_lock lock(mutex);
    --running;
    // May refill the slot just freed: with limit 1 and two pending, running goes 1, 0, 1 and the
    // queue is not idle. Idleness is therefore tested afterwards, under the lock again.
    startReady(lock);
    if (running == 0 && pending.empty()) {
      idle.notify_all();
      if (target->isMain()) RunLoop::main().wakeUp();
    }
  }

  bool isIdle() const {
    std::lock_guard lock(mutex);
    return running == 0 && pending.empty();
  }
};

OperationQueue::OperationQueue(std::string name, QoS qos, bool isMain)
    : name_(std::move(name)), isMain_(isMain), state_(std::make_shared<State>()) {
  state_->target = isMain ? DispatchQueue::main() : DispatchQueue::global(qos);
  if (isMain) state_->maxConcurrent = 1;
}

OperationQueue::~OperationQueue() = default;

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name, QoS qos) {
  return std::shared_ptr<OperationQueue>(new OperationQueue(std::move(name), qos, false));
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
  static auto queue = std::shared_ptr<OperationQueue>(new OperationQueue("NSOperationQueue Main Queue", QoS::UserInteractive, true));
  return queue;
}

long OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(long count) {
  if (isMain_) return;
  std::unique_lock lock(state_->mutex);
  // Keeps -1, turns 0 or -5 into 1 and leaves 4 as it is. A lower limit stops no running
  // operation; new ones wait until running falls below it.
  state_->maxConcurrent = count == -1 ? -1 : (count < 1 ? 1 : count);
  state_->startReady(lock);
}

bool OperationQueue::isSuspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
  std::unique_lock lock(state_->mutex);
  state_->suspended = suspended;
  state_->startReady(lock);
}

void OperationQueue::addOperation(Block block) {
  if (!block) return;
  std::unique_lock lock(state_->mutex);
  state_->pending.push_back({std::move(block), nullptr});
  state_->startReady(lock);
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  std::unique_lock lock(state_->mutex);
  state_->pending.push_back({nullptr, std::move(operation)});
  state_->startReady(lock);
}

void OperationQueue::cancelAllOperations() {
  // Declared outside the locked scope so that the dropped blocks are destroyed after unlocking; a
  // captured object's destructor may call back into this queue.
  std::deque<QueuedOperation> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->pending);
    if (state_->running == 0) state_->idle.notify_all();
  }
  if (isMain_) RunLoop::main().wakeUp();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  // Blocking here would stall the very thread that has to run the operations, so the run loop is
  // pumped until State is idle.
  if (isMain_ && isMainThread()) {
    auto state = state_;
    while (!state->isIdle()) RunLoop::main().runUntil([state] { return state->isIdle(); }, 3600);
    return;
  }
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->running == 0 && state_->pending.empty(); });
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->running;
}

}  // namespace tvx
