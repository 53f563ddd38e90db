/*
 * Checks the render statistics on a mocked clock: the statistics string, which ends are accepted,
 * the escaping in ping URLs, the notification and the use from two threads. Most objects come from
 * the fixture's ended(), which builds one from a dictionary, starts it, advances the clock and
 * ends it, so the latencies in the expected strings are exact. Expected strings read as
 * allocation, status, milliseconds and rule line, separated by dots.
 */
#include "core/TVXAdConfigurationRenderStatistics.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXURLUtilities.h"
#include "settings/TVXSettings.h"
#include "platform/foundation/Dispatch.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

class RenderStatisticsTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Must precede the first startTiming(), or the start would come from the real clock and the
    // end from the mocked one.
    useMockTime();
  }
  // Statistics of a configuration with these fields, ended after `seconds` with the status and error.
  TVXAdConfigurationRenderStatisticsRef ended(tvx::Dictionary fields, double seconds, int64_t status, tvx::ErrorRef error) {
    auto statistics = std::make_shared<TVXAdConfigurationRenderStatistics>(Value(std::move(fields)), nullptr);
    statistics->startTiming();
    advance(seconds);
    statistics->endTimingWithExitStatus(status, std::move(error));
    return statistics;
  }
};

TEST_F(RenderStatisticsTest, StatisticsStringTable) {
  auto other = tvx::Error::make("other.network", -3);
  struct Case {
    tvx::Dictionary fields;
    double seconds;
    int64_t status;
    tvx::ErrorRef error;
    const char* expected;
  };
  // The 0.0003 s row rounds down to no elapsed time and shows the 1 ms minimum. The last three
  // rows vary one condition at a time: the error code appears for a foreign domain with a rule
  // line, and goes away without the rule line or with the library's own error.
  const Case cases[] = {
      {{}, 0.4, 0, nullptr, ".0.400."},
      {{{"allocation_id", "a"}}, 0.0003, 0, nullptr, "a.0.1."},
      {{{"rule_line_external_id", "r"}}, 1, 1, other, ".1.1000.r.-3"},
      {{}, 1, 1, other, ".1.1000."},
      {{{"rule_line_external_id", "r"}}, 1, 1, TVXErrorWithRequestCodeAndDescription(3), ".1.1000.r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ended(c.fields, c.seconds, c.status, c.error)->fillURLStatisticsString(), c.expected);
  }
}

TEST_F(RenderStatisticsTest, OnlyNotAttemptedTakesASecondEndAndLoadedTurnsLost) {
  // Status 9 leaves the object open for one more end. The clock moves on another second before it,
  // so the latency becomes 2000 and not 1000, counted from the original start.
  auto notAttempted = ended({}, 1, 9, nullptr);
  advance(1);
  notAttempted->endTimingWithExitStatus(0, nullptr);
  EXPECT_EQ(notAttempted->fillURLStatisticsString(), ".0.2000.");
  auto loaded = ended({}, 1, 0, nullptr);
  // This end comes after a successful one and must change nothing, although it brings an error.
  loaded->endTimingWithExitStatus(1, TVXErrorWithRequestCodeAndDescription(1));
  EXPECT_EQ(loaded->exitStatus(), 0);
  loaded->updateExitStatusToLoadedButLostIfNecessary();
  EXPECT_EQ(loaded->exitStatus(), 8);
  // The error is null here, so it is the status 1 alone that keeps the object from turning into
  // "lost".
  auto failed = ended({}, 1, 1, nullptr);
  failed->updateExitStatusToLoadedButLostIfNecessary();
  EXPECT_EQ(failed->exitStatus(), 1);

  // The time comes from the argument and not from the objects: 1.2345 s rounds to 1235. The
  // doubled "@" in the last parameter is not a macro and has to come through untouched.
  auto urls = TVXFillAndNoFillURLsWithReplacedMacros(
      std::vector<std::string>{"https://x.example/?s=@qz_adnetstatus@&t=@qz_ttr@&k=@@qz_ttr@"}, {notAttempted, loaded}, 1.2345);
  ASSERT_TRUE(urls);
  EXPECT_EQ(urls->front(), "https://x.example/?s=.0.2000._.8.1000.&t=1235&k=@@qz_ttr@");
  EXPECT_FALSE(TVXFillAndNoFillURLsWithReplacedMacros(std::nullopt, {loaded}, 1));
}

// What the server sends as IDs lands in the ping URLs as query text, and the settings decide what
// the string and the response info carry.
TEST_F(RenderStatisticsTest, ServerIDsAreEscapedAndSettingsGateTheExtras) {
  // The IDs hold characters that would end a parameter, start a fragment or split the path if they
  // reached the URL as they are.
  auto odd = ended({{"allocation_id", "a&b=c#d"}, {"rule_line_external_id", "r/1?x y"}}, 1, 0, nullptr);
  auto urls = TVXFillAndNoFillURLsWithReplacedMacros(std::vector<std::string>{"https://x.example/?s=@qz_adnetstatus@&t=1"},
                                                     {odd}, 1);
  ASSERT_TRUE(urls);
  EXPECT_EQ(urls->front(), "https://x.example/?s=a%26b%3Dc%23d.0.1000.r%2F1%3Fx%20y&t=1");
  auto url = tvx::URL::parse(urls->front());
  // Decoding the parameter gives back the exact string, so the escaping loses nothing. The
  // parameter after it is still intact, which shows that the "&" in the ID did not split the
  // query.
  EXPECT_EQ(TVXURLParameterValueForKey(url, "s"), odd->fillURLStatisticsString());
  EXPECT_EQ(TVXURLParameterValueForKey(url, "t"), "1");

  ASSERT_TRUE(runUntilIdle());  // the first object's notification is out before the observer starts
  // Atomic because the notification is posted from a global queue, not from the test's thread.
  std::atomic<int> posted{0};
  std::atomic<int64_t> latency{-1};
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      "com.tavrix.ad-configuration.load.did", nullptr, nullptr, [&](const tvx::Notification& n) {
        latency = n.userInfo["latency"].integerValue(-1);
        ++posted;
      });
  // Stored before the object is created, since the instance name is filtered in the constructor;
  // the error code setting is read later, when the string is built.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"tvxs:include_adapter_error_code_in_statistics", false},
                                                           {"should_contain_ad_source_instance_name_and_id", false}});
  auto other = ended({{"rule_line_external_id", "r"}, {"ad_source_instance_name", "i"}, {"ad_source_name", "n"}}, 0.25, 1,
                     tvx::Error::make("other.network", -3));
  other->endTimingWithExitStatus(0, nullptr);  // a second end is not posted
  EXPECT_EQ(other->fillURLStatisticsString(), ".1.250.r");
  EXPECT_EQ(other->networkResponseInfo()->adSourceName(), std::optional<std::string>("n"));
  // Only the instance name is withheld; the source name from the same configuration is still
  // reported.
  EXPECT_FALSE(other->networkResponseInfo()->adSourceInstanceName());
  // Lets the queued notification arrive, so that the count of 1 also proves that the second end
  // posted nothing.
  ASSERT_TRUE(runUntilIdle());
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  EXPECT_EQ(posted.load(), 1);
  EXPECT_EQ(latency.load(), 250);
}

// The pipeline gives a configuration up on its queue while the late render ends it on another:
// one of the two ends counts, and what is read meanwhile is whole.
TEST_F(RenderStatisticsTest, APipelineEndAndALateRenderEndFromTwoThreads) {
  // Repeated because which end comes first depends on scheduling, and one round would try a single
  // order.
  for (int round = 0; round < 50; ++round) {
    auto statistics = std::make_shared<TVXAdConfigurationRenderStatistics>(
        Value(tvx::Dictionary{{"allocation_id", "a"}, {"ad_network_class_name", "Late"}}), nullptr);
    statistics->startTiming();
    tvx::DispatchGroup group;
    // The block holds its own reference to the object. Its end competes with the timed-out end
    // below, and whichever takes the lock first is kept, since neither status is the not-attempted
    // one that allows another.
    group.async(tvx::DispatchQueue::global(), [statistics] {
      statistics->endTimingWithExitStatus(TVXAdRenderExitStatusLoaded, nullptr);
      statistics->updateAdNetworkClassName("LateAgain");
    });
    statistics->endTimingWithExitStatus(TVXAdRenderExitStatusTimedOut, TVXErrorWithInternalCodeAndDescription(2));
    (void)statistics->fillURLStatisticsString();
    (void)statistics->adapterVersion();
    // Both ends and the class name update are done after this wait, so the values read below are
    // final.
    ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
    const int64_t status = statistics->exitStatus();
    EXPECT_TRUE(status == TVXAdRenderExitStatusLoaded || status == TVXAdRenderExitStatusTimedOut) << status;
    // The mocked clock never advances here, so the elapsed time is 0 and the minimum of 1 ms
    // appears whichever end won.
    EXPECT_EQ(statistics->fillURLStatisticsString(), "a." + std::to_string(status) + ".1.");
    EXPECT_EQ(statistics->networkResponseInfo()->adNetworkClassName(), std::optional<std::string>("LateAgain"));
  }
}

}  // namespace
