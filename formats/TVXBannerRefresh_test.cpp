#include <gtest/gtest.h>

#include <atomic>

#include "core/TVXApplication.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "formats/TVXRefreshTimer.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXFormat.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "measurement/TVXMonitorRecipes.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

namespace {

constexpr char kAdDidUnloadMRAID[] = "com.tavrix.ad.mraid.unload.did";

// Stands in for the banner ad (format 0) that owns its container view and its monitors.
class StandInBannerAd : public TVXAdContent {
 public:
  StandInBannerAd() : TVXAdContent(TVXEventContext::createWithParent(TVXEventContext::rootContext(), "ad")) {}
  int64_t adFormat() const override { return 0; }
};

// A full-screen presenter that shows nothing: presenting it begins an intermission of the app.
struct Presenter : tvx::Object, TVXPresenting {
  TVXEventContextRef context() const override { return TVXEventContext::rootContext(); }
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  bool shouldDismissOnApplicationEnteringForeground() override { return false; }
  void presentFromViewController(const tvx::ViewControllerRef&, std::function<void()> completion) override {
    if (completion) completion();
  }
  void relinquishScreenWithCompletion(std::function<void()> completion) override {
    if (completion) completion();
  }
  std::shared_ptr<tvx::WindowScene> windowScene() override { return scene.lock(); }
  std::weak_ptr<tvx::WindowScene> scene;
};

// A shown banner: the ad with its creative in a container, the banner recipe's monitors, and a
// refresh timer made as the banner view makes it for a newly shown ad (paused before its start).
struct Banner {
  std::shared_ptr<StandInBannerAd> ad;
  tvx::ViewRef container;
  std::shared_ptr<TVXWebAdView> webAdView;
  std::shared_ptr<TVXRefreshTimer> timer;
  std::shared_ptr<std::atomic<int>> refreshes = std::make_shared<std::atomic<int>>(0);
};

class TVXBannerRefreshTest : public tvx::testing::ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveCreatives(server());
    TVXInstallRefreshMonitorFactory();
    useMockTime();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    scene = keyWindow.scene;
    window = keyWindow.window;
    root = keyWindow.root;
  }

  // A banner of the interval at y (not on screen until added to the window).
  Banner makeBanner(double interval, double y = 100) {
    Banner banner;
    banner.ad = std::make_shared<StandInBannerAd>();
    banner.container = tvx::View::create(tvx::Rect(0, y, 320, 50));
    banner.webAdView = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), banner.ad->context());
    bool loaded = false;
    banner.webAdView->loadURL(pageURL("/creatives/event_recorder.html"), [&](const tvx::ErrorRef&) { loaded = true; });
    EXPECT_TRUE(runUntil([&] { return loaded; }));
    banner.container->addSubview(banner.webAdView);
    TVXAttachCommonBannerMonitors(banner.ad, banner.webAdView, banner.container, tvx::Value::dictionary({}));
    banner.timer = TVXRefreshTimer::create(interval, banner.ad, [count = banner.refreshes] { ++*count; });
    banner.timer->pause();
    banner.timer->start();
    settle();
    return banner;
  }
  // Lets the monitors' and timers' queues catch up (no clock time passes).
  void settle() {
    runUntilIdle();
    runUntilIdle();
  }
  // Advances the clock in steps, so that visibility samples and timers run in between. A change
  // takes effect by the end of its step: the checks keep a margin of a step or more around each
  // expiry.
  void pass(double seconds) {
    for (double left = seconds; left > 1e-9; left -= 0.5) {
      advance(std::min(0.5, left));
      settle();
    }
  }
  void sendFromCreative(const Banner& banner, const std::string& url) {
    evaluateInWebView(banner.webAdView->webViewController()->webView(), "sendVMSG('" + url + "'); true");
    settle();
  }

  std::shared_ptr<tvx::Application> app;
  std::shared_ptr<tvx::WindowScene> scene;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
};

const std::vector<std::string> kRefreshNames = {TVXNotificationAdRefreshDidPause, TVXNotificationAdRefreshDidResume};
const std::string kPaused = TVXNotificationAdRefreshDidPause;
const std::string kResumed = TVXNotificationAdRefreshDidResume;

std::vector<std::string> namesOf(const tvx::testing::BusRecorder& recorder) {
  std::vector<std::string> names;
  for (const auto& n : recorder.all()) names.push_back(n.name);
  return names;
}

// The banner's own views: it counts only while on screen and keeps the time left across.
TEST_F(TVXBannerRefreshTest, RefreshCountsOnlyWhileTheBannerIsOnScreen) {
  Banner banner = makeBanner(30);
  tvx::testing::BusRecorder posts(kRefreshNames, banner.ad);
  pass(90);
  EXPECT_EQ(*banner.refreshes, 0) << "a banner never seen is never refreshed";
  EXPECT_TRUE(posts.all().empty());

  window->addSubview(banner.container);
  pass(20);
  banner.container->setHidden(true);
  pass(60);
  EXPECT_EQ(*banner.refreshes, 0);
  banner.container->setHidden(false);
  pass(9);
  EXPECT_EQ(*banner.refreshes, 0);
  pass(2);
  EXPECT_EQ(*banner.refreshes, 1) << "the ten seconds left were counted after its return";
  // A fresh full interval at once.
  pass(28);
  EXPECT_EQ(*banner.refreshes, 1);
  pass(3);
  EXPECT_EQ(*banner.refreshes, 2);
  // Moving off screen pauses too.
  banner.container->removeFromSuperview();
  pass(90);
  EXPECT_EQ(*banner.refreshes, 2);
  EXPECT_EQ(namesOf(posts), (std::vector<std::string>{kResumed, kPaused, kResumed, kPaused}));
}

// An ad taking the screen pauses every banner until it has gone.
TEST_F(TVXBannerRefreshTest, AnIntermissionPausesEveryBanner) {
  Banner first = makeBanner(30, 100), second = makeBanner(40, 200);
  window->addSubview(first.container);
  window->addSubview(second.container);
  pass(10);
  auto presenter = std::make_shared<Presenter>();
  presenter->scene = scene;
  TVXPresentFromViewControllerWithCompletionHandler(presenter, root, nullptr, nullptr);
  settle();
  pass(120);
  EXPECT_EQ(*first.refreshes, 0);
  EXPECT_EQ(*second.refreshes, 0);
  TVXDismissPresenter(presenter);
  settle();
  pass(21);
  EXPECT_EQ(*first.refreshes, 1);
  EXPECT_EQ(*second.refreshes, 0);
  pass(10);
  EXPECT_EQ(*second.refreshes, 1);
}

// The creative's refresh messages: "pause" holds refresh even on screen, "resume" lets it run
// only when nothing else holds it, anything else is an error and changes nothing.
TEST_F(TVXBannerRefreshTest, CreativeMessagesPauseAndResumeRefresh) {
  tvx::testing::EventRecorder events;
  Banner banner = makeBanner(30);
  tvx::testing::BusRecorder posts(kRefreshNames, banner.ad);
  window->addSubview(banner.container);
  pass(10);
  sendFromCreative(banner, "vmsg://tvx/refresh?action=pause");
  sendFromCreative(banner, "vmsg://tvx/refresh?action=pause");
  pass(60);
  EXPECT_EQ(*banner.refreshes, 0);

  // Hidden: the resume alone does not let it count.
  banner.container->setHidden(true);
  pass(1);
  sendFromCreative(banner, "vmsg://tvx/refresh?action=resume");
  pass(60);
  EXPECT_EQ(*banner.refreshes, 0);
  banner.container->setHidden(false);
  pass(19);
  EXPECT_EQ(*banner.refreshes, 0);
  pass(2);
  EXPECT_EQ(*banner.refreshes, 1);

  for (const char* url : {"vmsg://tvx/refresh?action=stop", "vmsg://tvx/refresh?action=PAUSE", "vmsg://tvx/refresh"}) {
    sendFromCreative(banner, url);
  }
  pass(30);
  EXPECT_EQ(*banner.refreshes, 2) << "invalid actions do not pause";
  events.settle();
  std::vector<std::string> invalid;
  for (const auto& message : events.errorMessages()) {
    if (message.find("Invalid refresh action.") != std::string::npos) invalid.push_back(message);
  }
  ASSERT_EQ(invalid.size(), 3u);
  EXPECT_NE(invalid[0].find("stop"), std::string::npos);
  EXPECT_NE(invalid[1].find("PAUSE"), std::string::npos);
  // The repeated pause posted once; each later change of a flag once, hidden or not.
  EXPECT_EQ(namesOf(posts), (std::vector<std::string>{kResumed, kPaused, kPaused, kPaused, kResumed}));
}

// A creative that unloads refreshes its banner at once; the new countdown keeps a pause in force.
TEST_F(TVXBannerRefreshTest, MRAIDUnloadRefreshesAtOnceAndTheNextCountdownKeepsThePause) {
  Banner banner = makeBanner(30);
  window->addSubview(banner.container);
  pass(10);
  TVXPostNotification(kAdDidUnloadMRAID, banner.ad);
  settle();
  EXPECT_EQ(*banner.refreshes, 1);
  pass(29);
  EXPECT_EQ(*banner.refreshes, 1) << "a fresh full interval";
  pass(1.5);
  EXPECT_EQ(*banner.refreshes, 2);

  // Paused by the creative: the unload still refreshes, the restarted countdown stays paused.
  sendFromCreative(banner, "vmsg://tvx/refresh?action=pause");
  TVXPostNotification(kAdDidUnloadMRAID, banner.ad);
  settle();
  EXPECT_EQ(*banner.refreshes, 3);
  pass(120);
  EXPECT_EQ(*banner.refreshes, 3);
  sendFromCreative(banner, "vmsg://tvx/refresh?action=resume");
  pass(29);
  EXPECT_EQ(*banner.refreshes, 3);
  pass(1.5);
  EXPECT_EQ(*banner.refreshes, 4);

  // Hidden works the same way.
  banner.container->setHidden(true);
  pass(1);
  TVXPostNotification(kAdDidUnloadMRAID, banner.ad);
  settle();
  EXPECT_EQ(*banner.refreshes, 5);
  pass(120);
  EXPECT_EQ(*banner.refreshes, 5);
}

// Without an interval there is no countdown; only an unload refreshes, once each time.
TEST_F(TVXBannerRefreshTest, NoIntervalRefreshesOnlyOnUnload) {
  for (double interval : {0.0, -5.0}) {
    SCOPED_TRACE(interval);
    Banner banner = makeBanner(interval);
    window->addSubview(banner.container);
    pass(5);
    banner.timer->resume();
    pass(120);
    EXPECT_EQ(*banner.refreshes, 0);
    TVXPostNotification(kAdDidUnloadMRAID, banner.ad);
    settle();
    banner.timer->forceExpire();
    settle();
    EXPECT_EQ(*banner.refreshes, 2);
    pass(120);
    EXPECT_EQ(*banner.refreshes, 2);
    banner.container->removeFromSuperview();
  }
}

// A timer without a message source (a banner whose first load failed) counts at once, and
// again after each expiry.
TEST_F(TVXBannerRefreshTest, TimerWithoutMessageSourceCountsAtOnce) {
  auto refreshes = std::make_shared<std::atomic<int>>(0);
  auto timer = TVXRefreshTimer::create(60, nullptr, [refreshes] { ++*refreshes; });
  timer->start();
  timer->start();
  settle();
  pass(59.5);
  EXPECT_EQ(*refreshes, 0);
  pass(1);
  EXPECT_EQ(*refreshes, 1);
  pass(60);
  EXPECT_EQ(*refreshes, 2);
  // Released: no more refreshes.
  timer.reset();
  pass(120);
  EXPECT_EQ(*refreshes, 2);
}

// The monitor alone: only changes post, in the order of the changes, and nothing once the ad
// has gone.
TEST_F(TVXBannerRefreshTest, MonitorPostsOnlyChanges) {
  auto ad = std::make_shared<StandInBannerAd>();
  auto source = std::make_shared<tvx::Object>();
  auto monitor = TVXRefreshMonitor::create(ad, source);
  tvx::testing::BusRecorder posts(kRefreshNames, ad);
  auto visible = [&](tvx::Value value) {
    tvx::Value info = value.isNull() ? tvx::Value::dictionary({}) : tvx::Value::dictionary({{"visible", value}});
    TVXPostNotification(TVXNotificationAdVisibilityDidChange, ad, info);
  };
  auto action = [&](const char* word) {
    TVXPostNotification(TVXNotificationReceivedActionRefresh, source,
                        tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"action", word}})}}));
  };
  auto application = tvx::applicationObject();
  visible(true);
  visible(true);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, application);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, application);
  TVXPostNotification(TVXNotificationIntermissionDidEnd, application);
  action("resume");  // already enabled
  action("pause");
  action("pause");
  visible(tvx::Value());  // no flag: not visible
  action("resume");
  visible(true);
  // From another sender: ignored.
  TVXPostNotification(TVXNotificationReceivedActionRefresh, ad,
                      tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"action", "pause"}})}}));
  settle();
  EXPECT_EQ(namesOf(posts), (std::vector<std::string>{kResumed, kPaused, kResumed, kPaused, kPaused, kPaused, kResumed}));

  // The ad gone: the monitor (kept here) changes state but posts nothing.
  posts.clear();
  ad.reset();
  tvx::testing::BusRecorder any(kRefreshNames, nullptr);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, application);
  action("pause");
  settle();
  EXPECT_TRUE(any.all().empty());
}

TEST(TVXRefreshAction, OnlyTheExactWordsCount) {
  auto info = [](tvx::Value action) {
    return tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"action", std::move(action)}})}});
  };
  struct Case {
    tvx::Value userInfo;
    tvx::RefreshAction expected;
  } cases[] = {
      {info("pause"), tvx::RefreshAction::Pause},
      {info("resume"), tvx::RefreshAction::Resume},
      {info("Pause"), tvx::RefreshAction::Invalid},
      {info(" resume"), tvx::RefreshAction::Invalid},
      {info(1), tvx::RefreshAction::Invalid},
      {info(tvx::Value()), tvx::RefreshAction::Invalid},
      {tvx::Value::dictionary({{"parameters", "action=pause"}}), tvx::RefreshAction::Invalid},
      {tvx::Value::dictionary({{"action", "pause"}}), tvx::RefreshAction::Invalid},
      {tvx::Value(), tvx::RefreshAction::Invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tvx::refreshActionFromUserInfo(c.userInfo), c.expected) << tvx::formatString("%@", c.userInfo);
  }
}

}  // namespace
