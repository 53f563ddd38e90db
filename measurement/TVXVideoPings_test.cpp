/*
 * Checks the video pings from notification to request. The fixture routes a partner host to the
 * test server, which answers every path with empty text, and the tests post notifications on a
 * measured ad and then look at what arrived. Batches run on another queue, so the tests wait for a
 * result before they count. The macro test needs no server and calls the replacing function
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TavrixMobileAds/TVXAdReward.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/foundation/Clock.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"

namespace tvx {
namespace {

constexpr char kHost[] = "track.partner.example";

class TVXVideoPingsTest : public testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    setSetting(settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    routeHostToServer(kHost);
    server().handlePrefix("/", [](const adserver::RecordedRequest&) { return adserver::Response::text(""); });
    ad = std::make_shared<testing::MeasuredAd>();
  }
  static Value list(const std::string& pathAndQuery) { return Value::array({hostURL(kHost, pathAndQuery)}); }
  // The space in "user 7" and the ampersand in "a&b" need escaping: a bare ampersand would end the
  // query value early.
  static Value rewardInfo(const std::string& type, const char* amount) {
    return Value::dictionary({{"reward", std::make_shared<TVXAdReward>(type, DecimalNumber::fromString(amount))},
                              {"userID", "user 7"},
                              {"custom_reward_string", "a&b"}});
  }
  std::shared_ptr<testing::MeasuredAd> ad;
};

TEST_F(TVXVideoPingsTest, EachListPingsOnceAtItsMomentWithTheRewardMacros) {
  TVXVideoPingMonitor::addMonitorToAd(
      ad, Value::dictionary(
              {{"video_start_urls", list("/start?t=@qz_tmstmp@&u=@qz_rwd_userid@&c=@qz_rwd_custom_data@")},
               {"video_reward_urls", list("/reward?t=@qz_tmstmp@&i=@qz_rwd_itm@&a=@qz_rwd_amt@&u=@qz_rwd_userid@&c=@qz_rwd_custom_data@")},
               {"video_complete_urls", list("/complete")}}));
  ASSERT_EQ(ad->monitorCount(), 3u);
  TVXPostNotification(TVXNotificationRewardedVideoDidStart, ad);
  // One batch at a time: concurrent macro filling trips the thread sanitizer inside the
  // uninstrumented text library.
  ASSERT_TRUE(runUntil([&] { return server().requests().size() >= 1; }));
  TVXPostNotification(TVXNotificationRewardDidGrant, ad, rewardInfo("coins", "10"));
  // The second grant carries other values and must add no request, as the reward monitor has
  // already used its one batch.
  TVXPostNotification(TVXNotificationRewardDidGrant, ad, rewardInfo("gems", "2"));
  ASSERT_TRUE(runUntil([&] { return server().requests().size() >= 2; }));
  // Gives a wrong second ping its chance to arrive before the counts below.
  runUntilIdle();
  auto start = server().requestsForPath("/start");
  ASSERT_EQ(start.size(), 1u);
  // The start post has no user info: the user ID becomes empty, while the timestamp and custom
  // data macros stay unfilled.
  EXPECT_EQ(start[0].target, "/start?t=@qz_tmstmp@&u=&c=@qz_rwd_custom_data@");
  auto reward = server().requestsForPath("/reward");
  ASSERT_EQ(reward.size(), 1u);
  EXPECT_EQ(reward[0].queryValue("i"), "coins");
  EXPECT_EQ(reward[0].queryValue("a"), "10");
  EXPECT_EQ(reward[0].queryValue("u"), "user 7");
  // Checks the raw target, since the parsed values above would not show how they were escaped.
  EXPECT_NE(reward[0].target.find("&u=user%207&c=a%26b"), std::string::npos) << reward[0].target;
  EXPECT_NEAR(std::stod(*reward[0].queryValue("t")), Clock::shared().secondsSince1970(), 60);
  // Its monitor exists, but its notification was not posted.
  EXPECT_EQ(server().requestCount("/complete"), 0u);
}

TEST(TVXVideoPingMacros, TypesAreEscapedAndEmptyListsStillGetTheirMonitor) {
  // The number 5 is no string and is skipped, so two elements give one URL.
  auto strings = TVXVideoPingURLStringsWithReplacedMacros(
      Value::array({"https://t.example/r?i=@qz_rwd_itm@&t=@qz_tmstmp@", 5}),
      Value::dictionary({{"reward", std::make_shared<TVXAdReward>("gold coins", DecimalNumber::fromString("1.5"))}}), 12.25);
  EXPECT_EQ(strings, std::vector<std::string>{"https://t.example/r?i=gold%20coins&t=12.250000"});
  auto ad = std::make_shared<testing::MeasuredAd>();
  // The empty array gets a monitor and the string "x" does not, hence the count of one.
  TVXVideoPingMonitor::addMonitorToAd(ad, Value::dictionary({{"video_start_urls", Value::array()}, {"video_reward_urls", "x"}}));
  EXPECT_EQ(ad->monitorCount(), 1u);
}

TEST_F(TVXVideoPingsTest, AStringThatIsNoWebURLIsReportedAndNotPinged) {
  // Made before the post so that it is in place when the errors come.
  testing::EventRecorder events;
  TVXVideoPingMonitor::addMonitorToAd(ad, Value::dictionary({{"video_complete_urls", Value::array({"file:///etc/hosts", "%%"})}}));
  TVXPostNotification(TVXNotificationRewardedVideoDidComplete, ad);
  auto nilPings = [&] {
    auto messages = events.errorMessages();
    return std::count(messages.begin(), messages.end(), "Cannot ping nil URL.");
  };
  // Waiting for both errors first gives the zero below its meaning; checked right after the post,
  // it would hold even if the batch had not run.
  ASSERT_TRUE(runUntil([&] { return nilPings() >= 2; }));
  EXPECT_EQ(server().requests().size(), 0u);
}

}  // namespace
}  // namespace tvx
