/*
 * Runs the visibility monitor, and in two tests the scroll monitor, on mock time over a small view
 * tree and checks what they post. A typical test builds the stage, creates a monitor from the ad
 * view and a message source, drains the queue to get the first sample, then changes geometry or
 * app state and lets the timer tick. The recorder collects two streams from the visibility
 * monitor: a viewability record with the full geometry, and a visibility change posted when the
 * visible flag flips. Scroll monitor posts arrive under a third name.
 */
#include "measurement/TVXViewVisibilityMonitor.h"

#include <functional>
#include <limits>
#include <thread>

#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXScrollMonitor.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Rect;

tvx::Rect rectAt(const tvx::Value& info, const char* key) { return TVXCGRectFromValue(info[key]); }

class TVXViewVisibilityMonitorTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    // With this off, an inactive app already counts as not visible. The background-state test
    // turns it on before creating its monitor.
    tvx::setSetting(tvx::settings::ViewVisibilityMonitorShouldCheckBackgroundState, false);
    app = tvx::Application::sharedApplication();
    app->finishLaunchingForTesting();
    ad = std::make_shared<tvx::testing::MeasuredAd>();
    // The recorder must not keep the ad alive: a later test resets the fixture's pointer and
    // expects the ad to expire while the recorder still exists.
    recorder = std::make_unique<tvx::testing::BusRecorder>(
        std::vector<std::string>{TVXNotificationViewVisibilityDidChange, TVXNotificationViewViewabilityDidChange,
                                 TVXNotificationViewScrollDidChange},
        ad);
  }

  // A window in a scene; in it a clipping scroll view at (0, 100), 400 by 200; the ad view
  // 300 by 100 at the top of the scroll view's content.
  void buildStage() {
    scene = app->connectSceneForTesting();
    app->activateSceneForTesting(scene);
    window = tvx::Window::createWithWindowScene(scene);
    window->makeKeyAndVisible();
    scroll = tvx::ScrollView::create(Rect(0, 100, 400, 200));
    scroll->setContentSize(tvx::Size{400, 1000});
    window->addSubview(scroll);
    // The container sits between the scroll view and the ad, so a test can hide an ancestor or
    // shift the content without touching the ad view itself.
    container = tvx::View::create(Rect(0, 0, 400, 1000));
    scroll->addSubview(container);
    // In window coordinates this is (50, 100, 300, 100): the scroll view adds 100 to y and the
    // container adds nothing.
    adView = tvx::View::create(Rect(50, 0, 300, 100));
    container->addSubview(adView);
  }

  // One timer tick and everything it queued.
  void tick() {
    // 0.2 seconds is the default sampling interval, so one advance covers one sample.
    advance(0.2);
    runUntilIdle();
  }

  // Reads the geometry stream, not the visibility changes. The result is an empty value when
  // nothing was recorded since the last clear.
  tvx::Value lastRecord() const {
    auto records = recorder->named(TVXNotificationViewViewabilityDidChange);
    return records.empty() ? tvx::Value() : records.back().userInfo;
  }

 public:
  // Public because the table's lambdas reach these through a reference to the fixture. A test
  // class derives from the fixture and could not use protected members that way.
  std::shared_ptr<tvx::Application> app;
  std::shared_ptr<tvx::WindowScene> scene;
  tvx::WindowRef window;
  std::shared_ptr<tvx::ScrollView> scroll;
  tvx::ViewRef container, adView, overlay;
  std::shared_ptr<tvx::testing::MeasuredAd> ad;
  std::unique_ptr<tvx::testing::BusRecorder> recorder;
};

// Each round starts from a fully visible ad on a fresh stage, applies one change and compares both
// the geometry record and the visibility change with the table.
TEST_F(TVXViewVisibilityMonitorTest, RecordsFollowTheViewsGeometry) {
  struct Case {
    const char* what;
    std::function<void(TVXViewVisibilityMonitorTest&)> change;
    bool visible;
    // What clipping leaves of the ad, in window coordinates. It can be the full rectangle while
    // visible is false, as happens under the ad's own overlay.
    Rect visibleBounds;
    // Tells a window that is out of use or absent from an ad that is merely clipped or hidden
    // inside a live one.
    bool windowVisible;
    bool overlayShown;
  };
  const Rect full(50, 100, 300, 100);
  // The scroll view shows y 100 to 300. Offset 50 puts the ad at y 50 to 150, so 50 points remain;
  // offset 99 puts it at 1 to 101, and that single point still counts as visible; offset 100 puts
  // it at 0 to 100, which merely touches the edge and yields an empty rectangle. A covering
  // sibling changes nothing, whereas a registered overlay that reports itself visible does.
  const Case cases[] = {
      {"moved off screen", [](auto& t) { t.scroll->setFrame(Rect(500, 100, 400, 200)); }, false, Rect::zero(), true,
       false},
      {"scrolled half out", [](auto& t) { t.scroll->setContentOffset(tvx::Point{0, 50}); }, true, Rect(50, 100, 300, 50),
       true, false},
      {"scrolled to its last point", [](auto& t) { t.scroll->setContentOffset(tvx::Point{0, 99}); }, true,
       Rect(50, 100, 300, 1), true, false},
      {"scrolled fully out", [](auto& t) { t.scroll->setContentOffset(tvx::Point{0, 100}); }, false, Rect::zero(), true,
       false},
      {"ancestor hidden", [](auto& t) { t.container->setHidden(true); }, false, Rect::zero(), true, false},
      {"covered by a sibling", [](auto& t) { t.container->addSubview(tvx::View::create(Rect(0, 0, 400, 400))); }, true,
       full, true, false},
      {"covered by its overlay",
       [](auto& t) { TVXPostNotification(TVXNotificationOverlayViewVisible, t.overlay); }, false, full, true, true},
      {"scene deactivated",
       [](auto& t) { t.app->moveSceneToStateForTesting(t.scene, tvx::SceneActivationState::Background); }, false,
       Rect::zero(), false, false},
      {"app resigned active", [](auto& t) { t.app->moveToStateForTesting(tvx::ApplicationState::Inactive); }, false,
       Rect::zero(), false, false},
      {"removed from its window", [](auto& t) { t.adView->removeFromSuperview(); }, false, Rect::zero(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    buildStage();
    auto monitor = TVXViewVisibilityMonitor::create(adView, ad);
    // Kept in the fixture because the overlay case posts its notification with this same object as
    // the sender.
    overlay = tvx::View::create(Rect());
    monitor->registerOverlayViewObservers(overlay);
    runUntilIdle();
    // Becoming visible is itself a change, so each round starts from a count of one.
    ASSERT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 1u);
    EXPECT_EQ(rectAt(lastRecord(), TVXViewabilityKeyViewVisibleBounds), full);

    c.change(*this);
    tick();
    auto record = lastRecord();
    EXPECT_EQ(record[TVXViewVisibilityKeyVisible].boolValue(), c.visible);
    EXPECT_EQ(rectAt(record, TVXViewabilityKeyViewVisibleBounds), c.visibleBounds);
    EXPECT_EQ(record[TVXViewabilityKeyWindowVisible].boolValue(), c.windowVisible);
    auto changes = recorder->named(TVXNotificationViewVisibilityDidChange);
    // A case that stays visible adds no change to the first one; a case that loses visibility adds
    // exactly one.
    ASSERT_EQ(changes.size(), c.visible ? 1u : 2u);
    EXPECT_EQ(changes.back().userInfo[TVXViewVisibilityKeyVisible].boolValue(), c.visible);
    EXPECT_EQ(changes.back().userInfo[TVXViewVisibilityKeyOverlayShown].boolValue(), c.overlayShown);

    // The monitor goes first, so that restoring the app state below cannot make it post into the
    // next round. The queue is drained before the clear for the same reason.
    monitor.reset();
    runUntilIdle();
    recorder->clear();
    // Undoes the resigned-active case; otherwise the next round's ad would not start out visible.
    app->moveToStateForTesting(tvx::ApplicationState::Active);
    app->disconnectSceneForTesting(scene);
  }
}

TEST_F(TVXViewVisibilityMonitorTest, RecordCarriesGeometryAndPostsOnlyOnChange) {
  buildStage();
  auto monitor = TVXViewVisibilityMonitor::create(adView, ad);
  runUntilIdle();
  auto record = lastRecord();
  EXPECT_EQ(rectAt(record, TVXViewabilityKeyWindowBounds), window->bounds());
  EXPECT_EQ(rectAt(record, TVXViewabilityKeyViewBounds), Rect(50, 100, 300, 100));
  // The one scroll view is listed, with its own frame in window coordinates; the plain container
  // is not.
  ASSERT_EQ(record[TVXViewabilityKeyScrollableContainersBounds].size(), 1u);
  EXPECT_EQ(TVXCGRectFromValue(record[TVXViewabilityKeyScrollableContainersBounds][0]), Rect(0, 100, 400, 200));

  // Samples with the same geometry post nothing more.
  tick();
  tick();
  EXPECT_EQ(recorder->count(TVXNotificationViewViewabilityDidChange), 1u);

  // A change of the scroll containers alone posts the record again.
  scroll->setFrame(Rect(0, 90, 400, 220));
  // The two moves cancel out for the ad: 90 + 10 + 0 is again y 100. The scroll view's rectangle
  // is then the one thing that differs in the record.
  container->setFrame(Rect(0, 10, 400, 1000));
  tick();
  ASSERT_EQ(recorder->count(TVXNotificationViewViewabilityDidChange), 2u);
  EXPECT_EQ(rectAt(lastRecord(), TVXViewabilityKeyViewBounds), Rect(50, 100, 300, 100));
  EXPECT_EQ(TVXCGRectFromValue(lastRecord()[TVXViewabilityKeyScrollableContainersBounds][0]), Rect(0, 90, 400, 220));
  EXPECT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 1u);

  // An ad-view movement event samples at once, without the timer.
  adView->setFrame(Rect(50, 500, 300, 100));
  TVXPostNotification(TVXMainThreadNotificationAdViewDidLayoutSubviews, adView);
  runUntilIdle();
  EXPECT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 2u);
}

TEST_F(TVXViewVisibilityMonitorTest, ViewLaterViewGoneAndMessageSourceGone) {
  // Without a view: one record with nothing visible, no visibility change.
  auto monitor = TVXViewVisibilityMonitor::create(nullptr, ad);
  runUntilIdle();
  tick();
  // Two samples without a view give equal records, so one is posted. Starting out not visible is
  // no flip and posts no visibility change.
  ASSERT_EQ(recorder->count(TVXNotificationViewViewabilityDidChange), 1u);
  EXPECT_FALSE(lastRecord()[TVXViewVisibilityKeyVisible].boolValue());
  EXPECT_EQ(rectAt(lastRecord(), TVXViewabilityKeyViewBounds), Rect::zero());
  EXPECT_EQ(lastRecord()[TVXViewabilityKeyScrollableContainersBounds].size(), 0u);
  EXPECT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 0u);

  buildStage();
  monitor->setView(adView);
  runUntilIdle();
  EXPECT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 1u);

  // The view ends: one last "not visible", then the timer stops.
  adView->removeFromSuperview();
  // With the superview's reference gone, this drops the last one the test holds. The monitor has
  // to notice the end of the view by itself.
  adView.reset();
  tick();
  ASSERT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 2u);
  EXPECT_FALSE(recorder->named(TVXNotificationViewVisibilityDidChange)[1].userInfo[TVXViewVisibilityKeyVisible].boolValue());

  // A new view restarts sampling; once the message source ends, nothing is posted any more.
  adView = tvx::View::create(Rect(0, 0, 10, 10));
  window->addSubview(adView);
  monitor->setView(adView);
  tick();
  EXPECT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 3u);
  recorder->clear();
  std::weak_ptr<tvx::testing::MeasuredAd> weakAd = ad;
  ad.reset();
  // Holds only if neither the monitor nor the recorder owns the message source.
  ASSERT_TRUE(weakAd.expired());
  adView->setHidden(true);
  tick();
  tick();
  // Reports each unexpected post by name and content, which says more than a failed count would.
  for (auto& n : recorder->all()) ADD_FAILURE() << n.name << " " << tvx::writeJSON(n.userInfo, {.lenient = true}).value_or("");
}

TEST_F(TVXViewVisibilityMonitorTest, MadeOffTheMainThreadKeepsAViewSetBeforeItStarted) {
  buildStage();
  auto detached = tvx::View::create(Rect(0, 0, 10, 10));
  std::shared_ptr<TVXViewVisibilityMonitor> monitor;
  // Creation happens on another thread, and the main queue does not run until after setView below.
  // A start that put the detached view back would find no window and post no visibility change.
  std::thread([&] { monitor = TVXViewVisibilityMonitor::create(detached, ad); }).join();
  monitor->setView(adView);
  runUntilIdle();
  tick();
  ASSERT_EQ(recorder->count(TVXNotificationViewVisibilityDidChange), 1u);
  EXPECT_EQ(rectAt(lastRecord(), TVXViewabilityKeyViewVisibleBounds), Rect(50, 100, 300, 100));
}

TEST_F(TVXViewVisibilityMonitorTest, BackgroundStateSettingIgnoresResignActive) {
  tvx::setSetting(tvx::settings::ViewVisibilityMonitorShouldCheckBackgroundState, true);
  buildStage();
  auto monitor = TVXViewVisibilityMonitor::create(adView, ad);
  runUntilIdle();
  // Inactive is tolerated under this setting, while the table test with the setting off expects
  // the same state to hide the ad. Background hides it here too.
  app->moveToStateForTesting(tvx::ApplicationState::Inactive);
  tick();
  EXPECT_TRUE(lastRecord()[TVXViewVisibilityKeyVisible].boolValue());
  app->moveToStateForTesting(tvx::ApplicationState::Background);
  tick();
  EXPECT_FALSE(lastRecord()[TVXViewVisibilityKeyVisible].boolValue());
  EXPECT_FALSE(lastRecord()[TVXViewabilityKeyWindowVisible].boolValue());
}

TEST_F(TVXViewVisibilityMonitorTest, UnusableSamplingIntervalsFallBackToTheDefaults) {
  // Zero, negative, NaN and infinite values are unusable as a timer period. NaN needs its own
  // entry because each ordered comparison with it is false.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    tvx::setSetting(tvx::settings::VisibilityMonitorSamplingInterval, bad);
    tvx::setSetting(tvx::settings::ScrollMonitorSamplingInterval, bad);
    auto visibility = TVXViewVisibilityMonitor::create(nullptr, ad);
    auto scrollMonitor = TVXScrollMonitor::create(nullptr, ad);
    EXPECT_DOUBLE_EQ(visibility->samplingInterval(), 0.2) << bad;
    EXPECT_DOUBLE_EQ(scrollMonitor->samplingInterval(), 0.033) << bad;
  }
  // A usable value is taken as it is, even when far from the default.
  tvx::setSetting(tvx::settings::VisibilityMonitorSamplingInterval, 1.5);
  EXPECT_DOUBLE_EQ(TVXViewVisibilityMonitor::create(nullptr, ad)->samplingInterval(), 1.5);
}

TEST_F(TVXViewVisibilityMonitorTest, ScrollMonitorPostsFrameMoves) {
  buildStage();
  auto monitor = TVXScrollMonitor::create(adView, ad);
  // 0.033 seconds is the scroll monitor's default interval. Its first sample posts the starting
  // position even though nothing has moved.
  advance(0.033);
  runUntilIdle();
  auto moves = recorder->named(TVXNotificationViewScrollDidChange);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(rectAt(moves[0].userInfo, TVXViewabilityKeyViewBounds), Rect(50, 100, 300, 100));
  EXPECT_EQ(moves[0].userInfo[TVXViewabilityKeyScrollableContainersBounds].size(), 1u);

  advance(0.033);
  EXPECT_EQ(recorder->count(TVXNotificationViewScrollDidChange), 1u);
  scroll->setContentOffset(tvx::Point{0, 40});
  advance(0.033);
  moves = recorder->named(TVXNotificationViewScrollDidChange);
  ASSERT_EQ(moves.size(), 2u);
  // Scrolling by 40 moves the ad from y 100 to 60. The rectangle keeps its full height because
  // these bounds are not clipped by the scroll view.
  EXPECT_EQ(rectAt(moves[1].userInfo, TVXViewabilityKeyViewBounds), Rect(50, 60, 300, 100));

  // The view gone: the monitor stops for good.
  adView->removeFromSuperview();
  adView.reset();
  // Long enough for about three more samples, none of which may post.
  advance(0.1);
  EXPECT_EQ(recorder->count(TVXNotificationViewScrollDidChange), 2u);
}

}  // namespace
