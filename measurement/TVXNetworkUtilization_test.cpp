/*
 * Tests the byte arithmetic on plain values, then the monitor on top of a fake reader, and finally
 * the text parser and the system reader. Monitor tests set absolute counters, transmitted before
 * received, and expect totals relative to the baseline taken at start. Each total read while
 * measuring moves that baseline, so the order of counter changes and expectations matters.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/TVXApplicationStateEvents.h"
#include "measurement/TVXNetworkUtilizationMonitor.h"
#include "measurement/TVXProcessStatisticsFake.h"
#include "platform/uikit/Application.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using Counts = TVXNetworkUtilizationStatistics::ByteCounts;

TEST(TVXNetworkUtilizationStatisticsTest, IncrementIsNeverNegative) {
  struct Case {
    const char* what;
    Counts earlier;
    Counts later;
    Counts increment;
  };
  // Whole maps are compared, so "unchanged" demands an entry of 0 and "vanished interface" demands
  // no entry at all.
  const Case cases[] = {
      {"growth", {{"en0", 100}}, {{"en0", 250}}, {{"en0", 150}}},
      {"unchanged", {{"en0", 100}}, {{"en0", 100}}, {{"en0", 0}}},
      {"counter reset counts what it holds now", {{"en0", 5000}}, {{"en0", 40}}, {{"en0", 40}}},
      {"vanished interface adds nothing", {{"en0", 100}, {"pdp_ip0", 900}}, {{"en0", 130}}, {{"en0", 30}}},
      {"interface new in the later reading", {{"en0", 100}}, {{"en0", 100}, {"wlan0", 70}}, {{"en0", 0}, {"wlan0", 70}}},
      {"nothing at all", {}, {}, {}},
  };
  for (const Case& c : cases) {
    // The same counts serve both directions, so one expected map checks both.
    TVXNetworkUtilizationStatistics earlier(c.earlier, c.earlier);
    TVXNetworkUtilizationStatistics later(c.later, c.later);
    auto increment = later.incrementSince(earlier);
    EXPECT_EQ(increment.transmittedByteCounts(), c.increment) << c.what;
    EXPECT_EQ(increment.receivedByteCounts(), c.increment) << c.what;
  }
}

TEST(TVXNetworkUtilizationStatisticsTest, SumSaturatesAndKeepsBothSides) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  // en0 would pass the limit by 4 and is pinned to it; wlan0 exists only in a and pdp_ip0 only in
  // b, so both must survive. The received side has an empty left operand.
  TVXNetworkUtilizationStatistics a({{"en0", max - 1}, {"wlan0", 3}}, {});
  TVXNetworkUtilizationStatistics b({{"en0", 5}, {"pdp_ip0", 7}}, {{"en0", 2}});
  auto sum = a.plusStatistics(b);
  EXPECT_EQ(sum.transmittedByteCounts(), (Counts{{"en0", max}, {"pdp_ip0", 7}, {"wlan0", 3}}));
  EXPECT_EQ(sum.receivedByteCounts(), (Counts{{"en0", 2}}));
}

TEST(TVXNetworkUtilizationStatisticsTest, InterfaceClasses) {
  for (const char* name : {"pdp_ip0", "pdp_ip3", "wwan0", "rmnet_data0"}) {
    EXPECT_TRUE(TVXNetworkUtilizationMonitor::isCellularInterface(name)) << name;
    EXPECT_FALSE(TVXNetworkUtilizationMonitor::isWiFiInterface(name)) << name;
  }
  for (const char* name : {"en0", "enp0s3", "wlan0", "wlp2s0", "eth0"}) {
    EXPECT_TRUE(TVXNetworkUtilizationMonitor::isWiFiInterface(name)) << name;
    EXPECT_FALSE(TVXNetworkUtilizationMonitor::isCellularInterface(name)) << name;
  }
  // "e" and the empty name are shorter than every prefix, which exercises the length handling of
  // the match.
  for (const char* name : {"lo", "docker0", "utun0", "e", ""}) {
    EXPECT_FALSE(TVXNetworkUtilizationMonitor::isWiFiInterface(name)) << name;
    EXPECT_FALSE(TVXNetworkUtilizationMonitor::isCellularInterface(name)) << name;
  }
}

class TVXNetworkUtilizationMonitorTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Installed before a test creates its monitor, so that the first baseline already comes from
    // the fake.
    reader = tvx::testing::FakeProcessStatisticsReader::install();
    // Non-zero starting counts make a monitor that reported raw counters instead of increments
    // fail.
    reader->setInterface("en0", 1000, 2000);
    reader->setInterface("pdp_ip0", 300, 400);
    reader->setInterface("lo", 50, 50);
  }
  void TearDown() override {
    // Lets queued work finish while the fixture's platform state still exists.
    runUntilIdle();
    PlatformTest::TearDown();
  }

  // Returns only once the baseline is taken. A test that changed counters earlier could have the
  // change absorbed into the baseline and see no increment.
  std::shared_ptr<TVXNetworkUtilizationMonitor> activeMonitor() {
    // Must precede create(), whose main-queue block starts measuring only if the app is active by
    // then.
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    auto monitor = TVXNetworkUtilizationMonitor::create();
    drainMainQueue();
    // Draining the main queue only gets the start queued on the monitor's own queue, so the result
    // has to be waited for.
    EXPECT_TRUE(runUntil([&] { return monitor->isMeasuring(); }));
    return monitor;
  }

  std::shared_ptr<tvx::testing::FakeProcessStatisticsReader> reader;
};

TEST_F(TVXNetworkUtilizationMonitorTest, CountsBytesByInterfaceClass) {
  auto monitor = activeMonitor();
  reader->setInterface("en0", 1100, 2500);
  reader->setInterface("pdp_ip0", 310, 440);
  // Loopback jumps by 8950 in both directions; any leak into a class would show in the totals.
  reader->setInterface("lo", 9000, 9000);
  // This first read folds in all four increments, such as 1100 - 1000 = 100 here and 2500 - 2000 =
  // 500 for the next line. The following reads add 0 and pick from the same aggregate.
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 100);
  EXPECT_EQ(monitor->wifiReceivedByteCount(), 500);
  EXPECT_EQ(monitor->cellularTransmittedByteCount(), 10);
  EXPECT_EQ(monitor->cellularReceivedByteCount(), 40);
  // Each reader folds in what moved since the last one.
  reader->setInterface("en0", 1150, 2500);
  // The baseline is now 1100, so 50 joins the earlier 100.
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 150);
}

TEST_F(TVXNetworkUtilizationMonitorTest, VanishedInterfaceAndCounterResetNeverGoNegative) {
  auto monitor = activeMonitor();
  reader->setInterface("en0", 1500, 2600);  // +500 / +600
  reader->removeInterface("pdp_ip0");       // gone: its start counts must not be subtracted
  // Closes the period and starts one whose baseline has en0 at 1500 / 2600 and no pdp_ip0.
  EXPECT_EQ(monitor->cellularTransmittedByteCount(), 0);
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 500);

  reader->setInterface("en0", 20, 30);  // reset: counted from 0 since
  reader->setInterface("pdp_ip0", 5, 6);  // back again, new in this reading
  // 20 is below the baseline of 1500, so all of it counts: 500 + 20 = 520, and likewise 600 + 30 =
  // 630 received. pdp_ip0 has no baseline entry, so its 5 and 6 count whole.
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 520);
  EXPECT_EQ(monitor->wifiReceivedByteCount(), 630);
  EXPECT_EQ(monitor->cellularTransmittedByteCount(), 5);
  EXPECT_EQ(monitor->cellularReceivedByteCount(), 6);
}

TEST_F(TVXNetworkUtilizationMonitorTest, FailedReadingAddsNothingForItsPeriod) {
  auto monitor = activeMonitor();
  reader->setInterface("en0", 1200, 2000);
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 200);

  tvx::testing::EventRecorder recorder;
  reader->setInterface("en0", 1700, 2000);
  reader->setListingError(EACCES);
  // The end reading fails, so the 500 bytes since 1200 are dropped and the total stays at 200. The
  // restart fails too, which is why measuring has stopped.
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 200);
  EXPECT_FALSE(monitor->isMeasuring());
  recorder.settle();
  // One update reads at the end of the old period and again at the start of the next, so more than
  // one error may arrive; only the first is compared.
  ASSERT_FALSE(recorder.errorMessages().empty());
  EXPECT_EQ(recorder.errorMessages().front(),
            "Encountered system error #" + std::to_string(EACCES) + " while trying to get network statistics.");

  // A later start measures from a fresh reading.
  reader->setListingError(0);
  // The new baseline is 1700, so 1710 adds 10 to the 200, and the lost 500 don't come back.
  monitor->start();
  reader->setInterface("en0", 1710, 2000);
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 210);
}

TEST_F(TVXNetworkUtilizationMonitorTest, PausesInTheBackground) {
  auto monitor = activeMonitor();
  reader->setInterface("en0", 1100, 2000);
  TVXPostNotification(TVXNotificationApplicationDidEnterBackground, tvx::Application::sharedApplication());
  // Needs no waiting, because the background handler stops the period synchronously.
  EXPECT_FALSE(monitor->isMeasuring());
  reader->setInterface("en0", 5000, 2000);  // moved in the background: never counted
  // Closing the period added 1100 - 1000 = 100. This read finds no period running, so it takes no
  // reading and opens none.
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 100);

  TVXPostNotification(TVXNotificationApplicationWillEnterForeground, tvx::Application::sharedApplication());
  // The foreground handler starts asynchronously; changing the counter before the new baseline of
  // 5000 is taken would lose the 40 bytes expected below.
  ASSERT_TRUE(runUntil([&] { return monitor->isMeasuring(); }));
  reader->setInterface("en0", 5040, 2000);
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 140);
}

TEST_F(TVXNetworkUtilizationMonitorTest, CreatedWhileInactiveCountsNothingUntilForeground) {
  ASSERT_NE(tvx::Application::sharedApplication()->applicationState(), tvx::ApplicationState::Active);
  auto monitor = TVXNetworkUtilizationMonitor::create();
  // Runs the block create() posted, which sees an inactive app and returns without starting.
  drainMainQueue();
  EXPECT_FALSE(monitor->isMeasuring());
  reader->setInterface("en0", 9000, 9000);
  EXPECT_EQ(monitor->wifiTransmittedByteCount(), 0);
  // Not even the total above may touch the reader while nothing is being measured.
  EXPECT_EQ(reader->listingCount(), 0);
}

TEST(TVXProcessStatisticsTest, ParsesNetDevText) {
  // The first number after the colon is the received bytes and the ninth the transmitted bytes.
  // "eth0:12" has no space after the colon, and wlan0 holds the largest uint64_t, which the parser
  // must keep unclamped. The remaining lines must be dropped: too few fields, a negative number,
  // one too large for 64 bits, an empty name and a missing colon.
  const std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier "
      "compressed\n"
      "    lo: 3510118633 3280958    0    0    0     0          0         0 3510118633 3280958    0    0    0     0       0  0\n"
      "  eth0:12 1 0 0 0 0 0 0 34 2 0 0 0 0 0 0\n"
      "wlan0: 18446744073709551615 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
      "short: 1 2 3\n"
      "bad: 1 2 3 4 5 6 7 8 -9 0\n"
      "huge: 1 2 3 4 5 6 7 8 99999999999999999999999 0\n"
      ": 1 2 3 4 5 6 7 8 9\n"
      "garbage without colon\n";
  auto interfaces = tvx::parseNetDevText(text);
  // Checked before the lookups below, since operator[] would add any missing name.
  ASSERT_EQ(interfaces.size(), 3u);
  EXPECT_EQ(interfaces["lo"].received, 3510118633u);
  EXPECT_EQ(interfaces["lo"].transmitted, 3510118633u);
  EXPECT_EQ(interfaces["eth0"].received, 12u);
  EXPECT_EQ(interfaces["eth0"].transmitted, 34u);
  EXPECT_EQ(interfaces["wlan0"].received, 18446744073709551615u);
  EXPECT_EQ(interfaces["wlan0"].transmitted, 7u);
}

TEST(TVXProcessStatisticsTest, SystemReaderReadsThisProcess) {
  auto reader = tvx::systemProcessStatisticsReader();
  auto memory = reader->residentMemoryBytes();
  ASSERT_TRUE(memory);
  EXPECT_GT(*memory, 1024u * 1024u);

  auto before = reader->callingThreadCPUTimes();
  ASSERT_TRUE(before);
  // volatile keeps the compiler from removing the loop that burns CPU time.
  volatile uint64_t sink = 0;
  auto later = before;
  // Spins until user and system time together have grown by 5 ms; sleeping would not advance a
  // thread's CPU time.
  while (later->userMilliseconds + later->systemMilliseconds < before->userMilliseconds + before->systemMilliseconds + 5) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
    later = reader->callingThreadCPUTimes();
    // The loop condition dereferences later, so a failed reading has to end the test here.
    ASSERT_TRUE(later);
  }
  // Only "not less" is required, because the 5 ms may have been booked as system time.
  EXPECT_GE(later->userMilliseconds, before->userMilliseconds);

  auto listing = reader->interfaceByteCounters();
  EXPECT_EQ(listing.errorNumber, 0);
  // Expects the loopback interface under its Linux name.
  EXPECT_TRUE(listing.interfaces.count("lo"));
}

}  // namespace
