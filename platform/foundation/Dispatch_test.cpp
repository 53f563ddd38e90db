#include "platform/foundation/Dispatch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class DispatchTest : public testing::PlatformTest {};

TEST_F(DispatchTest, SerialQueueRunsBlocksInOrderOneAtATime) {
  auto q = DispatchQueue::create("com.tavrix.morvik.n.test", DispatchQueue::Type::Serial, QoS::Utility);
  std::vector<int> order;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    q->async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  q->sync([] {});
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

TEST_F(DispatchTest, SyncOffTheMainThreadRunsInlineInQueueOrder) {
  auto q = DispatchQueue::create("inline");
  bool ranInline = false;
  std::vector<int> order;
  std::thread([&] {
    const auto caller = std::this_thread::get_id();
    q->sync([&] {
      ranInline = std::this_thread::get_id() == caller && q->isCurrent();
      q->async([&] { order.push_back(2); });
      order.push_back(1);
    });
    q->sync([&] { order.push_back(3); });  // waits for the block queued meanwhile
  }).join();
  EXPECT_TRUE(ranInline);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, SyncWithAResultReadsAfterQueuedBlocks) {
  auto q = DispatchQueue::create("result");
  std::string value = "old";
  q->async([&] { value = "new"; });
  const std::string read = q->sync([&] { return value + "!"; });
  EXPECT_EQ(read, "new!");
  auto owned = q->sync([] { return std::make_unique<int>(7); });  // move-only results too
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned, 7);
}

TEST_F(DispatchTest, CurrentQueueAndMainThreadRules) {
  EXPECT_TRUE(isMainThread());
  EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());
  auto q = DispatchQueue::create("q");
  // "On the main thread" is asked of the thread: a sync block that runs in place on the main
  // thread is on it, while the current queue is the block's own; on a worker it is not.
  bool onMainInside = false, isCurrentInside = false, mainQueueCurrentInside = true;
  q->sync([&] {
    onMainInside = isMainThread();
    isCurrentInside = q->isCurrent() && DispatchQueue::current() == q;
    mainQueueCurrentInside = DispatchQueue::main()->isCurrent();
  });
  EXPECT_TRUE(onMainInside);
  EXPECT_TRUE(isCurrentInside);
  EXPECT_FALSE(mainQueueCurrentInside);
  EXPECT_FALSE(q->isCurrent());
  std::atomic<int> onWorker{-1};
  q->async([&] { onWorker = isMainThread() ? 1 : 0; });
  q->sync([] {});
  EXPECT_EQ(onWorker.load(), 0);

  // Main-queue blocks run only when the run loop is pumped, on the main thread, in order.
  std::vector<int> order;
  q->async([&] { DispatchQueue::main()->async([&] { order.push_back(isMainThread() ? 1 : -1); }); });
  q->sync([] {});
  DispatchQueue::main()->async([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  RunLoop::main().drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(DispatchTest, BlockingInsideConcurrentWorkDoesNotStarveThePool) {
  // More blocked blocks than cores: each waits for a later one, which needs a fresh thread.
  constexpr int kCount = 64;
  DispatchSemaphore release(0);
  DispatchGroup group;
  for (int i = 0; i < kCount; ++i) group.async(DispatchQueue::global(), [&] { release.wait(); });
  DispatchQueue::global()->async([&] {
    for (int i = 0; i < kCount; ++i) release.signal();
  });
  EXPECT_TRUE(group.wait(dispatchTime(kDispatchTimeNow, 10'000'000'000)));
}

TEST_F(DispatchTest, AChainOfBlocksWithPausesStaysOnTheThreadThatSleptLast) {
  // Eight blocks that wait for each other grow the pool to eight threads.
  constexpr int kThreads = 8;
  std::atomic<int> started{0};
  DispatchGroup grown;
  for (int i = 0; i < kThreads; ++i) {
    grown.async(DispatchQueue::global(), [&] {
      started.fetch_add(1);
      while (started.load() < kThreads) std::this_thread::yield();
    });
  }
  ASSERT_TRUE(grown.wait(dispatchTime(kDispatchTimeNow, 10'000'000'000)));
  // Each block is posted after the last one ended and a pause longer than any poll: a pool that
  // woke its longest sleeper would pass the chain round all eight threads.
  std::mutex mutex;
  std::set<std::thread::id> threads;
  DispatchSemaphore ran(0);
  for (int i = 0; i < 24; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    DispatchQueue::global()->async([&] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      ran.signal();
    });
    ASSERT_TRUE(ran.wait(dispatchTime(kDispatchTimeNow, 10'000'000'000)));
  }
  EXPECT_LE(threads.size(), 3u);
}

TEST_F(DispatchTest, IdleSpinStopsForWorkThatComesSeldomAndSpinsAgainWhenItComesSoon) {
  IdleSpin spin;
  int polls = 0;
  auto nothing = [&] {
    ++polls;
    return false;
  };
  EXPECT_FALSE(spin.spin(nothing));
  EXPECT_GT(polls, 1);
  for (int i = 0; i < 8; ++i) {  // each time the work came long after the spin gave up
    spin.spin(nothing);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    spin.workArrived();
  }
  polls = 0;
  EXPECT_FALSE(spin.spin(nothing));
  EXPECT_EQ(polls, 1);  // one look, no spin
  spin.workArrived();  // work came at once
  polls = 0;
  spin.spin(nothing);
  EXPECT_GT(polls, 1);
  polls = 0;
  EXPECT_TRUE(spin.spin([&] { return ++polls > 0; }));
  EXPECT_EQ(polls, 1);
}

TEST_F(DispatchTest, IdleSpinKeepsItsWindowForBurstsWithLongPausesBetween) {
  IdleSpin spin;
  auto nothing = [] { return false; };
  for (int i = 0; i < 8; ++i) {
    spin.spin(nothing);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    spin.workArrived();  // long after the spin gave up
    spin.workArrived();  // the rest of the burst, while the thread worked
  }
  EXPECT_EQ(spin.window(), IdleSpin::kMaximumNanoseconds);
}

TEST_F(DispatchTest, BlocksHandedToAPollingThreadRunOnceAndRefusedOnesNever) {
  // Whether a thread polls depends on timing; what holds either way is that an accepted block
  // runs exactly once and a refused one never does.
  constexpr int kRounds = 200;
  std::atomic<int> ran{0};
  int accepted = 0;
  for (int i = 0; i < kRounds; ++i) {
    DispatchSemaphore done(0);
    DispatchQueue::global()->async([&] { done.signal(); });
    done.wait();  // the thread that ran it polls now, or soon stops
    if (dispatchPoolRunOnPollingThread([&ran] { ran.fetch_add(1); })) ++accepted;
  }
  ASSERT_TRUE(runUntil([&] { return dispatchPoolPendingCount() == 0; }, 10));
  EXPECT_EQ(ran.load(), accepted);
}

TEST_F(DispatchTest, WorkTheMainThreadHandsOnFromABlockPostedByAnotherThreadRuns) {
  // A thread other than main that posts to the main queue wakes a pool thread to poll while the
  // block runs; the block's own work must still reach the pool, in order on a serial queue.
  auto serial = DispatchQueue::create("com.tavrix.morvik.n.test.handoff");
  std::vector<int> order;
  std::atomic<int> finished{0};
  constexpr int kPosts = 50;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      DispatchQueue::main()->async([&, i] {
        serial->async([&, i] {
          order.push_back(i);
          finished.fetch_add(1);
        });
      });
    }
  });
  poster.join();
  ASSERT_TRUE(runUntil([&] { return finished.load() == kPosts; }, 10));
  std::vector<int> expected;
  for (int i = 0; i < kPosts; ++i) expected.push_back(i);
  serial->sync([&] { EXPECT_EQ(order, expected); });
}

TEST_F(DispatchTest, RunUntilTimesOutAndReportsThePredicate) {
  bool flag = false;
  EXPECT_FALSE(runUntil([&] { return flag; }, 0.05));
  DispatchQueue::global()->afterSeconds(0.01, [&] { DispatchQueue::main()->async([&] { flag = true; }); });
  EXPECT_TRUE(runUntil([&] { return flag; }, 5));
}

TEST_F(DispatchTest, AfterUnderRealTime) {
  std::atomic<bool> fired{false};
  auto start = Clock::shared().secondsSinceBoot();
  DispatchQueue::main()->afterSeconds(0.05, [&] { fired = true; });
  EXPECT_TRUE(runUntil([&] { return fired.load(); }, 5));
  EXPECT_GE(Clock::shared().secondsSinceBoot() - start, 0.049);
}

TEST_F(DispatchTest, AfterUnderMockTimeFiresInDeadlineOrder) {
  useMockTime();
  std::vector<int> fired;
  auto main = DispatchQueue::main();
  main->afterSeconds(3600, [&] { fired.push_back(3600); });
  main->afterSeconds(10, [&] {
    fired.push_back(10);
    main->afterSeconds(5, [&] { fired.push_back(15); });  // scheduled inside the window
  });
  main->afterSeconds(20, [&] { fired.push_back(20); });
  advance(9.999);
  EXPECT_TRUE(fired.empty());
  advance(30);
  EXPECT_EQ(fired, (std::vector<int>{10, 15, 20}));
  advance(3600);
  EXPECT_EQ(fired.back(), 3600);
}

TEST_F(DispatchTest, SemaphoreAndGroupTimeOutsFollowMockTime) {
  useMockTime();
  DispatchSemaphore sem(0);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = sem.wait(dispatchTime(kDispatchTimeNow, 10'000'000'000)) ? 1 : 0; });
  // Real time passes, mock time does not: the wait is still pending.
  RunLoop::main().runFor(0.05);
  EXPECT_EQ(result.load(), -1);
  advance(10);
  waiter.join();
  EXPECT_EQ(result.load(), 0);

  DispatchGroup group;
  group.enter();
  EXPECT_FALSE(group.wait(kDispatchTimeNow));
  bool notified = false;
  group.notify(DispatchQueue::main(), [&] { notified = true; });
  group.leave();
  EXPECT_TRUE(group.wait(kDispatchTimeNow));
  EXPECT_TRUE(runUntil([&] { return notified; }));
}

TEST_F(DispatchTest, DispatchTimeSaturates) {
  EXPECT_EQ(dispatchTime(kDispatchTimeForever, -5), kDispatchTimeForever);
  EXPECT_EQ(dispatchTime(100, INT64_MAX), kDispatchTimeForever - 1 > 100 + uint64_t(INT64_MAX) ? 100 + uint64_t(INT64_MAX) : kDispatchTimeForever - 1);
  EXPECT_EQ(dispatchTime(100, -1000), 1u);
  EXPECT_EQ(dispatchTime(100, 50), 150u);
}

TEST_F(DispatchTest, RepeatingRunLoopTimerUnderMockTime) {
  useMockTime();
  int count = 0;
  auto timer = RunLoopTimer::scheduled(3, true, [&](RunLoopTimer&) { ++count; });
  advance(10);
  EXPECT_EQ(count, 3);
  timer->invalidate();
  advance(10);
  EXPECT_EQ(count, 3);
  int once = 0;
  RunLoopTimer::scheduled(1, false, [&](RunLoopTimer&) { ++once; });  // kept alive while scheduled
  advance(5);
  EXPECT_EQ(once, 1);
}

}  // namespace
}  // namespace tvx
