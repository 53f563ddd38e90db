/*
 * Checks the metrics window against a fake process reader and mock time. The fixture sets known
 * memory, interface and CPU readings; tests change them between start and stop and compare the
 * resulting figures. Further cases cover the parsing of settings, the spreading of dropped frames
 * over buckets, the link to the frame monitor and restarting. One last test concerns the ad
 * verification object and its setting.
 */
#include "measurement/TVXPerformanceMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdVerification.h"
#include "measurement/TVXFramerateMonitor.h"
#include "measurement/TVXProcessStatisticsFake.h"
#include "platform/uikit/Application.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

// Valid numbers pass through, including one padded with blanks; zero, negative, non-finite,
// overflowing and partly numeric input falls back to 1 s.
TEST(TVXPerformanceMetricsSettingsTest, BucketLengthAndMemoryIntervalSoundForms) {
  const struct {
    const char* text;
    double seconds;
  } buckets[] = {
      {"1", 1},   {"0.25", 0.25}, {"30", 30},   {" 2 ", 2}, {"0", 1},   {"-0.5", 1},   {"", 1},
      {"abc", 1}, {"2s", 1},      {"nan", 1},   {"inf", 1}, {"-inf", 1}, {"1e999", 1},
  };
  for (const auto& c : buckets) {
    EXPECT_DOUBLE_EQ(TVXPerformanceMetrics::droppedFrameIntervalFromSetting(c.text), c.seconds) << '"' << c.text << '"';
  }
  const struct {
    double setting;
    double seconds;
  } intervals[] = {
      {1, 1}, {0.5, 0.5}, {120, 120}, {0, 1}, {-3, 1}, {std::nan(""), 1}, {std::numeric_limits<double>::infinity(), 1},
  };
  for (const auto& c : intervals) {
    EXPECT_DOUBLE_EQ(TVXPerformanceMetrics::memoryIntervalFromSetting(c.setting), c.seconds) << c.setting;
  }
}

class TVXPerformanceMetricsTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // With mock time, elapsed seconds are exact, so bucket positions and sample times can be
    // predicted.
    useMockTime();
    reader = tvx::testing::FakeProcessStatisticsReader::install();
    reader->setMemory(10'000);
    // These are the baselines: the first number is bytes sent and the second bytes received. The
    // cellular figures come from "pdp_ip0" and the local-network ones from "en0".
    reader->setInterface("en0", 1000, 2000);
    reader->setInterface("pdp_ip0", 300, 400);
    reader->setCPUTimes(tvx::ThreadCPUTimes{100.0, 200.0});
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
  }
  // Work still in flight (settings notices, monitor readings) must not outlive the test.
  void TearDown() override {
    runUntilIdle();
    PlatformTest::TearDown();
  }

  // Starts a window and lets the network monitor take its first reading.
  void startWindow() {
    metrics->start();
    // A test that changes the interface counters before this reading would move the baseline along
    // with them.
    runUntilIdle();
  }
  // Moves mock time and lets the memory samples that fell due run on the metrics queue.
  void advanceAndSettle(double seconds) {
    advance(seconds);
    // Samples run on another queue than the test's, so readings changed before it is idle could be
    // picked up by the wrong sample.
    runUntilIdle();
  }

  std::shared_ptr<TVXPerformanceMetrics> metrics = TVXPerformanceMetrics::create();
  std::shared_ptr<tvx::testing::FakeProcessStatisticsReader> reader;
};

TEST_F(TVXPerformanceMetricsTest, MeasuresOneWindow) {
  startWindow();
  EXPECT_TRUE(metrics->hasStarted());
  reader->setMemory(50'000);
  advanceAndSettle(1);  // memory sample every second by default
  reader->setMemory(30'000);
  advanceAndSettle(1);
  // The peak stays at 50,000 and the final value at 30,000, the last sample taken, because stop()
  // takes no new memory reading.
  reader->setMemory(90'000);  // not sampled: the window ends first
  // Sent bytes grow from 1000 to 1600 and received ones from 2000 to 2700, which gives 600 and
  // 700; the cellular line gives 20 and 80 in the same way.
  reader->setInterface("en0", 1600, 2700);
  reader->setInterface("pdp_ip0", 320, 480);
  // The increments are 12.9 and 45.7 ms, expected below as 12 and 45 because fractions are cut
  // off.
  reader->setCPUTimes(tvx::ThreadCPUTimes{112.9, 245.7});
  metrics->stop();
  EXPECT_FALSE(metrics->hasStarted());

  tvx::Dictionary expected{
      {"df", ""},     {"im", 10'000}, {"pm", 50'000}, {"fm", 30'000}, {"wtx", 600}, {"wrx", 700},
      {"ctx", 20},    {"crx", 80},    {"mtst", 12},   {"mtut", 45},
  };
  EXPECT_EQ(metrics->dictionaryRepresentation(), expected);

  // A second stop changes nothing; the figures stay until the next window ends.
  metrics->stop();
  EXPECT_EQ(metrics->dictionaryRepresentation(), expected);
}

// An interval of -5 is replaced by 1 s. The 70,000 is set and replaced within the first 0.9 s, so
// a peak of 20,000 shows that no sample ran before the full second.
TEST_F(TVXPerformanceMetricsTest, NonPositiveMemoryIntervalSamplesAtTheDefault) {
  tvx::setSetting(tvx::settings::MemoryUtilizationRefreshInterval, -5.0);
  startWindow();
  reader->setMemory(70'000);
  advanceAndSettle(0.9);
  reader->setMemory(20'000);
  advanceAndSettle(0.1);
  metrics->stop();
  EXPECT_EQ(metrics->peakAllocatedByteCount(), 20'000u);
  EXPECT_EQ(metrics->finalAllocatedByteCount(), 20'000u);
}

TEST_F(TVXPerformanceMetricsTest, StopWithoutStartAndUnreadableCPU) {
  // Stopping before any start must leave the zero defaults and no CPU keys.
  metrics->stop();
  tvx::Dictionary zeros{{"df", ""}, {"im", 0}, {"pm", 0}, {"fm", 0}, {"wtx", 0}, {"wrx", 0}, {"ctx", 0}, {"crx", 0}};
  EXPECT_EQ(metrics->dictionaryRepresentation(), zeros);

  reader->setMemory(std::nullopt);  // an unreadable sample counts as 0
  reader->setCPUTimes(std::nullopt);
  startWindow();
  // CPU time becomes readable by the end, but without a baseline from the start no difference can
  // be formed, so both keys stay absent.
  reader->setCPUTimes(tvx::ThreadCPUTimes{500, 500});
  metrics->stop();
  auto representation = metrics->dictionaryRepresentation();
  EXPECT_FALSE(representation.count("mtst"));
  EXPECT_FALSE(representation.count("mtut"));
  EXPECT_EQ(representation["im"], tvx::Value(0));
}

// The rows assume 60 frames per second. For half-second buckets, 1.1 s lies a fifth into bucket 2,
// which fits 6 of the 40 frames; bucket 1 takes a full 30 and bucket 0 the last 4.
TEST_F(TVXPerformanceMetricsTest, DroppedFramesSpreadBackOverTheBuckets) {
  struct Case {
    const char* what;
    const char* bucketLength;
    double elapsed;
    int64_t frames;
    std::vector<int64_t> buckets;
  };
  const Case cases[] = {
      {"fits into the current bucket", "1", 2.5, 20, {0, 0, 20}},
      {"spills into earlier buckets", "1", 5.25, 100, {0, 0, 0, 25, 60, 15}},
      {"what falls before the start is dropped", "1", 0.5, 100, {30}},
      {"bucket length not a positive number counts as 1 s", "-2", 5.25, 100, {0, 0, 0, 25, 60, 15}},
      {"half-second buckets", "0.5", 1.1, 40, {4, 30, 6}},
  };
  for (const Case& c : cases) {
    // Set before start(), which reads the bucket length once for the window.
    tvx::setSetting(tvx::settings::DroppedFrameInterval, std::string(c.bucketLength));
    auto window = TVXPerformanceMetrics::create();
    window->start();
    advance(c.elapsed);
    window->recordDroppedFramesEndingNow(c.frames, 1.0 / 60.0);
    // The recording is asynchronous, but the getter waits on the same queue and so sees its
    // result.
    EXPECT_EQ(window->droppedFrameCountPerSample(), c.buckets) << c.what;
    window->stop();
  }
}

// Index 2 creates the two empty buckets before it; the two out-of-range indexes add nothing and do
// not lengthen the list.
TEST_F(TVXPerformanceMetricsTest, DroppedFrameTextListsEveryBucket) {
  startWindow();
  metrics->recordDroppedFramesForBucketIndex(3, 2);
  metrics->recordDroppedFramesForBucketIndex(9, -1);
  metrics->recordDroppedFramesForBucketIndex(9, TVXPerformanceMetrics::kMaxBucketIndex + 1);
  metrics->stop();
  EXPECT_EQ(metrics->dictionaryRepresentation()["df"], tvx::Value("0,0,3"));
}

TEST_F(TVXPerformanceMetricsTest, UnknownFrameDurationIsReportedAndAssumedSixtyHertz) {
  tvx::testing::EventRecorder recorder;
  startWindow();
  advance(1.5);
  metrics->recordDroppedFramesEndingNow(40, 0);  // the monitor has no frame duration yet
  // At 1.5 s the current bucket is half over and fits 30 of the 40 frames at the assumed rate, so
  // 10 go back into bucket 0.
  EXPECT_EQ(metrics->droppedFrameCountPerSample(), (std::vector<int64_t>{10, 30}));
  recorder.settle();
  ASSERT_EQ(recorder.errorMessages().size(), 1u);
  EXPECT_EQ(recorder.errorMessages()[0],
            "Framerate monitor must know the device's maximum framerate by the time it detects dropped frames.");

  // Outside a window nothing is recorded.
  metrics->stop();
  metrics->recordDroppedFramesEndingNow(5, 1.0 / 60.0);
  EXPECT_EQ(metrics->droppedFrameCountPerSample(), (std::vector<int64_t>{10, 30}));
}

// The display's frame clock feeds the window: a frame 30 frames late at 2 s counts 30 dropped
// frames, which go back from the frame's bucket into the one before, with no error.
TEST_F(TVXPerformanceMetricsTest, FrameMonitorCountsLateFramesIntoBuckets) {
  tvx::testing::EventRecorder recorder;
  startWindow();
  advance(1.5);
  auto link = TVXFramerateMonitor::sharedInstance()->displayLinkForTesting();
  ASSERT_TRUE(link);
  EXPECT_DOUBLE_EQ(TVXFramerateMonitor::sharedInstance()->frameDuration(), 1.0 / 60.0);
  // The next frame arrives late enough to reach the start of bucket 2, so nearly all the dropped
  // frames belong to bucket 1.
  link->delayNextFrameForTesting(30);
  advance(1.0);
  metrics->stop();
  runUntilIdle();
  auto counts = metrics->droppedFrameCountPerSample();
  // Bucket 2 exists even if no dropped frame fits into it, since recording a count of 0 still
  // extends the list.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1] + counts[2], 30);
  // One frame may land on either side of the boundary at 2 s, depending on how the passed part of
  // the bucket rounds.
  EXPECT_GE(counts[1], 29);
  EXPECT_FALSE(TVXFramerateMonitor::sharedInstance()->displayLinkForTesting());  // no observer left
  recorder.settle();
  EXPECT_TRUE(recorder.errorMessages().empty());
}

// Dropped frames restart with the new window, while byte counts stay readable until the next stop.
// The second difference is taken from the new baseline: 1130 - 1100 = 30, not 130.
TEST_F(TVXPerformanceMetricsTest, RestartBeginsNewCounts) {
  startWindow();
  metrics->recordDroppedFramesForBucketIndex(4, 0);
  reader->setInterface("en0", 1100, 2000);
  metrics->stop();
  EXPECT_EQ(metrics->wifiTransmittedByteCount(), 100);

  startWindow();
  EXPECT_TRUE(metrics->droppedFrameCountPerSample().empty());
  EXPECT_EQ(metrics->wifiTransmittedByteCount(), 100);  // last finished window until the next stop
  reader->setInterface("en0", 1130, 2000);
  metrics->stop();
  EXPECT_EQ(metrics->wifiTransmittedByteCount(), 30);
}

TEST_F(TVXPerformanceMetricsTest, OpenMeasurementVersionFollowsTheSetting) {
  auto verification = TVXAdVerification::sharedInstance();
  ASSERT_TRUE(verification);
  EXPECT_EQ(verification->OMIDVersion(), "1.5.2");
  tvx::setSetting(tvx::settings::OMIDEnabled, false);
  // The accessor is called again because it reflects the setting at the time of the call; the
  // pointer obtained above is unaffected by the change.
  EXPECT_FALSE(TVXAdVerification::sharedInstance());
}

}  // namespace
