/*
 * Drives the monitors that turn a full-screen ad's close and reward signals into notifications,
 * and checks what they post. The fixture builds one view, one controller and one ad; a test sets a
 * monitor over them, posts the triggering notifications by hand and steps a mock clock, while
 * recorders collect what comes out. Handlers may run later than the post, so pending work is
 * drained with runUntilIdle before results are read.
 */
#include <gmock/gmock.h>

#include "formats/ScreenTest.h"
#include "formats/TVXAdCloseMonitor.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXRewardedEventMonitor.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/uikit/MainThreadObject.h"
#include "testing/EventRecorder.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

namespace {

using ::testing::ElementsAre;

// Every notification of one name, as posted.
struct Recorded {
  // The observer block captures this, so a Recorded has to stay where it was built, neither copied
  // nor moved, until its destructor removes the token.
  explicit Recorded(const char* name) {
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        name, nullptr, nullptr, [this](const tvx::Notification& n) { notes.push_back(n); });
  }
  ~Recorded() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token); }
  // Reasons come out in posting order, so comparing the whole list checks count and content at
  // once: a repeated timer close would give two elements instead of {"timer"}.
  std::vector<std::string> reasons() const {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.userInfo[TVXAdCloseUserInfoKeyReason].stringValue());
    return out;
  }
  std::vector<tvx::Notification> notes;
  tvx::NotificationObserverTokenRef token;
};

class TVXFullScreenMonitorsTest : public tvx::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Both results are dropped; the calls make sure the shared objects exist before a test moves
    // the scene between states.
    TVXApplicationStateEvents::sharedInstance();
    TVXIntermission::sharedInstance();
    adView = tvx::View::create(tvx::Rect(0, 0, 320, 480));
    controller = TVXFullScreenAdViewController::create(adView, TVXEventContext::create());
    controller->setAdOrientations(tvx::kInterfaceOrientationMaskAll);
    ad = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatInterstitial, nullptr);
  }
  void TearDown() override {
    // A test may end with the controller still up, or already dismissed as after the foreground
    // close, so the dismissal depends on presented().
    if (controller->presented()) TVXDismissPresenter(controller);
    runUntilIdle();
    ScreenTest::TearDown();
  }
  // Without an argument the configuration is an empty dictionary and sets no close time. Callers
  // keep the result in a local for as long as they expect reports.
  std::shared_ptr<TVXAdCloseMonitor> monitor(tvx::Dictionary configuration = {}) {
    return TVXAdCloseMonitor::create(ad, adView, tvx::Value(std::move(configuration)), controller);
  }
  void present() {
    TVXPresentFromViewControllerWithCompletionHandler(controller, root, ad, nullptr);
    runUntilIdle();
  }
  // The clock moves between leaving and returning, so the full number of seconds counts as time in
  // the background. Callers turn on mock time first.
  void backgroundAndReturn(double away) {
    app->moveSceneToStateForTesting(scene, tvx::SceneActivationState::Background);
    advance(away);
    app->activateSceneForTesting(scene);
    runUntilIdle();
  }

 public:
  // Public because the lambdas in the close table reach these through a reference to the fixture
  // itself, which protected access from the class derived by TEST_F would refuse.
  tvx::ViewRef adView;
  std::shared_ptr<TVXFullScreenAdViewController> controller;
  std::shared_ptr<TVXFullScreenAdContent> ad;
};

TEST_F(TVXFullScreenMonitorsTest, EachCloseIsReportedOnceWithItsReason) {
  useMockTime();
  // The signals differ in sender as well as name: the close button, the ad's view or the ad object
  // posts them.
  struct Case {
    const char* reason;
    std::function<void(TVXFullScreenMonitorsTest&)> close;
  } cases[] = {
      {"default_close", [](auto& t) { TVXPostNotification(TVXNotificationCloseButtonDidPress, t.controller->closeButton()); }},
      {"custom_close", [](auto& t) { TVXPostNotification(TVXNotificationReceivedActionClosePresenter, t.adView); }},
      {"web_view", [](auto& t) { TVXPostNotification(TVXNotificationAdViewWebContentProcessDidTerminate, t.adView); }},
      {"mraid", [](auto& t) { TVXPostNotification(TVXNotificationAdDidMRAIDUnload, t.ad); }},
  };
  // The ad, view and controller are shared by all passes. A new monitor in each pass is what
  // allows the same ad to report a close again.
  for (const auto& c : cases) {
    Recorded closes(TVXNotificationAdWillClose);
    auto m = monitor();
    // The impression is delivered before the clock moves, so display time starts here and a close
    // 2.5 s later reports 2500 ms.
    TVXPostNotification(TVXNotificationAdDidOnePixelImpression, ad);
    runUntilIdle();
    advance(2.5);
    c.close(*this);
    runUntilIdle();
    // A second close of any kind reports nothing more.
    for (const auto& other : cases) other.close(*this);
    runUntilIdle();
    ASSERT_EQ(closes.reasons(), std::vector<std::string>{c.reason});
    EXPECT_EQ(closes.notes[0].object, ad);
    EXPECT_EQ(closes.notes[0].userInfo[TVXAdCloseUserInfoKeyTimeShown], tvx::Value(int64_t{2500})) << c.reason;
  }
}

TEST_F(TVXFullScreenMonitorsTest, ACloseBeforeAnyImpressionHasBeenShownForNoTime) {
  useMockTime();
  // Moving far from clock zero exposes a wrong start time: if a missing impression counted as time
  // zero, the close would report about 3600000 ms instead of 0.
  advance(3600);  // long after boot
  Recorded closes(TVXNotificationAdWillClose);
  auto m = monitor();
  TVXPostNotification(TVXNotificationCloseButtonDidPress, controller->closeButton());
  runUntilIdle();
  ASSERT_EQ(closes.notes.size(), 1u);
  EXPECT_EQ(closes.notes[0].userInfo[TVXAdCloseUserInfoKeyTimeShown], tvx::Value(int64_t{0}));
}

TEST_F(TVXFullScreenMonitorsTest, TheCloseTimerCountsActiveDisplayFromTheFirstImpression) {
  useMockTime();
  Recorded closes(TVXNotificationAdWillClose);
  // The configuration is in milliseconds and the accessor in seconds, so 5000 reads back as 5.0.
  auto m = monitor({{"ad_close_time_ms", 5000}});
  EXPECT_EQ(m->adCloseTimeInterval(), 5.0);
  present();
  advance(10);  // before the impression nothing counts
  runUntilIdle();
  EXPECT_TRUE(closes.notes.empty());
  TVXPostNotification(TVXNotificationAdDidOnePixelImpression, ad);
  runUntilIdle();
  // The two steps straddle the limit: 4.9 s after the impression nothing has closed, and at 5.1 s
  // the timer has fired. That is also why the time shown may lie between 5000 and 5100 ms.
  advance(4.9);
  runUntilIdle();
  EXPECT_TRUE(closes.notes.empty());
  advance(0.2);
  runUntilIdle();
  ASSERT_EQ(closes.reasons(), std::vector<std::string>{"timer"});
  // From the impression to the timer's firing, however late within the step it ran.
  int64_t shown = closes.notes[0].userInfo[TVXAdCloseUserInfoKeyTimeShown].integerValue();
  EXPECT_GE(shown, 5000);
  EXPECT_LE(shown, 5100);
  TVXPostNotification(TVXNotificationCloseButtonDidPress, controller->closeButton());
  runUntilIdle();
  EXPECT_EQ(closes.notes.size(), 1u);
}

TEST_F(TVXFullScreenMonitorsTest, AReturnFromTheBackgroundClosesOnlyAPresentedAdThatItDismisses) {
  useMockTime();
  {
    // Not on screen: the return closes nothing.
    Recorded closes(TVXNotificationAdWillClose);
    auto m = monitor();
    backgroundAndReturn(10);
    EXPECT_TRUE(closes.notes.empty());
  }
  {
    // On screen, but a short absence keeps it.
    controller->setMaxBackgroundTimeIntervalWithoutDismissing(30);
    Recorded closes(TVXNotificationAdWillClose);
    auto m = monitor();
    present();
    // Ten seconds away is below the limit of 30, so the controller stays up and no close is
    // posted.
    backgroundAndReturn(10);
    EXPECT_EQ(root->presentedViewController(), controller);
    EXPECT_TRUE(closes.notes.empty());
    // Back from the ad's own click: kept too.
    controller->setMaxBackgroundTimeIntervalWithoutDismissing(0);
    // The limit is now 0, so ten seconds away would be enough to dismiss the ad. This leave
    // notification, posted just before the trip, is what keeps it.
    TVXPostNotification("com.tavrix.mt.ad.application-leave.will", tvx::applicationObject());
    backgroundAndReturn(10);
    EXPECT_EQ(root->presentedViewController(), controller);
    EXPECT_TRUE(closes.notes.empty());
    // A return that dismisses it is the close.
    backgroundAndReturn(10);
    // The same trip without a new leave notification dismisses the ad, so the earlier one excused
    // a single return.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(closes.reasons(), std::vector<std::string>{"foreground"});
  }
}

TEST_F(TVXFullScreenMonitorsTest, RewardActionsBecomeRewardNotifications) {
  auto source = std::make_shared<tvx::Object>();
  Recorded grants(TVXNotificationRewardDidGrant);
  Recorded started(TVXNotificationRewardedVideoDidStart);
  Recorded completed(TVXNotificationRewardedVideoDidComplete);
  tvx::testing::EventRecorder events;
  auto action = [&](tvx::Value parameters) {
    // The sender is the same source object that is handed to addMonitorToAd, which ties the action
    // to the monitor under test.
    TVXPostNotification(TVXNotificationReceivedActionReward, source, tvx::Dictionary{{"parameters", std::move(parameters)}});
    runUntilIdle();
  };
  auto withReward = tvx::Value(tvx::Dictionary{
      {"rewards", tvx::Array{tvx::Dictionary{{"rb_type", "gems"}, {"rb_amount", 5}}}}});
  // A dictionary entry supplies type and amount, here gems and 5. A bare string entry or a null
  // configuration still grants, with an empty type and an amount of one.
  struct Case {
    tvx::Value configuration;
    std::string type;
    tvx::DecimalNumber amount;
  } cases[] = {
      {withReward, "gems", tvx::DecimalNumber(5)},
      {tvx::Value(tvx::Dictionary{{"rewards", tvx::Array{"gems"}}}), "", tvx::DecimalNumber::one()},
      {tvx::Value(), "", tvx::DecimalNumber::one()},
  };
  for (const auto& c : cases) {
    grants.notes.clear();
    // The content lives for one pass while source is shared, so a monitor that outlived its ad
    // would raise the count of two grants in the next pass.
    auto content = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatRewarded, nullptr);
    TVXRewardedEventMonitor::addMonitorToAd(content, c.configuration, source);
    action(tvx::Dictionary{{"action", "grant"}});
    action(tvx::Dictionary{{"action", "grant"}});  // every grant posts
    ASSERT_EQ(grants.notes.size(), 2u);
    EXPECT_EQ(grants.notes[0].object, content);
    auto reward = grants.notes[0].userInfo[TVXRewardUserInfoKeyReward].objectAs<TVXAdReward>();
    ASSERT_NE(reward, nullptr);
    EXPECT_EQ(reward->type(), c.type);
    EXPECT_EQ(reward->amount(), c.amount);
    EXPECT_FALSE(grants.notes[0].userInfo.dictionaryValue().count(TVXRewardUserInfoKeyUserID));
  }

  // The app's verification options go with the grant, each only when not empty.
  auto content = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatRewarded, nullptr);
  TVXRewardedEventMonitor::addMonitorToAd(content, withReward, source);
  auto options = std::make_shared<TVXServerSideVerificationOptions>();
  options->setUserIdentifier("user-1");
  options->setCustomRewardString("");
  // The options are set after the monitor was attached, yet the grant carries the user identifier,
  // so they are read when the grant is made.
  content->setServerSideVerificationOptions(options);
  grants.notes.clear();
  action(tvx::Dictionary{{"action", "grant"}});
  action(tvx::Dictionary{{"action", "video_start"}});
  action(tvx::Dictionary{{"action", "video_complete"}});
  // An unknown action posts none of the three notifications and is logged as an error with its
  // name.
  action(tvx::Dictionary{{"action", "refund"}});
  ASSERT_EQ(grants.notes.size(), 1u);
  EXPECT_EQ(grants.notes[0].userInfo[TVXRewardUserInfoKeyUserID], tvx::Value("user-1"));
  EXPECT_FALSE(grants.notes[0].userInfo.dictionaryValue().count(TVXRewardUserInfoKeyCustomRewardString));
  EXPECT_EQ(started.notes.size(), 1u);
  EXPECT_EQ(completed.notes.size(), 1u);
  events.settle();
  EXPECT_THAT(events.errorMessages(), ElementsAre("Received invalid reward action. refund"));
}

}  // namespace
