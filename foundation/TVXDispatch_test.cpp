/*
 * Checks the interval conversion, main-queue dispatch and queue creation against the platform
 * layer. Timing cases compare deadlines under a mock clock, threading cases hand work between a
 * serial queue and the main thread, and the last case records the error events that bad intervals
 * post.
 */
#include "foundation/TVXDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/Clock.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

class TVXDispatchTest : public tvx::testing::PlatformTest {};

TEST_F(TVXDispatchTest, TimeForIntervalCountsFromNowAndClamps) {
  // The exact offsets below need a clock that does not advance between reading `now` and computing
  // a deadline.
  useMockTime();
  const uint64_t now = tvx::Clock::shared().nanosecondsSinceBoot();
  auto offset = [&](double interval) { return tvx::dispatchTimeDeadline(TVXDispatchTimeForInterval(interval)) - now; };
  EXPECT_EQ(offset(0), 0u);
  EXPECT_EQ(offset(2.5), 2500000000u);
  // One nanosecond is the smallest step that survives the truncation to an integer.
  EXPECT_EQ(offset(1e-9), 1u);
  EXPECT_EQ(TVXDispatchTimeForInterval(-1), tvx::kDispatchTimeNow);
  EXPECT_EQ(TVXDispatchTimeForInterval(std::nan("")), tvx::kDispatchTimeNow);
  EXPECT_EQ(TVXDispatchTimeForInterval(-std::numeric_limits<double>::infinity()), tvx::kDispatchTimeNow);
  // Past int64 nanoseconds: the farthest time, not a wrapped one.
  const tvx::DispatchTime farthest = tvx::dispatchTime(tvx::kDispatchTimeNow, std::numeric_limits<int64_t>::max());
  // 9.3e9 s is just past the limit of about 9.22e9 s; the other two are far beyond it.
  for (double huge : {9.3e9, 1e300, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(TVXDispatchTimeForInterval(huge), farthest) << huge;
  }
  // Just inside the limit: 9.2e18 ns still fits and is converted, not capped.
  EXPECT_GT(TVXDispatchTimeForInterval(9.2e9), now);
}

TEST_F(TVXDispatchTest, AsyncSafeMainQueueRunsAtOnceOnlyOnTheMainThread) {
  bool ran = false;
  TVXDispatchAsyncSafeMainQueue([&] { ran = true; });
  EXPECT_TRUE(ran);

  std::atomic<bool> ranInBackground{false}, ranOnMain{false};
  // Starts true so that the check below fails unless the background block really overwrote it.
  bool ranBeforeReturn = true;
  auto queue = TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.test", TVXDispatchQueueAttributes::Serial,
                                              tvx::QoS::Utility);
  queue->async([&] {
    TVXDispatchAsyncSafeMainQueue([&] {
      // Stored before the flag that the test waits for, so it is already set when the wait ends.
      ranOnMain = tvx::isMainThread();
      ranInBackground = true;
    });
    // Still false here: the main thread is held in the sync below, so the submitted block cannot
    // have run yet.
    ranBeforeReturn = ranInBackground;
  });
  // On a serial queue an empty sync waits for the earlier block, which makes the plain bool
  // readable here.
  queue->sync([] {});
  EXPECT_FALSE(ranBeforeReturn);
  EXPECT_TRUE(runUntil([&] { return ranInBackground.load(); }));
  EXPECT_TRUE(ranOnMain);
}

TEST_F(TVXDispatchTest, QueuesWithOneLabelAreDistinct) {
  auto a = TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.mobile-ads", TVXDispatchQueueAttributes::Serial,
                                          tvx::QoS::UserInitiated);
  auto b = TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.mobile-ads", TVXDispatchQueueAttributes::Serial,
                                          tvx::QoS::UserInitiated);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->label(), "com.tavrix.morvik.n.mobile-ads");
  EXPECT_EQ(a->qos(), tvx::QoS::UserInitiated);
  auto c = TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.internal-native-ad",
                                          TVXDispatchQueueAttributes::Concurrent, tvx::QoS::Default);
  EXPECT_EQ(c->type(), tvx::DispatchQueue::Type::Concurrent);
}

}  // namespace

namespace {

TEST_F(TVXDispatchTest, NegativeIntervalPostsOneErrorEvent) {
  tvx::testing::EventRecorder recorder;
  // Zero is the lowest valid interval and must stay silent, like 2.
  TVXDispatchTimeForInterval(0);
  TVXDispatchTimeForInterval(2);
  recorder.settle();
  EXPECT_TRUE(recorder.errorMessages().empty());
  TVXDispatchTimeForInterval(-1);
  TVXDispatchTimeForInterval(std::nan(""));
  recorder.settle();
  auto messages = recorder.errorMessages();
  // Sorting removes any dependence on the order of delivery; "-" sorts before "n", hence the order
  // expected below.
  std::sort(messages.begin(), messages.end());
  EXPECT_EQ(messages, (std::vector<std::string>{"Interval must be non-negative. Interval -1.000000",
                                                "Interval must be non-negative. Interval nan"}));
}

}  // namespace
