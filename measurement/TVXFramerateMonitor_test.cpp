#include "measurement/TVXFramerateMonitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/uikit/Screen.h"
#include "testing/PlatformTest.h"

namespace {

struct RecordingObserver : TVXFramerateObserver {
  void framerateMonitorDidDetectDroppedFrames(int64_t count) override { counts.push_back(count); }
  std::vector<int64_t> counts;
};

class TVXFramerateMonitorTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    monitor = TVXFramerateMonitor::sharedInstance();  // the instance of this test, after the resets
  }
  std::shared_ptr<TVXFramerateMonitor> monitor;
};

// Frames on time report nothing; a frame late by n frames reports n dropped (the gap of n + 1
// durations less the frame that came).
TEST_F(TVXFramerateMonitorTest, LateFramesReportTheFramesMissed) {
  auto observer = std::make_shared<RecordingObserver>();
  EXPECT_EQ(monitor->frameDuration(), 0);
  monitor->addFramerateObserver(observer);
  advance(0.5);
  EXPECT_DOUBLE_EQ(monitor->frameDuration(), 1.0 / 60.0);
  EXPECT_TRUE(observer->counts.empty());
  for (int late : {1, 2, 7}) {
    monitor->displayLinkForTesting()->delayNextFrameForTesting(late);
    advance(0.5);
  }
  EXPECT_EQ(observer->counts, (std::vector<int64_t>{1, 2, 7}));
  monitor->removeFramerateObserver(observer);
  EXPECT_FALSE(monitor->displayLinkForTesting());
}

TEST_F(TVXFramerateMonitorTest, DropCountRoundsTheGapInFrames) {
  tvx::Screen::mainScreen()->setMaximumFramesPerSecondForTesting(120);
  auto observer = std::make_shared<RecordingObserver>();
  monitor->addFramerateObserver(observer);
  advance(0.1);
  ASSERT_DOUBLE_EQ(monitor->frameDuration(), 1.0 / 120.0);
  // Relative to the last frame: gaps of one and 1.4 durations count none, 1.6 counts one, three two.
  auto link = monitor->displayLinkForTesting();
  const double last = link->timestamp();
  const double d = monitor->frameDuration();
  EXPECT_EQ(monitor->droppedFrameCountBetweenLastRenderAndTimestamp(last + d), 0);
  EXPECT_EQ(monitor->droppedFrameCountBetweenLastRenderAndTimestamp(last + 1.4 * d), 0);
  EXPECT_EQ(monitor->droppedFrameCountBetweenLastRenderAndTimestamp(last + 1.6 * d), 1);
  EXPECT_EQ(monitor->droppedFrameCountBetweenLastRenderAndTimestamp(last + 3 * d), 2);
  monitor->removeFramerateObserver(observer);
}

// Removal tells the leaving observer alone what was dropped since the last frame; the link runs
// until the last observer leaves, and an observer that is gone is not called.
TEST_F(TVXFramerateMonitorTest, RemovalReportsToTheLeavingObserverAndLastOneStopsTheLink) {
  auto leaving = std::make_shared<RecordingObserver>();
  auto staying = std::make_shared<RecordingObserver>();
  auto gone = std::make_shared<RecordingObserver>();
  monitor->addFramerateObserver(nullptr);
  monitor->addFramerateObserver(leaving);
  monitor->addFramerateObserver(staying);
  monitor->addFramerateObserver(gone);
  advance(0.1);
  gone.reset();
  monitor->displayLinkForTesting()->delayNextFrameForTesting(10);
  advance(5.0 / 60.0);  // five frame durations, and no frame yet
  monitor->removeFramerateObserver(leaving);
  EXPECT_EQ(leaving->counts.size(), 1u);
  EXPECT_TRUE(staying->counts.empty());
  ASSERT_TRUE(monitor->displayLinkForTesting());
  advance(0.5);
  EXPECT_EQ(staying->counts, (std::vector<int64_t>{10}));
  EXPECT_EQ(leaving->counts.size(), 1u);
  monitor->removeFramerateObserver(staying);
  EXPECT_FALSE(monitor->displayLinkForTesting());
}

}  // namespace
