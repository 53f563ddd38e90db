/*
 * Drives the request statistics with posted notifications and a mock clock, then checks the
 * dictionary written for an ad request and the table kept per ad unit. Handling runs on the
 * statistics' own queue, so a test waits for that queue wherever the clock or a later check
 * depends on the handling being done. Reading the "app" statistics is itself a counted request: it
 * advances the sequence number and the counters and hands over the finished clicks, so the order
 * of the reads is part of what is tested. The last test leaves the statistics and checks the
 * identifiers that the analytics source takes from a registered bridge.
 */
#include "signals/TVXRequestStatisticsSignals.h"

#include <gtest/gtest.h>

#include "core/TVXApplication.h"
#include "core/TVXServerRequest.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/analytics/AppAnalytics.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/SystemNotifications.h"
#include "settings/TVXSQLStorage.h"
#include "signals/TVXAnalyticsSettingsSignalSource.h"
#include "signals/TVXSignalSourceKeys.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class TVXRequestStatisticsSignalsTest : public tvx::testing::SignalsTest {
 protected:
  void SetUp() override {
    SignalsTest::SetUp();
    useMockTime();
  }
  // Drains the queue once after creation, so that work queued while the object was being set up is
  // done before the test posts anything or moves the clock.
  std::shared_ptr<TVXRequestStatisticsSignals> make() {
    auto statistics = TVXRequestStatisticsSignals::create();
    statistics->waitForPendingUpdates();
    return statistics;
  }
  // The "app" statistics of one collection of the source.
  Dictionary request(const std::shared_ptr<TVXRequestStatisticsSignals>& statistics) {
    // Posted notifications must be handled before the collection, or its counters and clicks could
    // miss them.
    statistics->waitForPendingUpdates();
    Dictionary d = collect(TVXSignalSourceKeyRequestStatistics, statistics);
    return d["quality_signals"]["app"].dictionaryValue();
  }
  // The application is the default object, as the lifecycle notifications need; click and load
  // notifications are given the ad or the server request instead.
  static void post(const std::string& name, const tvx::ObjectRef& object = tvx::applicationObject(), Value info = Value()) {
    TVXPostNotification(name, object, std::move(info));
  }
  static std::shared_ptr<TVXAdContent> ad(const std::string& adUnit, const std::string& sequenceNumber) {
    auto context = TVXEventContext::create();
    context->setUserInfoObjectForKey(adUnit, "ad_unit");
    // An empty sequence number leaves "seq_num" out of the context altogether, which is the case
    // of a click that yields no record.
    if (!sequenceNumber.empty()) context->setUserInfoObjectForKey(sequenceNumber, "seq_num");
    return std::make_shared<TVXAdContent>(context);
  }
  // Click, leave the app, come back.
  static void clickAndReturn(const std::shared_ptr<TVXAdContent>& clicked) {
    post(TVXNotificationAdClickDid, clicked);
    post("com.tavrix.mt.ad.application-leave.will", clicked);
    post(TVXNotificationApplicationDidEnterBackground);
    post(TVXNotificationApplicationWillEnterForeground);
  }
  static void pushSetting(std::string_view key, Value value) { TVXSettings::sharedInstance()->pushSetting(key, std::move(value)); }
};

// Walks one instance through two sessions. Time in session adds up over the rows: 0, then 5, then
// 5 + 300 = 305, because an absence of exactly 300 seconds still keeps the session. After 301
// seconds the session's count and age restart at 0, while "seq_num" and "preqs" go on to 4 and 3,
// as they belong to the process.
TEST_F(TVXRequestStatisticsSignalsTest, SessionCountersFollowRequestsAndTheSessionTimeout) {
  auto statistics = make();
  struct Step {
    const char* name;
    double awaySeconds;  // < 0: no trip away before the request; else resign active, wait, return
    double waitSeconds;
    int64_t seq, preqs, inSession;
    double timeInSession;
  };
  const Step steps[] = {
      {"first request", -1, 0, 1, 0, 0, 0},
      {"second request", -1, 5, 2, 1, 1, 5},
      {"away exactly the timeout", 300, 0, 3, 2, 2, 305},
      {"away past the timeout", 301, 0, 4, 3, 0, 0},
      {"next in the new session", -1, 2, 5, 4, 1, 2},
  };
  for (const auto& s : steps) {
    if (s.awaySeconds >= 0) {
      post(tvx::kApplicationWillResignActiveNotification);
      // The handler is given no time of its own, so it must have run before the clock moves;
      // otherwise the moment of leaving could be taken after the advance and the absence would
      // look too short.
      statistics->waitForPendingUpdates();
      advance(s.awaySeconds);
      post(TVXNotificationApplicationWillEnterForeground);
    }
    // The wait comes before the request of its row, so the 5 seconds of the second row already
    // show in that row's age.
    advance(s.waitSeconds);
    Dictionary app = request(statistics);
    EXPECT_EQ(app["seq_num"], Value(s.seq)) << s.name;
    EXPECT_EQ(app["preqs"], Value(s.preqs)) << s.name;
    EXPECT_EQ(app["preqs_in_session"], Value(s.inSession)) << s.name;
    EXPECT_EQ(app["time_in_session"], Value(s.timeInSession)) << s.name;
    EXPECT_EQ(app["session_id"], Value(TVXSessionIdentifier())) << s.name;
    EXPECT_EQ(app["tclick"], Value::array()) << s.name;
  }
  // Lifecycle pings draw from the same counter.
  EXPECT_EQ(statistics->nextSequenceNumber(), 6);
  // The direct call took 6, so the next request gets 7.
  EXPECT_EQ(request(statistics)["seq_num"], Value(7));
}

// With the setting on, a second instance continues the session from storage. Only the session's
// count and age carry over; "seq_num" and "preqs" start again at 1 and 0.
TEST_F(TVXRequestStatisticsSignalsTest, PersistentSessionOutlivesTheProcessAndNeverGoesNegative) {
  pushSetting("persist_session_app_closure", true);
  auto storage = TVXSQLStorage::sharedInstance();
  {
    // The inner scope lets go of the first instance to imitate the end of the process, while the
    // storage keeps the session's values.
    auto first = make();
    request(first);
    advance(10);
    EXPECT_NEAR(request(first)["time_in_session"].doubleValue(), 10.0, 1e-3);
    // Resigning active marks the last engagement, from which the 200 seconds until the relaunch
    // are measured, short of the 300 second timeout. The two requests made so far and the age of
    // 10 + 200 = 210 seconds are then expected back.
    post(tvx::kApplicationWillResignActiveNotification);
    first->waitForPendingUpdates();
  }
  advance(200);
  auto relaunched = make();  // within the timeout of the last engagement
  Dictionary app = request(relaunched);
  EXPECT_EQ(app["seq_num"], Value(1));
  EXPECT_EQ(app["preqs"], Value(0));
  EXPECT_EQ(app["preqs_in_session"], Value(2));
  EXPECT_NEAR(app["time_in_session"].doubleValue(), 210.0, 1e-3);

  // A session start after now (the clock was set back) gives 0.
  double now = tvx::Clock::shared().secondsSinceReferenceDate();
  // A start 1000 seconds ahead would give an age of -1000 by plain subtraction, so the result has
  // to be held at 0.
  storage->setStringForKey(std::to_string(now + 1000), TVXStorageKeyFirstRequestTimeInSession);
  EXPECT_EQ(request(relaunched)["time_in_session"], Value(0.0));

  // Away longer than the timeout: a relaunch starts a new session.
  advance(301);
  auto later = make();
  EXPECT_EQ(request(later)["preqs_in_session"], Value(0));
}

// Follows one click from opening to its single report, then fills the list past its limit. The
// report empties the list of records, but the click count of the ad unit stays.
TEST_F(TVXRequestStatisticsSignalsTest, FinishedClicksAreReportedOnceAndBounded) {
  auto statistics = make();
  auto clicked = ad("/unit", "7");
  post(TVXNotificationAdClickDid, clicked);
  advance(1);
  EXPECT_EQ(request(statistics)["tclick"], Value::array());  // still away from the app: not finished

  post("com.tavrix.mt.ad.application-leave.will", clicked);
  post(TVXNotificationApplicationDidEnterBackground);
  advance(2);
  post(TVXNotificationApplicationWillEnterForeground);
  post("com.tavrix.mt.intermission.end.did", clicked);  // the same click ends once
  statistics->waitForPendingUpdates();
  // The test never sets "topen"; handling the click writes it into the ad's context. Times are in
  // milliseconds, so the advances of 1 and 2 seconds put "tclose" 3000 after it.
  int64_t open = clicked->context()->userInfo()["topen"].integerValue();
  Value record = Value::dictionary({{"topen", open}, {"tclose", open + 3000}, {"seq_num", "7"}});
  EXPECT_EQ(request(statistics)["tclick"], Value::array({record}));
  post("com.tavrix.mt.intermission.end.did", clicked);
  EXPECT_EQ(request(statistics)["tclick"], Value::array());  // reported once
  EXPECT_EQ(statistics->statisticsForAdUnitID("/unit"), (Dictionary{{"pcc", 1}}));

  // Background without the leave notification ends the last clicked ad; only the last ten stay.
  for (int i = 1; i <= 11; ++i) {
    // Eleven records are made, 101 to 111. Ten are kept, so the oldest falls out and 102 comes
    // first.
    auto other = ad("/unit", std::to_string(100 + i));
    post(TVXNotificationAdClickDid, other);
    post(TVXNotificationApplicationDidEnterBackground);
    post(TVXNotificationApplicationWillEnterForeground);
    statistics->waitForPendingUpdates();
  }
  const auto clicks = request(statistics)["tclick"].arrayValue();
  ASSERT_EQ(clicks.size(), 10u);
  EXPECT_EQ(clicks.front()["seq_num"], Value("102"));
  EXPECT_EQ(clicks.back()["seq_num"], Value("111"));
  // One click from the first part and eleven from the loop: the limit on records does not limit
  // this count.
  EXPECT_EQ(statistics->statisticsForAdUnitID("/unit")["pcc"], Value(12));

  // Without a sequence number there is no record.
  clickAndReturn(ad("/unit", ""));
  EXPECT_EQ(request(statistics)["tclick"], Value::array());
}

TEST_F(TVXRequestStatisticsSignalsTest, AdUnitStatisticsTable) {
  // Two ad units may have statistics. "/timed" and "/untimed" take both places, so the click on
  // "/third" is dropped.
  pushSetting("max_ad_unit_stats", 2);
  auto statistics = make();
  auto requestFor = [](const std::string& adUnit, bool named = true) {
    // The targeting names the ad unit in both cases; `named` decides whether the context does too.
    auto r = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), adUnit));
    if (named) r->context()->setUserInfoObjectForKey(adUnit, "ad_unit");
    return r;
  };
  auto timed = requestFor("/timed");
  post(TVXNotificationServerRequestNetworkRequestWill, timed);
  advance(0.25);
  post(TVXNotificationServerRequestLoadDid, timed, Value::dictionary({{"ads", Value::array({Value::dictionary()})}}));
  auto unnamed = requestFor("/timed", false);  // the targeting names the ad unit
  // The second load of "/timed" takes 500 ms after a first of 250 ms. The table is expected to
  // hold 500, neither the mean of 375 nor the sum of 750.
  post(TVXNotificationServerRequestNetworkRequestWill, unnamed);
  advance(0.5);
  post(TVXNotificationServerRequestLoadDid, unnamed, Value::dictionary({{"ads", Value::array({Value::dictionary()})}}));
  auto untimed = requestFor("/untimed");  // never went to the network
  // With no network start posted for this request there is nothing to measure from, so no "dload"
  // appears.
  post(TVXNotificationServerRequestLoadDid, untimed, Value::dictionary({{"ads", Value::array({Value::dictionary()})}}));
  auto empty = requestFor("/empty");
  post(TVXNotificationServerRequestNetworkRequestWill, empty);
  // A load that brings no ads records no duration, even though its start was posted.
  post(TVXNotificationServerRequestLoadDid, empty, Value::dictionary({{"ads", Value::array()}}));
  post(TVXNotificationAdClickDid, ad("/untimed", "1"));
  post(TVXNotificationAdClickDid, ad("/third", "1"));        // over the limit
  post(TVXNotificationAdClickDid, tvx::applicationObject());  // not an ad
  statistics->waitForPendingUpdates();

  struct Case {
    const char* adUnit;
    Dictionary expected;
  };
  const Case cases[] = {
      {"/timed", {{"dload", 500}}},  // the last load
      {"/untimed", {{"pcc", 1}}},
      {"/empty", {}},
      {"/third", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(statistics->statisticsForAdUnitID(c.adUnit), c.expected) << c.adUnit;
}

// Runs the start-up hook before the click. Were the shared instance first made by the
// sharedInstance() call further down, nothing would have observed the click and the table would be
// empty.
TEST_F(TVXRequestStatisticsSignalsTest, StartupMakesTheSharedInstanceThatObservesFromThenOn) {
  auto makeLoggers = tvx::startupServices().makeLoggers;
  ASSERT_TRUE(makeLoggers);
  makeLoggers();
  post(TVXNotificationAdClickDid, ad("/early", "1"));  // before anyone asked for the statistics
  auto shared = TVXRequestStatisticsSignals::sharedInstance();
  shared->waitForPendingUpdates();
  EXPECT_EQ(shared->statisticsForAdUnitID("/early"), (Dictionary{{"pcc", 1}}));
}

TEST_F(TVXRequestStatisticsSignalsTest, AnalyticsSourceWritesTheBridgesIdentifiers) {
  auto analyticsEntries = [&] {
    Dictionary d = collect(TVXSignalSourceKeyAnalytics, TVXAnalyticsSettingsSignalSource());
    Dictionary found;
    for (const char* key : {"hxp_app_id", "nqv_aiid", "nqv_aeid", "apm_id_origin"}) {
      // Copies only the keys that are present, so the exact comparison below also checks that
      // "nqv_aeid" is absent.
      if (d.contains(key)) found[key] = d[key];
    }
    return found;
  };
  EXPECT_EQ(analyticsEntries(), Dictionary{});  // no bridge

  tvx::analytics::AppAnalytics framework;
  framework.identifiers->setValuesForTesting({std::nullopt, "1:analytics", "instance-7", "", "manual"});
  tvx::analytics::registerAppAnalytics(framework);
  tvx::runResetHooks();
  EXPECT_EQ(analyticsEntries(),
            (Dictionary{{"hxp_app_id", "1:analytics"}, {"nqv_aiid", "instance-7"}, {"apm_id_origin", "manual"}}));
  // The registration is process-wide, so it is undone and the hooks run again to keep the bridge
  // out of later tests.
  tvx::analytics::unregisterAppAnalytics();
  tvx::runResetHooks();
}

}  // namespace
