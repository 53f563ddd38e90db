/*
 * Tests the operation queue through its public calls: the concurrency limit, order and suspension,
 * cancelling, the main queue and operation objects. Suspension, semaphores and a hand-finished
 * operation hold work at a known point, so that counts can be checked before it is let go. Blocks
 * capture locals by reference, which works because each test waits for the queue before those
 * locals go out of scope.
 */
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using OperationQueueTest = testing::PlatformTest;

TEST_F(OperationQueueTest, NeverRunsMoreThanMaxConcurrentOperations) {
  for (long limit : {1L, 3L}) {
    SCOPED_TRACE(limit);
    auto queue = OperationQueue::create("limited");
    queue->setMaxConcurrentOperationCount(limit);
    std::atomic<int> running{0}, peak{0}, done{0};
    DispatchSemaphore started(0), gate(0);
    constexpr int kCount = 12;
    for (int i = 0; i < kCount; ++i) {
      queue->addOperation([&] {
        int now = ++running;
        int p = peak.load();
        // Raises peak to now unless another thread has already stored a higher value. A failed
        // exchange reloads p, so the comparison is made afresh.
        while (now > p && !peak.compare_exchange_weak(p, now)) {
        }
        started.signal();
        gate.wait();
        --running;
        ++done;
      });
    }
    // The first wave fills the limit and holds it.
    for (long i = 0; i < limit; ++i) ASSERT_TRUE(started.wait(dispatchTime(kDispatchTimeNow, 5'000'000'000)));
    EXPECT_EQ(running.load(), limit);
    // No operation can pass the gate yet, so the count is still 12: with limit 3, three running
    // and nine queued.
    EXPECT_EQ(queue->operationCount(), static_cast<size_t>(kCount));
    // Signals once per operation up front, so later waves find the gate already open.
    for (int i = 0; i < kCount; ++i) gate.signal();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), kCount);
    EXPECT_EQ(peak.load(), limit);
    EXPECT_EQ(queue->operationCount(), 0u);
  }
}

TEST_F(OperationQueueTest, SerialQueueKeepsOrderAndSuspensionHoldsWork) {
  auto queue = OperationQueue::create("serial");
  queue->setMaxConcurrentOperationCount(1);
  // Suspending first lets all five pile up, so the count of 5 does not depend on timing.
  queue->setSuspended(true);
  std::mutex m;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    queue->addOperation([&, i] {
      std::lock_guard lock(m);
      order.push_back(i);
    });
  }
  EXPECT_EQ(queue->operationCount(), 5u);
  EXPECT_TRUE(queue->isSuspended());
  queue->setSuspended(false);
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(OperationQueueTest, CancelAllDropsOperationsThatHaveNotStarted) {
  auto queue = OperationQueue::create();
  queue->setSuspended(true);
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) queue->addOperation([&] { ++ran; });
  queue->cancelAllOperations();
  EXPECT_EQ(queue->operationCount(), 0u);
  queue->setSuspended(false);
  queue->addOperation([&] { ran += 10; });
  queue->waitUntilAllOperationsAreFinished();
  // The result would be 14 if the four cancelled blocks had run as well.
  EXPECT_EQ(ran.load(), 10);
}

TEST_F(OperationQueueTest, MainOperationQueueRunsOnTheMainThread) {
  auto main = OperationQueue::mainQueue();
  EXPECT_EQ(main, OperationQueue::mainQueue());
  EXPECT_EQ(main->maxConcurrentOperationCount(), 1);
  // Needs no lock, because the blocks run on the main thread while this test pumps it.
  std::vector<bool> onMain;
  for (int i = 0; i < 3; ++i) main->addOperation([&] { onMain.push_back(isMainThread()); });
  EXPECT_TRUE(onMain.empty());  // nothing runs until the main queue is pumped
  main->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

// An operation whose work ends when another thread says so.
class ManualOperation : public Operation {
 public:
  explicit ManualOperation(bool asynchronous) : asynchronous_(asynchronous) {}
  void start() override { started_ = true; }
  bool isAsynchronous() const override { return asynchronous_; }
  bool isExecuting() const override { return started_ && !finished_; }
  bool isFinished() const override { return finished_; }
  void finish() {
    // Must be set before the announcement: the queue's observer asks isFinished() when told of the
    // change and keeps the slot if the answer is false.
    finished_ = true;
    didChangeValueForKey("isExecuting");
    didChangeValueForKey("isFinished");
  }
  bool started() const { return started_; }

 private:
  bool asynchronous_;
  std::atomic<bool> started_{false}, finished_{false};
};

TEST_F(OperationQueueTest, AsynchronousOperationsHoldTheirSlotUntilFinished) {
  auto queue = OperationQueue::create("objects");
  queue->setMaxConcurrentOperationCount(1);
  auto first = std::make_shared<ManualOperation>(true);
  // Is never told to finish(). The queue frees its slot when start() returns, without asking
  // isFinished().
  auto synchronous = std::make_shared<ManualOperation>(false);
  auto last = std::make_shared<ManualOperation>(true);
  for (const auto& op : {first, synchronous, last}) queue->addOperation(op);
  // Lets the submitted start() calls return before the flags are read. The queue was created with
  // the default QoS, so this is the dispatch queue it uses.
  DispatchQueue::global(QoS::Default)->waitUntilIdle();
  EXPECT_TRUE(first->started());
  EXPECT_FALSE(synchronous->started());  // the first has returned from start but is not finished
  // Frees the slot from this thread, which submits the synchronous operation; its return from
  // start() in turn submits the last one.
  first->finish();
  DispatchQueue::global(QoS::Default)->waitUntilIdle();
  EXPECT_TRUE(synchronous->started());  // done when start returned
  EXPECT_TRUE(last->started());
  EXPECT_EQ(queue->operationCount(), 1u);
  last->finish();
  // The slot was freed by the first call. Freeing it twice would take the unsigned running count
  // below zero.
  last->finish();  // a second announcement changes nothing
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->operationCount(), 0u);
}

}  // namespace
}  // namespace tvx
