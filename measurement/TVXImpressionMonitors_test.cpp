/*
 * Runs the visibility, impression, manual-impression and exposure monitors on a banner in a scroll
 * view and checks what reaches the notification bus, the test server and a registered analytics
 * framework. The fixture's ad ties the parts together: monitors are attached to it and the
 * recorder counts its notifications. After a view is hidden, shown or scrolled, sample() advances
 * mock time and drains pending work so that the monitors can see the change. Ping counts are read
 * after another drain, so that a late duplicate would be caught.
 */
#include <thread>

#include "diagnostics/TVXAnalytics.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdExposureMonitor.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXImpressionMonitor.h"
#include "measurement/TVXManualImpressionMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::Rect;

// A banner on screen in a clipping scroll view, with the real visibility chain of monitors:
// view visibility -> ad visibility -> one-pixel impression.
class TVXImpressionMonitorsTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    useMockTime();
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    window = tvx::Window::create(Rect(0, 0, 400, 800));
    window->makeKeyAndVisible();
    scroll = tvx::ScrollView::create(Rect(0, 0, 400, 400));
    scroll->setContentSize(tvx::Size{400, 2000});
    window->addSubview(scroll);
    adView = tvx::View::create(Rect(0, 0, 320, 50));
    scroll->addSubview(adView);
    // The ad has to exist before the recorder, which is built for this one object; notifications
    // posted for other ads need a recorder of their own.
    ad = std::make_shared<tvx::testing::MeasuredAd>();
    recorder = std::make_unique<tvx::testing::BusRecorder>(
        std::vector<std::string>{TVXNotificationAdDidOnePixelImpression, TVXNotificationAdDidImpression}, ad);
  }
  // Unregistering here rather than in the test bodies also covers a test that an ASSERT ends
  // early, so no registration carries over into the next test.
  void TearDown() override {
    tvx::analytics::unregisterAppAnalytics();
    AdServerTest::TearDown();
  }
  // Each call builds new monitors, so a one-pixel impression that an earlier chain has already
  // given does not block the next one.
  void attachVisibilityChain() {
    ad->addMonitor(TVXViewVisibilityMonitor::create(adView, ad));
    ad->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(ad, ad));
    ad->addMonitor(TVXOnePixelImpressionMonitor::create(ad));
  }
  // The 0.2 s counts as time on or off screen, so exposure totals have to include it: 3 s of
  // waiting plus one sample gives 3.2 s.
  void sample() {
    advance(0.2);
    runUntilIdle();
  }
  // The banner is 50 high at the top of the content. With y = 600 it lies at -600 to -550, above
  // the 400-high viewport; with y = 0 it is wholly inside.
  void scrollTo(double y) {
    scroll->setContentOffset(tvx::Point{0, y});
    sample();
  }

  tvx::WindowRef window;
  std::shared_ptr<tvx::ScrollView> scroll;
  tvx::ViewRef adView;
  std::shared_ptr<tvx::testing::MeasuredAd> ad;
  std::unique_ptr<tvx::testing::BusRecorder> recorder;
};

// The cases share one ad and one recorder, so each starts by clearing the counts and replacing the
// monitors. The one-pixel count is 1 in every row because the visibility chain works independently
// of the impression type; only the relayed impression differs.
TEST_F(TVXImpressionMonitorsTest, EachImpressionTypeRecordsOnce) {
  struct Case {
    tvx::Value impressionType;  // null: missing
    size_t onePixel, impressions;
    const char* error;
  };
  const Case cases[] = {
      {int64_t{1}, 1, 1, nullptr},
      {int64_t{2}, 1, 1, nullptr},
      {int64_t{3}, 1, 0, nullptr},
      {tvx::Value(), 1, 0, "Invalid impression type: -1"},
      {int64_t{7}, 1, 0, "Invalid impression type: 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.impressionType.isNull() ? int64_t{-1} : c.impressionType.integerValue());
    recorder->clear();
    tvx::testing::EventRecorder events;
    // Hidden before the chain is attached, so that no one-pixel impression can come before the
    // attach event below.
    adView->setHidden(true);
    ad->removeMonitors();
    attachVisibilityChain();
    tvx::Value configuration = tvx::Value::dictionary();
    if (!c.impressionType.isNull()) configuration.set("impression_type", c.impressionType);
    TVXImpressionMonitor::addMonitorToAd(ad, configuration);

    // Attached to its format while off screen, then visible, hidden and visible again.
    TVXPostNotification(TVXNotificationAdAttachedToFormat, ad);
    sample();
    // The banner is still hidden here, so for type 2 the impression must have come from the attach
    // event and not from visibility.
    if (c.impressionType == tvx::Value(int64_t{2})) {
      EXPECT_EQ(recorder->count(TVXNotificationAdDidImpression), 1u);
    }
    // The second showing must add nothing: the final counts stay at one after the banner has been
    // visible twice.
    for (bool hidden : {false, true, false}) {
      adView->setHidden(hidden);
      sample();
    }
    EXPECT_EQ(recorder->count(TVXNotificationAdDidOnePixelImpression), c.onePixel);
    EXPECT_EQ(recorder->count(TVXNotificationAdDidImpression), c.impressions);
    events.settle();
    if (c.error) {
      EXPECT_EQ(events.errorMessages(), std::vector<std::string>{c.error});
    } else {
      EXPECT_TRUE(events.errorMessages().empty());
    }
  }
}

// With the setting on, the present event gives the one-pixel impression although the banner is
// hidden. Showing the banner afterwards must not give a second one, so both paths share the same
// once-only rule.
TEST_F(TVXImpressionMonitorsTest, FullScreenImpressionOnPresentAndRacingEvents) {
  tvx::setSetting(tvx::settings::EnableInterstitialImpressionOnPresent, true);
  adView->setHidden(true);
  attachVisibilityChain();
  runUntilIdle();
  TVXPostNotification(TVXNotificationInterstitialWillPresent, ad);
  EXPECT_EQ(recorder->count(TVXNotificationAdDidOnePixelImpression), 1u);
  adView->setHidden(false);
  sample();
  EXPECT_EQ(recorder->count(TVXNotificationAdDidOnePixelImpression), 1u);

  // Visibility events racing on several threads still give one impression.
  auto other = std::make_shared<tvx::testing::MeasuredAd>();
  tvx::testing::BusRecorder otherRecorder({TVXNotificationAdDidOnePixelImpression}, other);
  auto monitor = TVXOnePixelImpressionMonitor::create(other);
  std::vector<std::thread> threads;
  // The lambdas capture monitor and other by reference, so the threads must be joined before those
  // locals go out of scope. Four calls race and one notification is expected.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { monitor->postImpressionNotificationForAd(other); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(otherRecorder.count(TVXNotificationAdDidOnePixelImpression), 1u);
}

TEST_F(TVXImpressionMonitorsTest, ManualImpressionPingsItsURLsOnce) {
  tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
  routeHostToServer("track.tavrix.example");
  server().respond("/manual/a", tvx::adserver::Response::text(""));
  server().respond("/manual/b", tvx::adserver::Response::text(""));

  // An empty array and a missing key both yield no monitor.
  EXPECT_EQ(TVXManualImpressionMonitor::createForAd(ad, tvx::Value::dictionary({{"manual_tracking_urls", tvx::Value::array()}})),
            nullptr);
  EXPECT_EQ(TVXManualImpressionMonitor::createForAd(ad, tvx::Value::dictionary()), nullptr);
  // The entry "not a url" is a string, so it passes the filter in createForAd; it must not keep
  // the two valid URLs around it from being pinged.
  TVXManualImpressionMonitor::addMonitorToAd(
      ad, tvx::Value::dictionary({{"manual_tracking_urls",
                                   tvx::Value::array({hostURL("track.tavrix.example", "/manual/a"), "not a url",
                                                      hostURL("track.tavrix.example", "/manual/b")})}}));
  ASSERT_EQ(ad->monitorCount(), 1u);
  TVXPostNotification(TVXNotificationAdManualImpressionDid, ad);
  TVXPostNotification(TVXNotificationAdManualImpressionDid, ad);
  // Waits for two requests in total, then drains, so that a second ping caused by the repeated
  // notification would show up in the exact counts below.
  ASSERT_TRUE(runUntil([&] {
    return server().requestsForPath("/manual/a").size() + server().requestsForPath("/manual/b").size() >= 2;
  }));
  runUntilIdle();
  EXPECT_EQ(server().requestsForPath("/manual/a").size(), 1u);
  EXPECT_EQ(server().requestsForPath("/manual/b").size(), 1u);

  // A direct report on another thread races the one on the monitor's queue: still one ping.
  server().respond("/manual/c", tvx::adserver::Response::text(""));
  auto other = std::make_shared<tvx::testing::MeasuredAd>();
  auto monitor = TVXManualImpressionMonitor::create(other, {hostURL("track.tavrix.example", "/manual/c")});
  // The lambda holds its own shared pointer to the monitor. Whichever thread takes the URL list
  // first sends the ping; the other finds it gone. The null context makes the monitor fall back to
  // the root context.
  std::thread direct([monitor] { monitor->handleManualImpressionInContext(nullptr); });
  TVXPostNotification(TVXNotificationAdManualImpressionDid, other);
  direct.join();
  ASSERT_TRUE(runUntil([&] { return !server().requestsForPath("/manual/c").empty(); }));
  runUntilIdle();
  EXPECT_EQ(server().requestsForPath("/manual/c").size(), 1u);
}

// Scrolling away ends an exposure and scrolling back begins another. The last one has to be closed
// by the destruction of the ad, as no event reports that the banner left the screen.
TEST_F(TVXImpressionMonitorsTest, ExposureFollowsScrollingAndEndsWithTheAd) {
  tvx::analytics::AppAnalytics framework;
  tvx::analytics::registerAppAnalytics(framework);
  const tvx::Value configuration = tvx::Value::dictionary({{"initial_ad_unit_id", "/12/home/banner"}});
  EXPECT_EQ(TVXAdExposureMonitor::createForAd(ad, tvx::Value::dictionary({{"initial_ad_unit_id", ""}}), true), nullptr);
  EXPECT_EQ(TVXAdExposureMonitor::create(nullptr, "unit", true), nullptr);

  attachVisibilityChain();
  TVXAdExposureMonitor::addMonitorToAd(ad, configuration, true);
  runUntilIdle();  // on screen from now
  advance(3);
  scrollTo(600);   // off screen
  // These 5 s, and the 0.2 s sample that brings the banner back, lie between an end and a begin,
  // so they are missing from the expected 5.2 s.
  advance(5);
  scrollTo(0);     // back on screen
  advance(2);
  const auto& reporter = *framework.adExposureReporter;
  EXPECT_EQ(reporter.calls(), (std::vector<std::string>{"begin:/12/home/banner", "end:/12/home/banner",
                                                        "begin:/12/home/banner"}));
  // The ad ends while on screen: its exposure ends too.
  std::weak_ptr<tvx::testing::MeasuredAd> weakAd = ad;
  recorder.reset();
  ad.reset();
  // Holds only if nothing else still owns the ad, so it also checks that the attached monitors do
  // not keep it alive.
  ASSERT_TRUE(weakAd.expired());
  runUntilIdle();
  ASSERT_EQ(reporter.calls().size(), 4u);
  EXPECT_EQ(reporter.calls().back(), "end:/12/home/banner");
  // On screen for 3 s and the sample that moved it off, then for 2 s after the sample that brought it back.
  EXPECT_NEAR(reporter.exposureSeconds("/12/home/banner"), 3.2 + 2, 1e-6);
}

// No visibility chain is attached, so the calls come from the intermission notifications alone.
// Begin and end are each posted twice but reported once: two calls, 7 s apart.
TEST_F(TVXImpressionMonitorsTest, IntermissionExposureAndNoBridge) {
  tvx::analytics::AppAnalytics framework;
  tvx::analytics::registerAppAnalytics(framework);
  auto monitor = TVXAdExposureMonitor::create(ad, "vt-app-pid-1/interstitial", false);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, ad);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, ad);
  advance(7);
  TVXPostNotification(TVXNotificationIntermissionDidEnd, ad);
  TVXPostNotification(TVXNotificationIntermissionDidEnd, ad);
  EXPECT_EQ(framework.adExposureReporter->calls().size(), 2u);
  EXPECT_NEAR(framework.adExposureReporter->exposureSeconds("vt-app-pid-1/interstitial"), 7, 1e-6);

  // With the bridge turned off nothing is reported.
  tvx::setSetting(tvx::settings::SAIEnabled, false);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, ad);
  EXPECT_EQ(framework.adExposureReporter->calls().size(), 2u);
}

}  // namespace
