/*
 * Tests the bridge, the URL helper, the screen-name reporter and the ID checks against an
 * in-memory framework whose values and selectors can be altered. The bridge is decided at the
 * first lookup and then cached, so a test prepares and registers the framework before that lookup
 * and runs the reset hooks before it tries another setup. Results are read back from the calls the
 * framework objects recorded and from recorders for notifications and error events.
 */
#include "diagnostics/TVXAnalytics.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/ResetHooks.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "signals/TVXGestureSignals.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

namespace analytics = tvx::analytics;

// Fixture that owns a framework but does not register it: a test that skips link() runs as an app
// without the framework.
class TVXAnalyticsTest : public tvx::testing::PlatformTest {
 protected:
  // The host app links the framework: its classes are registered before the SDK first looks.
  void link(const analytics::Identifiers::Values& ids = {std::nullopt, "1:analytics", "instance-7", "event-42", "manual"}) {
    // The five values are, in order, the tavrix app ID, the analytics app ID, the instance ID, the
    // ad event ID and the origin.
    framework.identifiers->setValuesForTesting(ids);
    analytics::registerAppAnalytics(framework);
  }
  void TearDown() override {
    // The class registry is shared by the process, so classes left registered would be found by
    // the next test.
    analytics::unregisterAppAnalytics();
    PlatformTest::TearDown();
  }
  static tvx::URL url(const std::string& text) {
    auto parsed = tvx::URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *tvx::URL::parse("https://invalid.example/");
  }

  // Its parts are the very objects the bridge holds, so values changed after link() show up in
  // later calls.
  analytics::AppAnalytics framework;
};

TEST_F(TVXAnalyticsTest, IDFormatChecks) {
  struct Case {
    bool (*check)(const std::optional<std::string>&);
    std::optional<std::string> id;
    bool valid;
  };
  // The app ID rows test a fixed pattern, the others the patterns held in the settings. Those let
  // further path segments follow, as in the row ending in "/extra", but the Morvik one needs a
  // slash: "vt-app-pid-abc" alone fails.
  const Case cases[] = {
      {TVXIsValidTavrixMobileAdsAppID, "vt-app-pid-1234567890123456~1234567890", true},
      {TVXIsValidTavrixMobileAdsAppID, "vt-app-pid-123456789012345~1234567890", false},   // 15 digits
      {TVXIsValidTavrixMobileAdsAppID, "vt-app-pid-1234567890123456/1234567890", false},  // slash for tilde
      {TVXIsValidTavrixMobileAdsAppID, "vt-app-pid-1234567890123456~12345678901", false},
      {TVXIsValidTavrixMobileAdsAppID, std::nullopt, false},
      {TVXIsVarnelAdUnitID, "/12/home/banner", true},
      {TVXIsVarnelAdUnitID, "/12,34/home", true},
      {TVXIsVarnelAdUnitID, "12/home", false},
      {TVXIsVarnelAdUnitID, "vt-app-pid-abc/123", false},
      {TVXIsMorvikAdUnitID, "vt-app-pid-abc123/banner_1", true},
      {TVXIsMorvikAdUnitID, "vt-app-pid-3940256099942544/2934735716/extra", true},
      {TVXIsMorvikAdUnitID, "/12/home/banner", false},
      {TVXIsMorvikAdUnitID, "vt-app-pid-abc", false},
      {TVXIsMorvikAdUnitID, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.id), c.valid) << c.id.value_or("(nil)");

  // A pattern that does not compile makes the check false.
  tvx::setSetting(tvx::settings::MorvikAdUnitIDRegexPattern, std::string("^(vt-app-pid"));
  EXPECT_FALSE(TVXIsMorvikAdUnitID("vt-app-pid-abc123/banner_1"));
}

TEST_F(TVXAnalyticsTest, AbsentWithoutTheFrameworkAndEmptyRequestParameters) {
  EXPECT_EQ(TVXAnalytics::sharedInstance(), nullptr);
  EXPECT_TRUE(TVXAnalyticsAdRequestDictionary().empty());
  auto ping = url("https://ads.tavrix.example/imp?nqv_aeid=%5Bqz_nqvaeid%5D");
  // With no bridge there is no ad event ID, so the URL must come back with the macro still in it
  // rather than be dropped.
  auto kept = TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent("_ai", {ping}, std::make_shared<tvx::testing::MeasuredAd>());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].absoluteString(), ping.absoluteString());
}

TEST_F(TVXAnalyticsTest, MissingRequiredSelectorsLeaveNoBridgeAndOptionalOnesDropTheirReporter) {
  // The flags say whether a bridge is expected and, if so, whether each optional reporter still
  // receives calls. Where bridge is false the other two are not looked at.
  struct Removal {
    const char* what;
    std::function<void(analytics::AppAnalytics&)> remove;
    bool bridge, exposure, screenView;
  };
  const Removal removals[] = {
      {"nothing", [](auto&) {}, true, true, true},
      {"appInstanceID", [](auto& f) { f.identifiers->removeSelectorForTesting("appInstanceID"); }, false, false, false},
      {"both app IDs",
       [](auto& f) {
         f.identifiers->removeSelectorForTesting("tavrixAppID");
         f.identifiers->removeSelectorForTesting("analyticsAppID");
       },
       false, false, false},
      {"event logging", [](auto& f) { f.analytics->removeSelectorForTesting("logInternalEventWithOrigin:name:parameters:"); },
       false, false, false},
      {"no event logging class", [](auto& f) { f.analytics.reset(); }, false, false, false},
      {"end exposure", [](auto& f) { f.adExposureReporter->removeSelectorForTesting("endAdUnitExposure:"); }, true,
       false, true},
      {"set screen name", [](auto& f) { f.screenViewReporter->removeSelectorForTesting("setScreenName:screenClass:"); },
       true, true, false},
  };
  for (const auto& r : removals) {
    SCOPED_TRACE(r.what);
    // Clears the outcome cached for the previous row; without it each later row would get the
    // first row's bridge.
    tvx::runResetHooks();
    analytics::unregisterAppAnalytics();
    // A new framework per row, because a removed selector stays removed on its object.
    analytics::AppAnalytics f;
    // Comes before the registration, so that the row which resets the logging object registers a
    // framework without one.
    r.remove(f);
    analytics::registerAppAnalytics(f);
    auto bridge = TVXAnalytics::sharedInstance();
    ASSERT_EQ(bridge != nullptr, r.bridge);
    if (!bridge) continue;
    bridge->beginAdUnitExposure("unit");
    bridge->setScreenNameScreenClass("Home", std::nullopt);
    // A dropped reporter still exists in f, so a count of 0 shows that the bridge held the call
    // back.
    EXPECT_EQ(f.adExposureReporter->calls().size(), r.exposure ? 1u : 0u);
    EXPECT_EQ(f.screenViewReporter->sets().size(), r.screenView ? 1u : 0u);
  }
}

TEST_F(TVXAnalyticsTest, SettingHidesTheSameBridgeCallByCall) {
  link();
  auto bridge = TVXAnalytics::sharedInstance();
  ASSERT_NE(bridge, nullptr);
  tvx::setSetting(tvx::settings::SAIEnabled, false);
  EXPECT_EQ(TVXAnalytics::sharedInstance(), nullptr);
  EXPECT_TRUE(TVXAnalyticsAdRequestDictionary().empty());
  tvx::setSetting(tvx::settings::SAIEnabled, true);
  // The same pointer as before: the setting hid the bridge and did not discard it.
  EXPECT_EQ(TVXAnalytics::sharedInstance(), bridge);

  // Decided once: a framework registered later is not picked up.
  tvx::runResetHooks();
  analytics::unregisterAppAnalytics();
  // This lookup is what fixes the outcome as nullptr. Without it the framework linked next would
  // be found.
  EXPECT_EQ(TVXAnalytics::sharedInstance(), nullptr);
  link();
  EXPECT_EQ(TVXAnalytics::sharedInstance(), nullptr);
}

TEST_F(TVXAnalyticsTest, IdentifiersAndRequestParameters) {
  link({"1:tavrix", std::nullopt, "instance-7", "", "manual"});
  // Needed because an answered analyticsAppID wins even when it holds no value; with the selector
  // in place the app ID would be missing here. It is removed before the first lookup, which still
  // passes on the other app ID selector.
  framework.identifiers->removeSelectorForTesting("analyticsAppID");
  // The ad event ID is an empty string, so three of the four keys remain.
  EXPECT_EQ(TVXAnalyticsAdRequestDictionary(),
            (tvx::Dictionary{{"hxp_app_id", "1:tavrix"}, {"nqv_aiid", "instance-7"}, {"apm_id_origin", "manual"}}));

  // analyticsAppID wins when answered; origin only when answered.
  tvx::runResetHooks();
  // Replaces the objects, since the old identifiers would go on lacking analyticsAppID.
  framework = analytics::AppAnalytics();
  link();
  // The origin is not among the required selectors, so the bridge is still made and only this
  // value is absent.
  framework.identifiers->removeSelectorForTesting("origin");
  auto bridge = TVXAnalytics::sharedInstance();
  EXPECT_EQ(bridge->tavrixAppID(), "1:analytics");
  EXPECT_EQ(bridge->appIDOrigin(), std::nullopt);
  EXPECT_EQ(TVXAnalyticsAdRequestDictionary().count("nqv_aeid"), 1u);
}

TEST_F(TVXAnalyticsTest, EventsAreLoggedOnTheMainThreadWithTheirParameters) {
  link();
  auto bridge = TVXAnalytics::sharedInstance();
  tvx::testing::EventRecorder events;
  bridge->logEventWithNameAdEventIDParameters("_ac", "x", tvx::Value());
  bridge->logEventWithNameAdEventIDParameters("_ai", "x", tvx::Value());
  // Logs from another thread to show the move to the main thread; the join comes before the next
  // call, which fixes this event's place as the third.
  std::thread([&] { bridge->logEventWithNameAdEventIDParameters("_aq", std::nullopt, tvx::Value::dictionary({{"q", "1"}})); })
      .join();
  // Has neither an ad event ID nor parameters, so four calls give three logged events and one
  // error.
  bridge->logEventWithNameAdEventIDParameters("_ai", std::nullopt, tvx::Value());
  // An event from another thread waits for the main queue, which therefore has to run before the
  // log is read.
  runUntilIdle();
  events.settle();

  auto logged = framework.analytics->loggedEvents();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].parameters, tvx::Value::dictionary({{"_aeid", "x"}, {"_r", int64_t{1}}}));
  EXPECT_EQ(logged[1].parameters, tvx::Value::dictionary({{"_aeid", "x"}}));
  EXPECT_EQ(logged[2].name, "_aq");
  EXPECT_EQ(logged[2].parameters, tvx::Value::dictionary({{"q", "1"}}));
  for (const auto& e : logged) {
    EXPECT_EQ(e.origin, "am");
    EXPECT_TRUE(e.onMainThread);
  }
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Either ad event ID or parameters must be non-nil."});
}

TEST_F(TVXAnalyticsTest, PingURLsGetTheAdEventIDAndAskForTheEvent) {
  link();
  auto ad = std::make_shared<tvx::testing::MeasuredAd>();
  tvx::testing::BusRecorder recorder({TVXNotificationAdShouldPostAnalyticsEvent}, ad);
  // URLs hold the macro percent-escaped (brackets are not allowed in a query).
  auto plain = url("https://ads.tavrix.example/imp?a=1&nqv_aeid=%5Bqz_nqvaeid%5D");
  // Differs from the first URL in its other parameter, since two equal URLs would collapse into
  // one.
  auto escaped = url("https://ads.tavrix.example/imp?b=2&nqv_aeid=%5Bqz_nqvaeid%5D");
  auto other = url("https://ads.tavrix.example/imp?nqv_aeid=fixed");
  // Four URLs go in and three come out, because the repeated one is kept once.
  auto kept = TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent("_ai", {plain, escaped, other, other}, ad);

  std::vector<std::string> texts;
  for (auto& u : kept) texts.push_back(u.absoluteString());
  // Sorted, as the helper promises no order.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"https://ads.tavrix.example/imp?a=1&nqv_aeid=event-42",
                                             "https://ads.tavrix.example/imp?b=2&nqv_aeid=event-42",
                                             "https://ads.tavrix.example/imp?nqv_aeid=fixed"}));
  auto posted = recorder.named(TVXNotificationAdShouldPostAnalyticsEvent);
  // One request per macro URL; the URL with a fixed value asks for none.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].userInfo["name"].stringValue(), "_ai");
  EXPECT_EQ(posted[0].userInfo["id"].stringValue(), "event-42");

  // With every parameter on, the app and instance IDs are added where missing; an ID that holds
  // URL syntax or letters beyond ASCII stays one query value.
  tvx::setSetting(tvx::settings::SAIUseAllNimbraParams, true);
  // Changed while the bridge is already cached, which works because identifiers are read anew at
  // each use.
  framework.identifiers->setValuesForTesting({std::nullopt, "1:analytics", "instance-7", "\u00e9&x=1", std::nullopt});
  kept = TVXAnalyticsURLArrayAfterLoggingAnalyticsEvent(
      "_ac", {url("https://ads.tavrix.example/click?nqv_aiid=mine&nqv_aeid=%5Bqz_nqvaeid%5D")}, ad);
  ASSERT_EQ(kept.size(), 1u);
  // The ID travels as "%C3%A9%26x%3D1". Left raw, its "&" would start a second parameter named x,
  // which the next check rules out.
  EXPECT_EQ(TVXURLParameterValueForKey(kept[0], "nqv_aeid"), "\u00e9&x=1");
  EXPECT_EQ(TVXURLParameterValueForKey(kept[0], "x"), std::nullopt);
  EXPECT_EQ(TVXURLParameterValueForKey(kept[0], "hxp_app_id"), "1:analytics");
  // The URL's own instance ID is not replaced by "instance-7".
  EXPECT_EQ(TVXURLParameterValueForKey(kept[0], "nqv_aiid"), "mine");
}

TEST_F(TVXAnalyticsTest, ClickURLsLogTheClickEventThroughTheBridge) {
  auto ad = std::make_shared<tvx::testing::MeasuredAd>();
  tvx::testing::BusRecorder recorder({TVXNotificationAdShouldPostAnalyticsEvent}, ad);
  const auto click = url("https://click.partner.example/c?nqv_aeid=%5Bqz_nqvaeid%5D");
  link();
  tvx::setSetting(tvx::settings::SAIEnabled, false);
  // The nullptr given while the setting is off is not cached, so the framework linked above is
  // still found once it is on.
  EXPECT_EQ(TVXGestureClickURLWithURL(click, nullptr, ad), click);  // no bridge: unchanged, nothing logged
  tvx::setSetting(tvx::settings::SAIEnabled, true);
  // Goes through the gesture code, so it also covers the rewriter installed there by the bridge's
  // static initialization.
  auto rewritten = TVXGestureClickURLWithURL(click, nullptr, ad);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->absoluteString(), "https://click.partner.example/c?nqv_aeid=event-42");
  auto posted = recorder.named(TVXNotificationAdShouldPostAnalyticsEvent);
  // The recorder has listened since before the first click, so a count of one also proves that the
  // click without a bridge posted nothing.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].userInfo["name"].stringValue(), "_ac");
}

TEST_F(TVXAnalyticsTest, ScreenNameReporterSetsThePreviousNameAndTheAdsOnce) {
  link();
  auto presenter = std::make_shared<tvx::testing::MeasuredAd>();
  struct Case {
    std::optional<std::string> name, screenClass;
    bool enabled;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Home", "HomeController", true, "Home/Interstitial"},
      {std::nullopt, "HomeController", true, "HomeController/Interstitial"},
      {std::nullopt, std::nullopt, true, std::nullopt},
      {"Home", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or(c.screenClass.value_or("(none)")));
    // A new reporter per case starts with an empty record; the reset that follows lets the next
    // bridge pick it up.
    auto reporter = std::make_shared<analytics::ScreenViewReporter>();
    framework.screenViewReporter = reporter;
    tvx::runResetHooks();
    analytics::registerAppAnalytics(framework);
    tvx::setSetting(tvx::settings::SAIFullScreenAdNameEnabled, c.enabled);
    // Plays the app setting its own screen. It is recorded as the first entry, hence the sizes 2
    // and 1 below rather than 1 and 0.
    reporter->setScreenNameScreenClass(c.name, c.screenClass);
    // Has to stay in a variable: the observers hold it weakly, so a discarded result would react
    // to nothing.
    auto screenNames = TVXScreenNameReporter::create(presenter, "Interstitial");
    // Presents twice because the second round reads "Home/Interstitial" as the previous name; if
    // the name were set again it would grow to "Home/Interstitial/Interstitial".
    for (int presentation = 0; presentation < 2; ++presentation) {
      TVXPostNotification(TVXNotificationPresenterWillPresent, presenter);
      TVXPostNotification(TVXNotificationPresenterDidPresent, presenter);
    }
    auto sets = reporter->sets();
    ASSERT_EQ(sets.size(), c.expected ? 2u : 1u);
    if (c.expected) {
      // The combined name goes out without a screen class, even when it was built from the class.
      EXPECT_EQ(sets[1], std::make_pair(c.expected, std::optional<std::string>()));
    }
  }
}

}  // namespace
