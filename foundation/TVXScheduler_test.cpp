/*
 * Drives the scheduler and the bare timer function on mock time, so intervals of many seconds pass
 * at once and the tick counts come out exact. Scheduler tests go through create, start and
 * advance, then compare the fixture's tick counter and the state of the timer that the scheduler
 * hands out. Several tests keep their own pointer to that timer, because its validity must still
 * be readable after the scheduler has dropped it or has itself gone. The last test skips the
 * scheduler and checks the interval and repeat rules of the timers alone.
 */
#include "foundation/TVXScheduler.h"

#include <gtest/gtest.h>

#include "testing/PlatformTest.h"

namespace {

// GoogleTest builds a new fixture object for each test, so ticks starts at 0 every time and needs
// no reset. Blocks capture the fixture through this to count into it.
class TVXSchedulerTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Must come before a test makes a timer or calls advance, since the tests expect time to move
    // only by the amounts they pass.
    useMockTime();
  }
  int ticks = 0;
};

// Follows one scheduler through start, a repeated start, stop and a restart. On the mock clock the
// ticks fall at 30, 60 and 90 seconds; the stop at 90 silences the next 60 seconds, and the
// restart at 150 ticks at 180.
TEST_F(TVXSchedulerTest, TicksEveryIntervalOnItsQueue) {
  auto scheduler = TVXScheduler::create(30, tvx::DispatchQueue::main(), [this] {
    EXPECT_TRUE(tvx::isMainThread());
    ++ticks;
  });
  scheduler->start();
  auto timer = scheduler->timer();
  ASSERT_TRUE(timer);
  EXPECT_DOUBLE_EQ(timer->interval(), 30);
  // A tenth of the interval: 30 / 10 = 3.
  EXPECT_DOUBLE_EQ(timer->tolerance(), 3);
  advance(29.9);
  EXPECT_EQ(ticks, 0);  // the first tick comes one interval after start
  advance(0.1);
  EXPECT_EQ(ticks, 1);
  // Goes from 30 to 90 seconds, past the ticks due at 60 and 90, so the count rises from 1 to 3.
  advance(60);
  EXPECT_EQ(ticks, 3);

  // A start while a timer runs must keep that same timer; a second one beside it would double the
  // ticks.
  scheduler->start();
  EXPECT_EQ(scheduler->timer(), timer);
  scheduler->stop();
  EXPECT_FALSE(scheduler->timer());
  // The local pointer keeps the timer object alive after the scheduler lets go of it, which shows
  // that stop invalidates the timer and does not merely forget it.
  EXPECT_FALSE(timer->isValid());
  advance(60);
  EXPECT_EQ(ticks, 3);
  scheduler->start();
  ASSERT_TRUE(scheduler->timer());
  // The old timer is still held here, so the new one cannot have been given its address and the
  // pointer comparison is conclusive.
  EXPECT_NE(scheduler->timer(), timer);
  // A full interval has to pass again after the restart; time spent before the stop does not count
  // towards it.
  advance(30);
  EXPECT_EQ(ticks, 4);
}

TEST_F(TVXSchedulerTest, RefusesNonPositiveIntervalsAndMissingParts) {
  tvx::Block count = [this] { ++ticks; };
  // Each entry breaks exactly one precondition: zero interval, negative interval, no queue, no
  // block. The refusal belongs to start, not to create, which still has to return an object that
  // start can be called on.
  const std::shared_ptr<TVXScheduler> refused[] = {
      TVXScheduler::create(0, tvx::DispatchQueue::main(), count),
      TVXScheduler::create(-1, tvx::DispatchQueue::main(), count),
      TVXScheduler::create(1, nullptr, count),
      TVXScheduler::create(1, tvx::DispatchQueue::main(), nullptr),
  };
  for (const auto& scheduler : refused) {
    scheduler->start();
    EXPECT_FALSE(scheduler->timer());
  }
  // Long enough for the entries with a 1 second interval to have ticked ten times had start
  // accepted them.
  advance(10);
  EXPECT_EQ(ticks, 0);
}

// Checks ownership: the running timer must not keep its scheduler alive. If the timer's block held
// a strong reference, the reset below would not destroy the scheduler and the ticks would go on.
TEST_F(TVXSchedulerTest, ReleasingTheSchedulerEndsItsTimer) {
  auto scheduler = TVXScheduler::create(1, tvx::DispatchQueue::main(), [this] { ++ticks; });
  scheduler->start();
  // Fetched before the release, as there is no scheduler left to ask afterwards.
  auto timer = scheduler->timer();
  scheduler.reset();
  EXPECT_FALSE(timer->isValid());
  // Five intervals pass, so a timer that survived would have counted to 5.
  advance(5);
  EXPECT_EQ(ticks, 0);
}

// Sets a one-shot timer with interval 0, which is allowed and fires once, against a repeating one
// with interval 0, which comes back invalid, and a normal repeating one.
TEST_F(TVXSchedulerTest, ScheduledTimers) {
  int once = 0, spinning = 0, repeating = 0;
  auto oneShot = TVXScheduledTimerWithTimeInterval(0, false, [&](tvx::RunLoopTimer&) { ++once; }, 0);
  auto zero = TVXScheduledTimerWithTimeInterval(0, true, [&](tvx::RunLoopTimer&) { ++spinning; }, 0);
  auto timer = TVXScheduledTimerWithTimeInterval(2, true, [&](tvx::RunLoopTimer&) { ++repeating; }, 0.5);
  EXPECT_FALSE(zero->isValid());
  EXPECT_DOUBLE_EQ(timer->tolerance(), 0.5);
  // The 2 second timer is due at 2 and 4 seconds and next at 6, so 5 seconds give two calls.
  advance(5);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(spinning, 0);
  EXPECT_EQ(repeating, 2);
  // The block captures the local counters by reference, so the repeating timer has to end before
  // they go out of scope.
  timer->invalidate();
}

}  // namespace
