/*
 * Drives the active view monitor with notifications and mock time, then reads back what arrived at
 * its two receivers: the ad's own creative and a shared page from the local test server. The
 * fixture supplies a window, an ad and helpers that post a notification and then call settle(), so
 * a test can check the result at once. A unit goes out once there is an impression, a visibility
 * record and a receiver, and the tests withhold these in turn. The first report meant for the
 * shared page starts its load and is lost to it, which explains the differing counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "formats/TVXIntermission.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXActiveViewMonitor.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXImpressionMonitor.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXScrollMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "TavrixMobileAds/TVXAudioVideoManager.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXAnalyticsEventMonitor.h"
#include "web/TVXJSContextController.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::Rect;
using tvx::Value;

// A creative that keeps what active view tells it.
constexpr char kCreative[] = R"~(<!DOCTYPE html><html><head><script>
window.units = []; window.scrolls = [];
function ZEPH_updateActiveView(a) { window.units.push(a.units[0]); }
function ZEPH_updateActiveViewScroll(a) { window.scrolls.push(a.units[0]); }
function sendVMSG(url) { window.webkit.messageHandlers.tvxVMSGHandler.postMessage(url); }
</script></head><body><div style="height: 50px">ad</div></body></html>)~";

// Arguments go top, bottom, left, right, not x, y, width, height. The view frame Rect(10, 20, 320,
// 50) becomes box(20, 70, 10, 330): bottom is 20 + 50 and right is 10 + 320.
Value box(double top, double bottom, double left, double right) {
  return Value(tvx::Dictionary{{"top", top}, {"bottom", bottom}, {"left", left}, {"right", right}});
}

class TVXActiveViewTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    useMockTime();
    tvx::Application::sharedApplication()->finishLaunchingForTesting();
    // The shared page of our own, kept beside the SDK core stand-in.
    setSettings({{TVXSettingsKeyActiveViewHTMLURLString, servePage("/active_view.html", tvx::testing::creativeFile("../pages/active_view.html"))}});
    window = tvx::Window::create(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    ad = std::make_shared<tvx::testing::MeasuredAd>();
  }

  // Returns a view that has finished loading kCreative and sits directly in the window, so its
  // frame is also its place in window coordinates. The wait matters: action() and creativeUnits()
  // call into the creative's script and need its functions and arrays to exist.
  std::shared_ptr<TVXWebAdView> loadCreative() {
    auto view = TVXWebAdView::create(Rect(10, 20, 320, 50), ad->context());
    bool done = false;
    view->loadHTMLString(kCreative, tvx::testing::ScriptPageTest::pageURL("/creative.html"), [&](const tvx::ErrorRef& error) {
      EXPECT_EQ(error, nullptr);
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    window->addSubview(view);
    return view;
  }
  // Lets queued work, page timers and answers run without reaching a sampling tick. A page's
  // timers fire on its content thread, so a round trip through the shared page follows each step.
  void settle() {
    // Four steps of 2 ms move the clock by 8 ms, far less than the 0.2 s the tests advance to get
    // a tick. Evaluating "0" changes nothing in the page; waiting for its answer is the point.
    for (int i = 0; i < 4; i++) {
      runUntilIdle();
      advance(0.002);
      if (auto context = TVXJSContextController::sharedInstance()->activeViewContext()) {
        evaluateInWebView(context->JSContext()->webViewController()->webView(), "0");
      }
    }
    runUntilIdle();
  }
  void impression() {
    TVXPostNotification(TVXNotificationAdDidImpression, ad);
    settle();
  }
  // The name is pasted into a single-quoted script string, so it must hold no quote. The trailing
  // true gives the evaluation a plain value to return instead of the undefined that sendVMSG
  // yields.
  void action(const std::shared_ptr<TVXWebAdView>& view, const std::string& name) {
    evaluateInWebView(view->webViewController()->webView(), "sendVMSG('vmsg://tvx/" + name + "'); true");
    settle();
  }
  // A viewability record as the visibility monitor posts it.
  void viewability(const tvx::ObjectRef& source, Value info) {
    TVXPostNotification(TVXNotificationViewViewabilityDidChange, source, info);
    settle();
  }
  // An invisible record keeps the view's bounds but gets an empty visible rectangle. With
  // withWindow false the window bounds are left out altogether instead of set to zero, which lets
  // a test check the fallback for a missing key. The container Rect(0, 0, 390, 400) should come
  // out as box(0, 400, 0, 390).
  static Value record(bool visible, bool withWindow = true) {
    Value info;
    info.set(TVXViewVisibilityKeyVisible, visible);
    info.set(TVXViewabilityKeyWindowVisible, withWindow);
    if (withWindow) info.set(TVXViewabilityKeyWindowBounds, tvx::GeometryValue::withRect(Rect(0, 0, 390, 844)));
    info.set(TVXViewabilityKeyViewBounds, tvx::GeometryValue::withRect(Rect(10, 20, 320, 50)));
    info.set(TVXViewabilityKeyViewVisibleBounds, tvx::GeometryValue::withRect(visible ? Rect(10, 20, 320, 50) : Rect()));
    info.set(TVXViewabilityKeyScrollableContainersBounds, Value(tvx::Array{tvx::GeometryValue::withRect(Rect(0, 0, 390, 400))}));
    return info;
  }
  Value creativeUnits(const std::shared_ptr<TVXWebAdView>& view, const char* list = "units") {
    return evaluateInWebView(view->webViewController()->webView(), std::string("window.") + list);
  }
  // What the shared page received: [{form, unit}].
  Value pageUnits() {
    auto context = TVXJSContextController::sharedInstance()->activeViewContext();
    if (!context) return Value(tvx::Array());
    return evaluateInWebView(context->JSContext()->webViewController()->webView(), "window.units");
  }
  // Waits until the reporter holds the shared context, which the first report to it loads.
  void waitForContext(const std::shared_ptr<TVXActiveViewMonitor>& monitor) {
    ASSERT_TRUE(runUntil([&] { return monitor->activeViewReporter()->holdsActiveViewContext(); }));
    settle();
  }
  size_t pageRequests() { return server().requestCount("/active_view.html"); }

  tvx::WindowRef window;
  std::shared_ptr<tvx::testing::MeasuredAd> ad;
};

// Follows one banner through its life with real visibility and scroll monitors instead of posted
// records: scroll messages before the impression, a tick lost to the page while it loads, a tick
// that reaches both receivers, and the final unit.
TEST_F(TVXActiveViewTest, UnitsReachTheCreativeAndTheSharedPage) {
  auto view = loadCreative();
  auto visibility = TVXViewVisibilityMonitor::create(view, ad);
  auto scroll = TVXScrollMonitor::create(view, ad);
  // A line separator in the server's configuration must not break the creative's script.
  tvx::Dictionary configuration{{"label", "a\u2028b\u2029c"}, {"n", 1}};
  auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, true, configuration);
  advance(0.2);
  settle();

  // Before the impression only scroll messages arrive, tracking or not.
  action(view, "trackActiveViewUnit");
  EXPECT_EQ(creativeUnits(view).arrayValue().size(), 0u);
  Value scrolls = creativeUnits(view, "scrolls");
  ASSERT_GE(scrolls.arrayValue().size(), 1u);
  EXPECT_EQ(scrolls[0]["adBox"], box(20, 70, 10, 330));
  EXPECT_EQ(pageRequests(), 0u);

  impression();
  advance(0.2);  // the first tick: to the creative; the context starts loading, the unit is lost
  settle();
  waitForContext(monitor);
  EXPECT_TRUE(pageUnits().arrayValue().empty());
  // Second tick. The creative now holds two units and the page one, so units[1] and page[0] come
  // from the same tick.
  advance(0.2);
  settle();

  Value units = creativeUnits(view);
  ASSERT_EQ(units.arrayValue().size(), 2u);
  Value unit = units[1];
  EXPECT_EQ(unit["adBox"], box(20, 70, 10, 330));
  EXPECT_EQ(unit["globalVisibleBox"], box(20, 70, 10, 330));
  EXPECT_EQ(unit["viewBox"], box(0, 844, 0, 390));
  EXPECT_EQ(unit["scrollableContainerBoxes"], Value(tvx::Array()));
  EXPECT_EQ(unit["isVisible"], Value("1"));
  EXPECT_EQ(unit["isSubViewOfVisibleWindow"], Value("1"));
  EXPECT_EQ(unit["zephVersion"], Value("zeph-sdk-i-v11.8.0"));
  EXPECT_EQ(unit["adFormat"], Value("banner_mb"));
  EXPECT_EQ(unit["activeViewJSON"], Value(configuration));
  EXPECT_EQ(unit["hashCode"], Value(ad->context()->identifier()));
  EXPECT_EQ(unit["isAnalyticsLoggingEnabled"], Value(true));
  EXPECT_EQ(unit["appMuted"], Value(false));
  EXPECT_EQ(unit["appVolume"], Value(1));
  EXPECT_EQ(unit["deviceVolume"], Value(0));
  EXPECT_EQ(unit["screenDimension"], TVXActiveViewBox(tvx::Screen::mainScreen()->bounds()));
  EXPECT_EQ(unit["screenOrientation"], Value(1));
  EXPECT_TRUE(unit["ports"].isNull());
  EXPECT_TRUE(unit["doneReasonCode"].isNull());
  // Read after the unit was made, so it is an upper bound for the timestamp. Nanoseconds since
  // boot are divided by 1,000,000 to give milliseconds: 1,500,000,000 ns is 1500.
  int64_t now = static_cast<int64_t>(tvx::Clock::shared().nanosecondsSinceBoot() / 1000000);
  EXPECT_GT(unit["timestamp"].integerValue(), 0);
  EXPECT_LE(unit["timestamp"].integerValue(), now);

  // The page got the same unit from the same report.
  Value page = pageUnits();
  ASSERT_EQ(page.arrayValue().size(), 1u);
  EXPECT_EQ(page[0]["form"], Value("classic"));
  // Comparing whole units also compares their timestamps, so two units built separately at
  // different times would fail here.
  EXPECT_EQ(page[0]["unit"], unit);

  // The ad goes away: one final unit to each.
  monitor.reset();
  settle();
  units = creativeUnits(view);
  ASSERT_EQ(units.arrayValue().size(), 3u);
  EXPECT_EQ(units[2]["doneReasonCode"], Value("u"));
  page = pageUnits();
  ASSERT_EQ(page.arrayValue().size(), 2u);
  EXPECT_EQ(page[1]["unit"]["doneReasonCode"], Value("u"));
}

TEST_F(TVXActiveViewTest, NothingIsReportedWithoutImpressionRecordOrReceiver) {
  auto view = loadCreative();
  {
    // No configuration and a creative that never asks: no reports, no page load.
    auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false, std::nullopt);
    settle();
    viewability(ad, record(true));
    impression();
    advance(0.2);
    settle();
    monitor.reset();
    settle();
  }
  EXPECT_EQ(pageRequests(), 0u);
  EXPECT_TRUE(creativeUnits(view).arrayValue().empty());

  // A creative that asks, but before the first record nothing goes out; the impression alone
  // starts ticks that find no record.
  auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false, std::nullopt);
  settle();
  action(view, "trackActiveViewUnit");
  impression();
  advance(0.2);
  settle();
  EXPECT_TRUE(creativeUnits(view).arrayValue().empty());
  viewability(ad, record(false, false));
  Value units = creativeUnits(view);
  ASSERT_EQ(units.arrayValue().size(), 1u);
  EXPECT_EQ(units[0]["viewBox"], box(0, 0, 0, 0));  // no window bounds in the record
  EXPECT_EQ(units[0]["isVisible"], Value("0"));
  EXPECT_EQ(units[0]["isSubViewOfVisibleWindow"], Value("0"));
  EXPECT_EQ(units[0]["scrollableContainerBoxes"], Value(tvx::Array{box(0, 400, 0, 390)}));
  EXPECT_TRUE(units[0]["activeViewJSON"].isNull());

  // Withdrawn: no more units.
  action(view, "untrackActiveViewUnit");
  viewability(ad, record(true));
  EXPECT_EQ(creativeUnits(view).arrayValue().size(), 1u);
  EXPECT_EQ(pageRequests(), 0u);
}

TEST_F(TVXActiveViewTest, NoUnitBeforeTheImpressionWhetherOrNotTheStatusIsCheckedFirst) {
  auto view = loadCreative();
  for (bool checkFirst : {true, false}) {
    SCOPED_TRACE(checkFirst ? "checked before the update" : "not checked before the update");
    tvx::setSetting(tvx::settings::ActiveViewShouldCheckStatusBeforeUpdate, checkFirst);
    // Both passes share one creative, so units left by the first pass must go before the empty
    // check below.
    evaluateInWebView(view->webViewController()->webView(), "window.units = []; true");
    // The ad is shared too. Its impression in the first pass must not count for the monitor of the
    // second, which has to see one itself.
    auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false, std::nullopt);
    settle();
    action(view, "trackActiveViewUnit");
    viewability(ad, record(true));
    advance(0.2);
    settle();
    EXPECT_TRUE(creativeUnits(view).arrayValue().empty());
    impression();
    viewability(ad, record(true));
    EXPECT_FALSE(creativeUnits(view).arrayValue().empty());
    monitor.reset();
    settle();
  }
}

// The configuration makes the shared page answer its second unit with an untrack request. From
// then on the page gets nothing more from this monitor, not even the final unit, while the
// creative keeps receiving. Both ways of calling the page, classic and async, must act alike.
TEST_F(TVXActiveViewTest, UntrackAnswerEndsContextReportsForGoodWhileTheCreativeGoesOn) {
  std::mutex mutex;
  std::vector<std::string> analytics;
  TVXSetAnalyticsEventLogger([&](const std::string& name, const std::optional<std::string>&, const std::optional<tvx::Dictionary>&) {
    std::lock_guard lock(mutex);
    analytics.push_back(name);
  });
  for (bool asyncForm : {false, true}) {
    SCOPED_TRACE(asyncForm);
    setSettings({{TVXSettingsKeyUpdateActiveViewAsyncJavascriptFunction, asyncForm}});
    auto view = loadCreative();
    auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false,
                                                tvx::Dictionary{{"untrack_after", 2}, {"analytics_event", "av_unit"}});
    settle();
    action(view, "trackActiveViewUnit");
    impression();
    viewability(ad, record(true));  // loads the context; this unit is lost to it
    waitForContext(monitor);
    // Later counts are relative to this one, so units the page may still hold from an earlier pass
    // do not matter.
    size_t before = pageUnits().arrayValue().size();
    // Four records alternate between visible and not visible. The page takes the first two and the
    // creative all four, which with the record that loaded the context makes 5 units there; the
    // final unit makes 6.
    for (int i = 0; i < 4; i++) viewability(ad, record(i % 2 == 0));
    Value page = pageUnits();
    ASSERT_EQ(page.arrayValue().size(), before + 2);  // the second answers untrack
    EXPECT_EQ(page[before]["form"], Value(asyncForm ? "async" : "classic"));
    EXPECT_TRUE(monitor->activeViewReporter()->activeViewContextUntracked());
    EXPECT_EQ(creativeUnits(view).arrayValue().size(), 5u);

    monitor.reset();  // the final report does not go to an untracked context
    settle();
    EXPECT_EQ(pageUnits().arrayValue().size(), before + 2);
    EXPECT_EQ(creativeUnits(view).arrayValue().size(), 6u);
    ad = std::make_shared<tvx::testing::MeasuredAd>();
  }
  std::lock_guard lock(mutex);
  // Two units reach the page per pass and each logs one event, so two passes give four.
  EXPECT_EQ(analytics, (std::vector<std::string>{"av_unit", "av_unit", "av_unit", "av_unit"}));
  // The logger holds references to mutex and analytics, which end with this test.
  TVXSetAnalyticsEventLogger(nullptr);
}

// An interstitial gets a final report when its intermission ends and another when the monitor goes
// away. The page takes just the first of them, while the creative gets both, so its three units
// are one for the record and two final ones.
TEST_F(TVXActiveViewTest, InterstitialSendsOneFinalUnitToThePageAndTwoToTheCreative) {
  auto view = loadCreative();
  auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatInterstitial, false, tvx::Dictionary{{"a", 1}});
  settle();
  action(view, "trackActiveViewUnit");
  impression();
  viewability(ad, record(true));
  waitForContext(monitor);
  size_t before = pageUnits().arrayValue().size();

  TVXPostNotification(TVXNotificationIntermissionDidEnd, ad);
  settle();
  monitor.reset();
  settle();
  Value page = pageUnits();
  ASSERT_EQ(page.arrayValue().size(), before + 1);
  EXPECT_EQ(page[before]["unit"]["doneReasonCode"], Value("u"));
  Value units = creativeUnits(view);
  ASSERT_EQ(units.arrayValue().size(), 3u);
  EXPECT_EQ(units[1]["doneReasonCode"], Value("u"));
  EXPECT_EQ(units[2]["doneReasonCode"], Value("u"));
}

// With a null web ad view there is no creative, so the shared page is the sole receiver. The first
// record starts the load and is lost, and the scroll message has nowhere to go. That leaves one
// unit, and its isVisible of 0 shows that it came from the second record.
TEST_F(TVXActiveViewTest, NativeAdReportsToThePageOnly) {
  auto native = TVXActiveViewMonitor::create(ad, ad, nullptr, TVXActiveViewAdFormatNative, false, tvx::Dictionary{{"a", 1}});
  settle();
  impression();
  viewability(ad, record(true));
  waitForContext(native);
  TVXPostNotification(TVXNotificationViewScrollDidChange, ad, record(true));  // no receiver
  viewability(ad, record(false));
  Value page = pageUnits();
  ASSERT_EQ(page.arrayValue().size(), 1u);
  EXPECT_EQ(page[0]["unit"]["adFormat"], Value("native_advanced"));
  EXPECT_EQ(page[0]["unit"]["isVisible"], Value("0"));
}

// A final report that the context drops (here: its load only starts) ends the final operation at
// once, not after active_view_untrack_ti.
TEST_F(TVXActiveViewTest, DroppedFinalReportEndsAtOnce) {
  auto monitor = TVXActiveViewMonitor::create(ad, ad, nullptr, TVXActiveViewAdFormatNative, false, tvx::Dictionary{{"a", 1}});
  settle();
  impression();
  // Holding the reporter keeps it alive after the monitor is gone, so its final state can be read.
  auto reporter = monitor->activeViewReporter();
  // Storing the record directly, without a notification, sends no report. The context is therefore
  // not loading yet when the final report, caused by the reset, asks for it.
  reporter->setVisibilityInformation(record(true));
  monitor.reset();
  settle();
  EXPECT_TRUE(reporter->activeViewContextUntracked());
  EXPECT_FALSE(reporter->holdsActiveViewContext());
}

TEST_F(TVXActiveViewTest, InsecurePageIsNeverLoaded) {
  tvx::testing::EventRecorder events;
  setSettings({{TVXSettingsKeyActiveViewHTMLURLString, pageURL("/active_view.html", false)}});
  auto monitor = TVXActiveViewMonitor::create(ad, ad, nullptr, TVXActiveViewAdFormatNative, false, tvx::Dictionary{{"a", 1}});
  settle();
  impression();
  viewability(ad, record(true));
  auto loadErrors = [&] {
    size_t n = 0;
    for (const auto& message : events.errorMessages()) n += message.rfind("Error loading active view context. Error: ", 0) == 0;
    return n;
  };
  ASSERT_TRUE(runUntil([&] { return loadErrors() == 1; }));
  // The refusal comes before the network: the error is posted although the server saw no request.
  EXPECT_EQ(pageRequests(), 0u);
  EXPECT_FALSE(monitor->activeViewReporter()->holdsActiveViewContext());
}

// With updates on no changes switched off, a tick sends a unit when the volume differs from the
// last one reported, while the creative's request and a volume notification still report at once.
// The last step shows this: the count goes from 2 to 3 with just settle() in between and no 0.2 s
// advance.
TEST_F(TVXActiveViewTest, WithoutUpdatesOnNoChangesTicksReportOnlyWhenTheVolumeChanged) {
  setSettings({{TVXSettingsKeyEnableActiveViewUpdatesWithNoChanges, false}});
  auto view = loadCreative();
  auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false, std::nullopt);
  settle();
  viewability(ad, record(true));  // no receiver yet
  impression();                   // reports at once, still to no one
  EXPECT_EQ(creativeUnits(view).arrayValue().size(), 0u);
  action(view, "trackActiveViewUnit");  // reports at once
  EXPECT_EQ(creativeUnits(view).arrayValue().size(), 1u);
  for (int i = 0; i < 5; i++) {
    advance(0.2);
    settle();
  }
  EXPECT_EQ(creativeUnits(view).arrayValue().size(), 2u);  // only the first tick: -1 became 0
  TVXPostNotification(TVXNotificationApplicationVolumeDidChange, TVXMobileAds::sharedInstance());
  settle();
  EXPECT_EQ(creativeUnits(view).arrayValue().size(), 3u);
}

// With the real sampling chain (view visibility, ad visibility, one-pixel impression): the ad
// comes on screen, and every unit from the impression on carries the record of the sample that
// caused it, never the earlier off-screen one.
TEST_F(TVXActiveViewTest, UnitsFromTheImpressionOnCarryTheSampleThatCausedIt) {
  for (bool updatesWithNoChanges : {true, false}) {
    SCOPED_TRACE(updatesWithNoChanges);
    setSettings({{TVXSettingsKeyEnableActiveViewUpdatesWithNoChanges, updatesWithNoChanges}});
    ad = std::make_shared<tvx::testing::MeasuredAd>();
    auto view = loadCreative();
    view->setHidden(true);
    // These monitors take the place of the posted records and impressions of the other tests. They
    // belong to the ad, so removeMonitors() below ends them, while the active view monitor is held
    // apart and reset by itself.
    ad->addMonitor(TVXViewVisibilityMonitor::create(view, ad));
    ad->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(ad, ad));
    ad->addMonitor(TVXOnePixelImpressionMonitor::create(ad));
    TVXImpressionMonitor::addMonitorToAd(ad, Value::dictionary({{"impression_type", int64_t{1}}}));
    auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false, std::nullopt);
    settle();
    action(view, "trackActiveViewUnit");
    advance(0.2);  // an off-screen sample: its record is stored, nothing is sent yet
    settle();
    EXPECT_TRUE(creativeUnits(view).arrayValue().empty());

    view->setHidden(false);
    advance(0.2);  // the sample that makes the impression
    settle();
    advance(0.2);  // the first tick after it
    settle();
    Value units = creativeUnits(view);
    // An empty list would pass the loop without a check, so it is ruled out first. The number of
    // units is left open because it may differ between the two settings.
    ASSERT_FALSE(units.arrayValue().empty());
    for (const auto& unit : units.arrayValue()) {
      EXPECT_EQ(unit["isVisible"], Value("1"));
      EXPECT_EQ(unit["globalVisibleBox"], box(20, 70, 10, 330));
    }
    monitor.reset();
    ad->removeMonitors();
    view->removeFromSuperview();
    settle();
  }
}

// The scheduler exists from the start but has no timer until the impression. Taking the view out
// of its window stops the timer, and putting it back starts it again without a second impression.
TEST_F(TVXActiveViewTest, SchedulerFollowsTheWebAdViewsWindow) {
  auto view = loadCreative();
  auto monitor = TVXActiveViewMonitor::create(ad, ad, view, TVXActiveViewAdFormatBanner, false, std::nullopt);
  settle();
  ASSERT_TRUE(monitor->updateActiveViewStatusScheduler());
  EXPECT_FALSE(monitor->updateActiveViewStatusScheduler()->timer());
  impression();
  EXPECT_TRUE(monitor->updateActiveViewStatusScheduler()->timer());
  view->removeFromSuperview();
  settle();
  EXPECT_FALSE(monitor->updateActiveViewStatusScheduler()->timer());
  window->addSubview(view);
  settle();
  EXPECT_TRUE(monitor->updateActiveViewStatusScheduler()->timer());
}

// A nil payload is still answered, on the main thread, with a null result and no error, so a
// caller waiting for the callback is not left hanging. The refusal shows up as an error event
// instead.
TEST_F(TVXActiveViewTest, ContextRefusesNilSignalsWithAnEventAndAnEmptyAnswer) {
  tvx::testing::EventRecorder events;
  auto context = std::make_shared<TVXActiveViewContext>();
  bool answered = false;
  context->updateActiveViewWithSignals(std::nullopt, [&](const Value& result, const tvx::ErrorRef& error) {
    EXPECT_TRUE(result.isNull());
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(tvx::isMainThread());
    answered = true;
  });
  ASSERT_TRUE(runUntil([&] { return answered; }));
  events.settle();
  auto messages = events.errorMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Parameters passed for reporting Active View status must not be nil"),
            messages.end());
}

TEST(TVXActiveViewUnitTest, UnitCarriesTheRecordAndDescriptionAndMainThreadValuesLast) {
  TVXActiveViewUnitDescription description;
  description.adFormat = "media_content";
  description.configuration = tvx::Dictionary{{"media_content", 1}};
  description.hashCode = "h";
  description.unloaded = true;
  description.timestampMilliseconds = 1234;
  description.appVolume = 0.5;
  description.appMuted = true;
  // adFormat is given twice, here as x and above as media_content, to show which one wins. The
  // main thread values are merged last and replace what is there.
  description.mainThreadParameters = {{"deviceVolume", 0.25}, {"ports", Value(tvx::Array{Value("qrx_h")})}, {"adFormat", "x"}};
  // An empty record still gives a full unit: zero boxes and isVisible 0 instead of missing keys.
  auto unit = TVXActiveViewUnit(Value(tvx::Dictionary()), description);
  EXPECT_EQ(Value(unit["adBox"]), box(0, 0, 0, 0));
  EXPECT_EQ(unit["isVisible"], Value("0"));
  EXPECT_EQ(unit["doneReasonCode"], Value("u"));
  EXPECT_EQ(unit["timestamp"], Value(1234));
  EXPECT_EQ(unit["appVolume"], Value(0.5));
  EXPECT_EQ(unit["appMuted"], Value(true));
  EXPECT_EQ(unit["activeViewJSON"], Value(tvx::Dictionary{{"media_content", 1}}));
  EXPECT_EQ(unit["adFormat"], Value("x"));  // merged in last
  EXPECT_EQ(unit["ports"], Value(tvx::Array{Value("qrx_h")}));

  // JSON allows a raw U+2028 inside a string, but older JavaScript engines read it as a line end,
  // which would break the call. The script must therefore hold the six-character escape in its
  // place.
  auto script = TVXActiveViewCreativeScript("f", Value(tvx::Dictionary{{"s", "\u2028"}}));
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, "f({\"s\":\"\\u2028\"})");
  // NaN has no JSON form, so no script is produced rather than a broken one.
  EXPECT_FALSE(TVXActiveViewCreativeScript("f", Value(tvx::Dictionary{{"d", Value(std::nan(""))}})));
}

}  // namespace
