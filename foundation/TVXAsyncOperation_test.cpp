#include "foundation/TVXAsyncOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "testing/PlatformTest.h"

namespace {

using Change = std::pair<std::string, bool>;  // key, prior

class TVXAsyncOperationTest : public tvx::testing::PlatformTest {};

TEST_F(TVXAsyncOperationTest, FlagsChangeWithNotificationsAroundRealChangesOnly) {
  tvx::Block done;
  int runs = 0;
  auto op = TVXAsyncOperation::create([&](tvx::Block d) {
    ++runs;
    done = std::move(d);
  });
  std::vector<Change> changes;
  op->addChangeObserver([&](std::string_view key, bool prior) { changes.emplace_back(std::string(key), prior); });
  EXPECT_TRUE(op->isAsynchronous());
  op->start();
  op->start();  // executing: nothing
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(op->isExecuting());
  EXPECT_FALSE(op->isFinished());
  op->setExecuting(true);  // no change, no notification
  EXPECT_EQ(changes, (std::vector<Change>{{"isExecuting", true}, {"isExecuting", false}}));
  done();
  EXPECT_FALSE(op->isExecuting());
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(changes, (std::vector<Change>{{"isExecuting", true},
                                          {"isExecuting", false},
                                          {"isExecuting", true},
                                          {"isExecuting", false},
                                          {"isFinished", true},
                                          {"isFinished", false}}));
}

TEST_F(TVXAsyncOperationTest, QueueCountsAnOperationUntilItsTaskIsDone) {
  auto queue = tvx::OperationQueue::create("signals");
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
  tvx::DispatchQueue::global(tvx::QoS::Default)->waitUntilIdle();
  EXPECT_EQ(started, 1);  // the first task has returned but is not done
  EXPECT_EQ(queue->operationCount(), 3u);
  for (int i = 0; i < 3; ++i) {
    tvx::Block done;
    {
      std::lock_guard lock(mutex);
      done = dones[static_cast<size_t>(i)];
    }
    done();
    if (i < 2) {
      ASSERT_TRUE(startedCount(i + 2));
    }
  }
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->operationCount(), 0u);
}

}  // namespace
