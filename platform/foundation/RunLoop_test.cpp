/*
 * Exercises the main run loop and its duration histogram together with the queues, the pool and
 * the clock. The run loop tests queue blocks first and then pump the loop from the test thread
 * with drain(), runUntil() or the fixture's runUntilIdle(); main-queue blocks run inside those
 * calls, so their effects are checked afterwards. Mock time is switched on where a delay must not
 * depend on the real clock.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

using RunLoopTest = testing::PlatformTest;

// Work that hops main -> serial queue -> global queue -> zero delay -> main, and then once more.
void startChain(const DispatchQueueRef& serial, std::vector<int>& steps, int round) {
  // `steps` is captured by reference, so the caller must pump until the chain ends before the
  // vector goes away. Only main-queue blocks append to it, so it needs no lock.
  serial->async([&steps, serial, round] {
    DispatchQueue::global()->async([&steps, serial, round] {
      DispatchQueue::global()->afterSeconds(0, [&steps, serial, round] {
        DispatchQueue::main()->async([&steps, serial, round] {
          steps.push_back(round);
          if (round < 2) startChain(serial, steps, round + 1);
        });
      });
    });
  });
}

TEST_F(RunLoopTest, RunUntilIdleWaitsForEveryQueueAndTheDueClockEntries) {
  for (bool mock : {false, true}) {
    if (mock) useMockTime();
    std::vector<int> steps;
    auto serial = DispatchQueue::create("chain");
    startChain(serial, steps, 1);
    ASSERT_TRUE(runUntilIdle()) << "mock " << mock;
    EXPECT_EQ(steps, (std::vector<int>{1, 2})) << "mock " << mock;
    EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
    EXPECT_EQ(dispatchPoolPendingCount(), 0u);
  }
}

TEST_F(RunLoopTest, UnderMockTimeAZeroDelayRunsOnDrainAndALaterOneWaitsForAdvance) {
  useMockTime();
  bool now = false, later = false;
  DispatchQueue::main()->afterSeconds(0, [&] { now = true; });
  DispatchQueue::main()->afterSeconds(0.5, [&] { later = true; });
  // Fires the entry already due although mock time has not moved, which puts its block on the main
  // queue; the 0.5 s entry stays scheduled.
  RunLoop::main().drain();
  EXPECT_TRUE(now);
  EXPECT_FALSE(later);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_FALSE(later);  // idle does not move time
  advance(0.5);
  EXPECT_TRUE(later);
}

TEST_F(RunLoopTest, RunUntilIdleFailsTheTestWhenWorkNeverEnds) {
  DispatchSemaphore never(0);
  DispatchQueue::global()->async([&] { never.wait(); });
  EXPECT_NONFATAL_FAILURE(runUntilIdle(0.2), "1 pool blocks");
  // The pool block holds `never` by reference, so it must be released and waited for before the
  // semaphore is destroyed.
  never.signal();
  EXPECT_TRUE(runUntilIdle());
}

TEST_F(RunLoopTest, RunUntilSleepsUntilAnEventInsteadOfPolling) {
  std::atomic<bool> done{false};
  DispatchQueue::global()->async([&] {
    DispatchSemaphore(0).wait(dispatchTime(kDispatchTimeNow, 500'000'000));  // 0.5 s, no other event
    // Set before the block ends, so the wake-up caused by its end finds the predicate true.
    done = true;
  });
  int asked = 0;
  EXPECT_TRUE(RunLoop::main().runUntil([&] {
    ++asked;
    return done.load();
  }));
  // A wake-up per event (the wait's time-out, the block's end), not one per time slice.
  EXPECT_LE(asked, 8);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

TEST_F(RunLoopTest, RecordsTheDurationOfEveryBlockItRuns) {
  auto& loop = RunLoop::main();
  EXPECT_EQ(loop.taskDurations().total(), 0u);  // emptied by the test set-up
  for (int i = 0; i < 9; ++i) DispatchQueue::main()->async([] {});
  DispatchQueue::main()->async([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  EXPECT_EQ(loop.drain(), 10u);
  DispatchQueue::main()->async([] {});
  // The predicate stays false, so the call returns at its time limit, having run the eleventh
  // block meanwhile.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
  TaskDurationHistogram histogram = loop.taskDurations();
  EXPECT_EQ(histogram.total(), 11u);
  // 20 ms is 20,000,000 ns, which lies in [2^24, 2^25), so the bound is 33,554,432 unless the
  // sleep overran that. The median has rank 6 of 11, one of the empty blocks.
  EXPECT_GE(histogram.quantileUpperBoundNanoseconds(1.0), 20'000'000u);
  EXPECT_LT(histogram.quantileUpperBoundNanoseconds(0.5), 20'000'000u);
  EXPECT_GE(histogram.longestNanoseconds, 20'000'000u);  // the sleeping block, exactly
  EXPECT_LT(histogram.longestNanoseconds, histogram.quantileUpperBoundNanoseconds(1.0));
  // The sum holds the sleeping block and the ten others, each counted at least 1 ns.
  EXPECT_GE(histogram.totalNanoseconds, histogram.longestNanoseconds + 10);
  loop.resetTaskDurations();
  EXPECT_EQ(loop.taskDurations().total(), 0u);
  EXPECT_EQ(loop.taskDurations().longestNanoseconds, 0u);
  EXPECT_EQ(loop.taskDurations().totalNanoseconds, 0u);
}

TEST(TaskDurationHistogramTest, QuantilesAnswerTheUpperBoundOfTheirBucket) {
  TaskDurationHistogram histogram;
  EXPECT_EQ(histogram.quantileUpperBoundNanoseconds(0.5), 0u);  // no blocks
  histogram.counts[0] = 1;   // [0, 2) ns
  histogram.counts[10] = 8;  // [1024, 2048) ns
  histogram.counts[63] = 1;  // the last bucket
  // With 10 blocks, 0.11 gives rank ceil(1.1) = 2, past the one block in bucket 0, hence 2^11 =
  // 2048; 0.9 gives rank 9, still in bucket 10, and 0.95 gives rank 10. The last bucket's bound,
  // 2^64, does not fit and becomes UINT64_MAX. -1.0 and 2.0 are clamped to 0 and 1.
  struct Case {
    double q;
    uint64_t bound;
  } cases[] = {{0.0, 2}, {0.1, 2}, {0.11, 2048}, {0.9, 2048}, {0.95, UINT64_MAX}, {1.0, UINT64_MAX}, {-1.0, 2}, {2.0, UINT64_MAX}};
  for (const auto& c : cases) EXPECT_EQ(histogram.quantileUpperBoundNanoseconds(c.q), c.bound) << c.q;
}

}  // namespace
}  // namespace tvx
