/*
 * Drives the timer with mock time and counts how often its handler runs. Each step lets queued
 * work finish, moves the clock and then drains the timer's queue and the main queue, so the count
 * can be read without real waiting.
 */
#include "foundation/TVXTimer.h"

#include <gtest/gtest.h>

#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

class TVXTimerTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
  }

  std::shared_ptr<TVXTimer> makeTimer(double interval) {
    return TVXTimer::create(interval, [this] {
      EXPECT_TRUE(tvx::isMainThread());
      ++fired;
    });
  }

  // Lets the timer's queued work and the main queue run.
  void settle(const std::shared_ptr<TVXTimer>& timer) {
    // The order matters: an expiry on the timer's queue posts the handler to the main queue, so
    // that queue is drained second.
    timer->lockQueue()->sync([] {});
    drainMainQueue();
  }

  void advanceAndSettle(const std::shared_ptr<TVXTimer>& timer, double seconds) {
    // Work already queued must finish before the clock moves, or it would see the later time.
    settle(timer);
    advance(seconds);
    settle(timer);
  }

  int fired = 0;
};

// Four seconds run before the pause, so six remain; the sixty paused seconds do not count. The
// timer is still waiting after 5.9 more and fires at 6.
TEST_F(TVXTimerTest, PauseKeepsTheRemainingTime) {
  auto timer = makeTimer(10);
  timer->start();
  advanceAndSettle(timer, 4);
  timer->pause();
  advanceAndSettle(timer, 60);
  EXPECT_EQ(fired, 0);
  timer->resume();
  advanceAndSettle(timer, 5.9);
  EXPECT_EQ(fired, 0);
  advanceAndSettle(timer, 0.1);
  EXPECT_EQ(fired, 1);
  // Neither call may arm the timer again: it is not paused, and it has already been started.
  timer->resume();
  timer->start();
  advanceAndSettle(timer, 100);
  EXPECT_EQ(fired, 1);
}

// Were the second pause to count, it would take another 6 seconds off the remaining 6, and the
// timer would fire right after the resume.
TEST_F(TVXTimerTest, SecondPauseSubtractsNothing) {
  auto timer = makeTimer(10);
  timer->start();
  advanceAndSettle(timer, 4);
  timer->pause();
  advanceAndSettle(timer, 2);
  timer->pause();
  timer->resume();
  advanceAndSettle(timer, 5.9);
  EXPECT_EQ(fired, 0);
  advanceAndSettle(timer, 0.1);
  EXPECT_EQ(fired, 1);
}

// A restart at 5 seconds would move the expiry to 15, and nothing would have fired at 10.
TEST_F(TVXTimerTest, SecondStartDoesNotRestart) {
  auto timer = makeTimer(10);
  timer->start();
  advanceAndSettle(timer, 5);
  timer->start();
  advanceAndSettle(timer, 5);
  EXPECT_EQ(fired, 1);
}

TEST_F(TVXTimerTest, PausedBeforeStartWaitsForResumeWithTheFullInterval) {
  auto timer = makeTimer(10);
  timer->pause();
  timer->start();
  advanceAndSettle(timer, 30);
  EXPECT_EQ(fired, 0);
  timer->resume();
  advanceAndSettle(timer, 9.9);
  EXPECT_EQ(fired, 0);
  advanceAndSettle(timer, 0.1);
  EXPECT_EQ(fired, 1);
}

// The timer is forced before it was ever started. The later start and second force find the
// handler already used.
TEST_F(TVXTimerTest, ForceExpireRunsTheHandlerOnce) {
  auto timer = makeTimer(10);
  timer->forceExpire();
  settle(timer);
  EXPECT_EQ(fired, 1);
  timer->start();
  advanceAndSettle(timer, 20);
  timer->forceExpire();
  settle(timer);
  EXPECT_EQ(fired, 1);
}

TEST_F(TVXTimerTest, ReleasingTheTimerCancelsItsExpiry) {
  auto timer = makeTimer(10);
  timer->start();
  settle(timer);
  const std::weak_ptr<TVXTimer> weak = timer;
  // The queue is held separately because it must still be reachable once the timer is gone.
  const tvx::DispatchQueueRef queue = timer->lockQueue();
  timer.reset();
  EXPECT_TRUE(weak.expired());  // the pending expiry does not keep the timer alive
  advance(20);
  queue->sync([] {});  // the due expiry has run on the timer's queue
  drainMainQueue();
  EXPECT_EQ(fired, 0);
}

TEST_F(TVXTimerTest, ZeroAndNegativeIntervalsExpireAtOnce) {
  tvx::testing::EventRecorder recorder;
  auto zero = makeTimer(0);
  auto negative = makeTimer(-1);
  zero->start();
  negative->start();
  settle(zero);
  settle(negative);
  advanceAndSettle(zero, 0);  // due now: fires without time passing
  settle(negative);
  EXPECT_EQ(fired, 2);
  recorder.settle();
  // Only the negative interval is reported, yet both timers fire.
  EXPECT_EQ(recorder.errorMessages(), std::vector<std::string>{"Interval must be non-negative. Interval -1.000000"});
}

}  // namespace
