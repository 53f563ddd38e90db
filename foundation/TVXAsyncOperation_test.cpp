/*
 * Checks the operation alone and then inside a queue. In both tests the task only stores its done
 * block, so the test decides when the work ends.
 */
#include "foundation/TVXAsyncOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "testing/PlatformTest.h"

namespace {


class TVXAsyncOperationTest : public tvx::testing::PlatformTest {};

TEST_F(TVXAsyncOperationTest, FlagsChangeWithNotificationsAroundRealChangesOnly) {
  tvx::Block done;
  int runs = 0;
  auto op = TVXAsyncOperation::create([&](tvx::Block d) {
    ++runs;
    done = std::move(d);
  });
  std::vector<std::string> changes;
  for (std::string key : {"isExecuting", "isFinished"}) {
    op->addValueObserver(key, [&changes, key] { changes.push_back(key); });
  }
  EXPECT_TRUE(op->isAsynchronous());
  op->start();
  op->start();  // executing: nothing
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(op->isExecuting());
  EXPECT_FALSE(op->isFinished());
  op->setExecuting(true);  // no change, no notification
  EXPECT_EQ(changes, std::vector<std::string>{"isExecuting"});
  done();
  EXPECT_FALSE(op->isExecuting());
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(changes, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));
}

TEST_F(TVXAsyncOperationTest, QueueCountsAnOperationUntilItsTaskIsDone) {
  auto queue = tvx::OperationQueue::create("signals");
  // With one slot, a later task can start only after the one before it has finished.
  queue->setMaxConcurrentOperationCount(1);
  std::mutex mutex;
  std::vector<tvx::Block> dones;
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    queue->addOperation(TVXAsyncOperation::create([&](tvx::Block done) {
      std::lock_guard lock(mutex);
      dones.push_back(std::move(done));
      ++started;
    }));
  }
  auto startedCount = [&](int n) {
    return runUntil([&] { return started == n; }) && started == n;
  };
  ASSERT_TRUE(startedCount(1));
  // An operation wrongly counted as finished when its task returned would let the second task
  // start. Waiting for the global queue to go idle gives that mistake time to show.
  tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  EXPECT_EQ(started, 1);  // the first task has returned but is not done
  EXPECT_EQ(queue->operationCount(), 3u);
  for (int i = 0; i < 3; ++i) {
    tvx::Block done;
    {
      std::lock_guard lock(mutex);
      // The block is copied under the lock but called outside it, because finishing one operation
      // may start the next task, which takes the same non-recursive mutex.
      done = dones[static_cast<size_t>(i)];
    }
    done();
    if (i < 2) {
      // After the first done block, i is 0 and two starts are expected. The counter rises after
      // push_back, so dones[1] exists by the next round.
      ASSERT_TRUE(startedCount(i + 2));
    }
  }
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->operationCount(), 0u);
}

}  // namespace
