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
    EXPECT_EQ(queue->operationCount(), static_cast<size_t>(kCount));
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
  EXPECT_EQ(ran.load(), 10);
}

TEST_F(OperationQueueTest, MainOperationQueueRunsOnTheMainThread) {
  auto main = OperationQueue::mainQueue();
  EXPECT_EQ(main, OperationQueue::mainQueue());
  EXPECT_EQ(main->maxConcurrentOperationCount(), 1);
  std::vector<bool> onMain;
  for (int i = 0; i < 3; ++i) main->addOperation([&] { onMain.push_back(isMainThread()); });
  EXPECT_TRUE(onMain.empty());  // nothing runs until the main queue is pumped
  main->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace tvx
