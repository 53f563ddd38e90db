/*
 * Drives a full-screen ad from presentation to dismissal over a real web creative and checks what
 * the app hears at each step. The fixture's make() wires web view, view controller, presenter,
 * content and ad together, and a recording delegate collects callbacks in order. Tests then post
 * notifications, tap the close button or run script in the creative, drain the main queue and
 * compare the recorded events. Some effects happen inside the call and others only once the queue
 * runs, so where runUntilIdle() sits is part of what is being tested. A second fixture replaces
 * the ad source's load function to check how load results and errors reach the completion handler.
 */
#include "formats/TVXFullScreenAd.h"

#include <gmock/gmock.h>

#include <atomic>
#include <deque>

#include "core/TVXApplication.h"
#include "core/TVXTargeting.h"
#include "diagnostics/TVXAnalytics.h"
#include "formats/TVXAdPresenter.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRewardedEventMonitor.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "platform/analytics/AppAnalytics.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXSignalSourceKeys.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXAdMetadataMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records the delegate calls by name.
struct Delegate : TVXFullScreenContentDelegate, TVXAdMetadataDelegate, TVXFullScreenAppEventDelegate {
  void adDidRecordImpression(const tvx::ObjectRef&) override { events.push_back("impression"); }
  void adDidRecordClick(const tvx::ObjectRef&) override { events.push_back("click"); }
  void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef&, const tvx::ErrorRef& error) override {
    events.push_back("fail");
    errors.push_back(error);
  }
  void adWillPresentFullScreenContent(const tvx::ObjectRef&) override { events.push_back("willPresent"); }
  void adWillDismissFullScreenContent(const tvx::ObjectRef&) override { events.push_back("willDismiss"); }
  void adDidDismissFullScreenContent(const tvx::ObjectRef&) override { events.push_back("didDismiss"); }
  void adDidPresentFullScreenContent(const tvx::ObjectRef&) override { events.push_back("didPresent"); }
  // Reports the unsupported did-present method as implemented only when a test sets legacy. The
  // override exists either way, so this answer is what tells the ad whether the app's delegate has
  // it.
  bool respondsToSelector(std::string_view selector) const override {
    return legacy && selector == "adDidPresentFullScreenContent:";
  }
  void adMetadataDidChange(const tvx::ObjectRef&) override { events.push_back("metadata"); }
  void fullScreenAdDidReceiveAppEventWithInfo(const tvx::ObjectRef&, const std::optional<std::string>& name,
                                              const std::optional<std::string>& info) override {
    // A missing name or info is written as "nil", so an absent value shows up in the event list
    // instead of being lost.
    events.push_back("appEvent " + name.value_or("nil") + " " + info.value_or("nil"));
  }
  bool legacy = false;
  // One list serves all three delegate roles, so tests can check the order of callbacks across
  // them.
  std::vector<std::string> events;
  std::vector<tvx::ErrorRef> errors;
};

// Every failure notification, as posted.
struct Failures {
  // The null object takes failures from all ads, and the null queue runs the block inside the
  // post, so tests can read notes straight after a present call without running the main queue.
  // The block captures this, so the object must stay where it was constructed.
  Failures() {
    token = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationFullScreenAdDidFailToPresent, nullptr, nullptr,
        [this](const tvx::Notification& n) { notes.push_back(n); });
  }
  // Ends the observation before the members are destroyed, as the block writes to notes.
  ~Failures() { TVXNotificationCenter::sharedInstance()->removeEventObserver(token); }
  std::vector<tvx::Notification> notes;
  tvx::NotificationObserverTokenRef token;
};

// A controller whose presentation throws.
struct ThrowingController : tvx::Object, TVXAdPresenting {
  // Agrees to present so that the attempt goes on to present(), where the exception is thrown.
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  void present() override { throw tvx::Exception(tvx::kInternalInconsistencyException, "broken"); }
};

// A creative in a real web ad view, shown by the full-screen view controller through its
// presenter, over an app with a key window and a root view controller.
class TVXFullScreenAdTest : public tvx::testing::ScriptPageTest {
 protected:
  struct Shown {
    std::shared_ptr<TVXWebAdView> view;
    std::shared_ptr<TVXFullScreenAdViewController> controller;
    std::shared_ptr<TVXFullScreenAdContent> content;
    std::shared_ptr<TVXFullScreenAd> ad;
    // Created with the entry and kept here, so the delegate stays alive for the test whatever the
    // ad itself does with it.
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  };

  void SetUp() override {
    ScriptPageTest::SetUp();
    tvx::testing::serveCreatives(server());
    TVXApplication::sharedInstance();
    TVXApplicationStateEvents::sharedInstance();
    TVXIntermission::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    window = keyWindow.window;
    root = keyWindow.root;
  }
  // Dismisses what is still on screen and drains the queue while the ads and delegates are still
  // alive, then releases them before the base fixture shuts down. Clearing the list first would
  // leave the dismissal work running without its objects.
  void TearDown() override {
    for (auto& s : shown) {
      if (s.controller->presented()) TVXDismissPresenter(s.controller);
    }
    runUntilIdle();
    shown.clear();
    ScriptPageTest::TearDown();
  }

  // Builds a complete ad around a loaded creative and keeps it in shown. When a consent identifier
  // is given the content is made from that instead, and format is not used.
  Shown& make(int64_t format = TVXAdFormatInterstitial, std::optional<int64_t> consentIdentifier = std::nullopt) {
    Shown s;
    auto context = TVXEventContext::create();
    s.view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 480), context);
    bool loaded = false;
    // The block writes to a local by reference, which works because make() waits below for the
    // load before going on.
    s.view->loadURL(pageURL("/creatives/event_recorder.html"), [&](const tvx::ErrorRef& e) {
      EXPECT_EQ(e, nullptr);
      loaded = true;
    });
    EXPECT_TRUE(runUntil([&] { return loaded; }));
    s.controller = TVXFullScreenAdViewController::create(s.view, context);
    s.controller->setAdOrientations(tvx::kInterfaceOrientationMaskAll);
    // Presenter and content refer to each other: the content is constructed with the presenter,
    // and setAd then gives the presenter its content. Both halves must be in place before the ad
    // is shown.
    auto presenter = std::make_shared<TVXAdPresenter>(s.controller);
    s.content = consentIdentifier ? std::make_shared<TVXFullScreenAdContent>(*consentIdentifier, context, presenter)
                                  : std::make_shared<TVXFullScreenAdContent>(context, format, presenter);
    presenter->setAd(s.content);
    // The intermission monitor links this content to the shared record of what is on screen, which
    // the stacking tests read through activeAdFormats().
    s.content->addMonitor(TVXIntermission::createWithAd(s.content));
    s.content->addMonitor(closeOnCreativeClose(s.view, s.controller));
    // Configures a reward of 5 gems. A grant that the creative itself asks for carries this type,
    // while tests that post a grant by hand supply their own reward.
    TVXRewardedEventMonitor::addMonitorToAd(
        s.content, tvx::Value(tvx::Dictionary{{"rewards", tvx::Array{tvx::Dictionary{{"rb_type", "gems"}, {"rb_amount", 5}}}}}),
        s.view);
    s.ad = TVXFullScreenAd::create(s.content, "unit-1", nullptr);
    s.ad->setFullScreenContentDelegate(s.delegate);
    s.ad->setAdMetadataDelegate(s.delegate);
    s.ad->setFullScreenAppEventDelegate(s.delegate);
    // Appending to a deque does not move the existing elements, so a test can hold the result of
    // one make() while calling it again.
    shown.push_back(std::move(s));
    return shown.back();
  }

  // Stands in for the close-presenter action monitor: the creative's close action dismisses
  // the controller.
  static tvx::ObjectRef closeOnCreativeClose(const std::shared_ptr<TVXWebAdView>& view,
                                             const std::shared_ptr<TVXFullScreenAdViewController>& controller) {
    auto observers = std::make_shared<TVXObserverCollection>();
    // Held weakly so the observer does not keep the controller alive; a close action that arrives
    // after the controller is gone does nothing.
    std::weak_ptr<TVXFullScreenAdViewController> weak = controller;
    // Observes only this ad's web view, so with two ads made, one creative's close action does not
    // dismiss the other's controller. Delivery is on the main queue, hence tests must let it run.
    observers->addObserverForName(TVXNotificationReceivedActionClosePresenter, view, tvx::OperationQueue::mainQueue(),
                                  [weak](const tvx::Notification&) {
                                    if (auto c = weak.lock()) TVXDismissPresenter(c);
                                  });
    return observers;
  }

  void tapCloseButton(const Shown& s) {
    auto button = s.controller->closeButton();
    // Taps go in screen coordinates, so the button's bounds are converted first to its window,
    // which the null view stands for, and then to the screen. The centre of that frame is tapped.
    tvx::Rect frame = button->convertRectToView(button->bounds(), nullptr);
    app->tapForTesting(button->window()->convertPointToScreen({frame.midX(), frame.midY()}));
    // Lets the dismissal finish, so callers can check its results right after the tap.
    runUntilIdle();
  }
  tvx::Value evaluate(const Shown& s, const std::string& script) {
    return evaluateInWebView(s.view->webViewController()->webView(), script);
  }

  std::shared_ptr<tvx::Application> app;
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::deque<Shown> shown;  // references stay valid as it grows
};

TEST_F(TVXFullScreenAdTest, ShownOnceFromTheAppsControllerAndClosedByTheButton) {
  auto& s = make();
  Failures failures;
  tvx::ErrorRef error;
  // The streamed message is evaluated only when the expectation fails, so the null error left by a
  // success is not dereferenced.
  EXPECT_TRUE(s.ad->canPresentFromRootViewController(root, &error)) << error->localizedDescription();
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  runUntilIdle();
  ASSERT_EQ(root->presentedViewController(), s.controller);
  EXPECT_TRUE(s.ad->hasBeenUsed());
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent"));

  // A second present is refused, reported asynchronously, and leaves the first on screen.
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  // The refusal is posted within the present call, but the delegate hears of it only once the main
  // queue runs. That is why the event list is still unchanged two lines down.
  ASSERT_EQ(failures.notes.size(), 1u);
  EXPECT_TRUE(failures.notes[0].userInfo[TVXFullScreenAdUserInfoKeyFailedBeforeAttempt].boolValue());
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent"));
  runUntilIdle();
  ASSERT_THAT(s.delegate->events, ElementsAre("willPresent", "fail"));
  EXPECT_EQ(s.delegate->errors[0]->domain(), TVXErrorDomain);
  EXPECT_EQ(s.delegate->errors[0]->code(), 18);
  EXPECT_EQ(s.delegate->errors[0]->localizedDescription(),
            "Presentation Error: Will not present ad because ad object has been used.");
  EXPECT_EQ(root->presentedViewController(), s.controller);

  tapCloseButton(s);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent", "fail", "willDismiss", "didDismiss"));
  EXPECT_FALSE(TVXIntermission::sharedInstance()->active());
  // The presenting controller is released once the ad is gone.
  EXPECT_EQ(s.content->adController(), nullptr);
  // Being used is permanent: after a normal dismissal the same ad is still refused with code 18,
  // the code the second present got while it was on screen.
  EXPECT_FALSE(s.ad->canPresentFromRootViewController(root, &error));
  EXPECT_EQ(error->code(), 18);
}

TEST_F(TVXFullScreenAdTest, TheCreativeClosesTheAd) {
  auto& s = make();
  // Set before presenting, so the ad finds the selector implemented when it asks.
  s.delegate->legacy = true;
  // With no controller passed, the ad looks one up itself and ends up on the key window's root.
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(nullptr, nullptr);
  runUntilIdle();
  ASSERT_EQ(root->presentedViewController(), s.controller);
  // The unsupported did-present is never called; its implementer is told on the console.
  EXPECT_NE(consoleOutput().find("-adDidPresentFullScreenContent: is unsupported"), std::string::npos);
  // The page navigates to the close action, which is posted as a notification for the web view and
  // reaches closeOnCreativeClose, which dismisses the controller. Script and navigation are
  // asynchronous, so the test waits for the controller to leave and then drains the remaining
  // callbacks.
  evaluate(s, "go('vmsg://tvx/close')");
  ASSERT_TRUE(runUntil([&] { return root->presentedViewController() == nullptr; }));
  runUntilIdle();
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent", "willDismiss", "didDismiss"));
}

TEST_F(TVXFullScreenAdTest, WithoutARootViewControllerNothingIsShownAndTheAdStaysUsable) {
  auto& s = make();
  Failures failures;
  // Takes away the controller that the lookup for a null argument would find, so both the check
  // and the present call fail with code 17.
  window->setRootViewController(nullptr);
  tvx::ErrorRef error;
  EXPECT_FALSE(s.ad->canPresentFromRootViewController(nullptr, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 17);
  EXPECT_EQ(error->localizedDescription(), "Could not find a view controller to present from.");
  // A reward handler is passed on purpose: it shows below that a present refused before the
  // attempt leaves no reward observer armed.
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(nullptr, [] {});
  runUntilIdle();
  ASSERT_EQ(failures.notes.size(), 1u);
  EXPECT_EQ(failures.notes[0].object, s.content);
  EXPECT_TRUE(failures.notes[0].userInfo[TVXFullScreenAdUserInfoKeyFailedBeforeAttempt].boolValue());
  EXPECT_THAT(s.delegate->events, ElementsAre("fail"));
  EXPECT_EQ(s.delegate->errors[0]->code(), 17);
  // A failure before the attempt does not use up the ad, unlike one thrown by the controller
  // during presentation. The retry at the end of this test depends on it.
  EXPECT_FALSE(s.ad->hasBeenUsed());
  EXPECT_FALSE(s.ad->rewardObserverArmed());
  EXPECT_FALSE(TVXIntermission::sharedInstance()->active());

  // An app that lets go of the ad as soon as it tried still hears of the failure.
  {
    auto delegate = std::make_shared<Delegate>();
    auto content = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatInterstitial, nullptr);
    auto dropped = TVXFullScreenAd::create(content, std::nullopt, nullptr);
    dropped->setFullScreenContentDelegate(delegate);
    dropped->presentFromRootViewControllerUserDidEarnRewardHandler(nullptr, nullptr);
    // The ad is released before the queued failure callback has run. The test keeps the delegate
    // alive, so the callback still has somewhere to go.
    dropped.reset();
    runUntilIdle();
    EXPECT_THAT(delegate->events, ElementsAre("fail"));
  }

  // Once the app has a controller again, the same ad shows.
  window->setRootViewController(root);
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(nullptr, nullptr);
  runUntilIdle();
  EXPECT_EQ(root->presentedViewController(), s.controller);
  EXPECT_THAT(s.delegate->events, ElementsAre("fail", "willPresent"));
}

TEST_F(TVXFullScreenAdTest, AnotherAdOnScreenBlocksAStackedPresentationUntilItLeaves) {
  auto& first = make();
  auto& second = make(TVXAdFormatRewarded);
  // Blocking is chosen per ad, and only the second ad, the one asked to stack, sets it.
  second.ad->setBlockStackedPresentation(true);
  first.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  runUntilIdle();
  ASSERT_EQ(root->presentedViewController(), first.controller);

  tvx::ErrorRef error;
  // Asks to present from the first ad's controller, which is free to present, so the refusal comes
  // from the stacking rule and not from a lack of a usable controller. The number in the message
  // is the format of the interstitial on screen.
  EXPECT_FALSE(second.ad->canPresentFromRootViewController(first.controller, &error));
  EXPECT_EQ(error->localizedDescription(), "There is already another full screen ad being presented. TVXAdFormats: {(1)}");
  // Allowing stacking over an expanded banner changes nothing while an interstitial shows.
  tvx::setSetting(tvx::settings::AllowStackedPresentationOnTopOfExpandedBannerAds, true);
  EXPECT_FALSE(second.ad->canPresentFromRootViewController(first.controller, nullptr));
  second.ad->presentFromRootViewControllerUserDidEarnRewardHandler(first.controller, nullptr);
  runUntilIdle();
  EXPECT_THAT(second.delegate->events, ElementsAre("fail"));
  // Being blocked is a failure before the attempt, so the second ad can still be shown once the
  // first has closed.
  EXPECT_FALSE(second.ad->hasBeenUsed());
  EXPECT_EQ(first.controller->presentedViewController(), nullptr);
  EXPECT_THAT(TVXIntermission::sharedInstance()->activeAdFormats(), ElementsAre(TVXAdFormatInterstitial));

  tapCloseButton(first);
  // The shared intermission must have ended before the second ad tries again, as its active
  // formats are what blocked it.
  ASSERT_FALSE(TVXIntermission::sharedInstance()->active());
  second.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  runUntilIdle();
  EXPECT_EQ(root->presentedViewController(), second.controller);
  EXPECT_THAT(second.delegate->events, ElementsAre("fail", "willPresent"));
}

TEST_F(TVXFullScreenAdTest, OnlyAnExpandedBannerMayBeStackedOnAndOnlyWhenAllowed) {
  auto& s = make();
  s.ad->setBlockStackedPresentation(true);
  // A banner's expanded view holds the screen.
  auto banner = std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), TVXAdFormatBanner, nullptr);
  auto expanded = TVXFullScreenAdViewController::create(tvx::View::create(tvx::Rect(0, 0, 10, 10)), TVXEventContext::create());
  // The banner content is passed along with the controller, so the intermission records the banner
  // format for a view that holds no creative.
  TVXPresentFromViewControllerWithCompletionHandler(expanded, root, banner, nullptr);
  runUntilIdle();
  ASSERT_THAT(TVXIntermission::sharedInstance()->activeAdFormats(), ElementsAre(TVXAdFormatBanner));
  for (bool allowed : {false, true}) {
    tvx::setSetting(tvx::settings::AllowStackedPresentationOnTopOfExpandedBannerAds, allowed);
    tvx::ErrorRef error;
    // The outcome must equal the setting: refused when false, allowed when true. The message
    // guards against a null error because the allowed case sets none.
    EXPECT_EQ(s.ad->canPresentFromRootViewController(expanded, &error), allowed)
        << (error ? error->localizedDescription() : "");
  }
  // This controller was not created by make(), so TearDown does not know of it and the test has to
  // dismiss it.
  TVXDismissPresenter(expanded);
  runUntilIdle();
}

TEST_F(TVXFullScreenAdTest, ARewardIsHandledOncePerPresentationAndLoggedAsASaturatedInteger) {
  tvx::analytics::AppAnalytics framework;
  // Registered before the reward is granted, so that the ad's reward event lands in this framework
  // object, where the test can read it.
  framework.identifiers->setValuesForTesting({std::nullopt, "1:analytics", "instance-7", "event-42", "manual"});
  tvx::analytics::registerAppAnalytics(framework);
  auto& s = make(TVXAdFormatRewarded);
  int rewards = 0;
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, [&] { ++rewards; });
  runUntilIdle();
  ASSERT_TRUE(s.ad->rewardObserverArmed());
  // The number is 5 times 10 to the 12th, far above INT32_MAX, so the logged value must stop at
  // 2147483647 and not wrap.
  auto huge = std::make_shared<TVXAdReward>("coins", tvx::DecimalNumber(5, 12));
  // The first grant runs the handler and disarms the observer. The second then neither calls the
  // handler nor logs, which leaves one reward and one analytics event.
  for (int i = 0; i < 2; ++i) {
    TVXPostNotification(TVXNotificationRewardDidGrant, s.content, tvx::Dictionary{{"reward", tvx::Value(huge)}});
  }
  runUntilIdle();
  EXPECT_EQ(rewards, 1);
  EXPECT_FALSE(s.ad->rewardObserverArmed());
  auto logged = framework.analytics->loggedEvents();
  // Unregistered ahead of the assertion below, which can leave the test early and would otherwise
  // leave the framework registered for later tests.
  tvx::analytics::unregisterAppAnalytics();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].name, "_ar");
  EXPECT_EQ(logged[0].parameters["_ai"], tvx::Value("unit-1"));
  EXPECT_EQ(logged[0].parameters["reward_type"], tvx::Value("coins"));
  EXPECT_EQ(logged[0].parameters["reward_value"], tvx::Value(int64_t{INT32_MAX}));

  struct Case {
    tvx::DecimalNumber amount;
    int32_t logged;
  } cases[] = {
      {tvx::DecimalNumber(10), 10},          {tvx::DecimalNumber(25, -1), 2},           {tvx::DecimalNumber(-25, -1), -2},
      {tvx::DecimalNumber(INT32_MAX), INT32_MAX}, {tvx::DecimalNumber(int64_t{INT32_MAX} + 1), INT32_MAX},
      {tvx::DecimalNumber(-1, 40), INT32_MIN},   {tvx::DecimalNumber(1, -40), 0},
  };
  // Fractions are cut towards zero, so 2.5 gives 2 and -2.5 gives -2. Amounts outside the 32-bit
  // range go to the nearest limit: INT32_MAX + 1 gives INT32_MAX, and -1 times 10 to the 40th
  // gives INT32_MIN. A tiny 10 to the minus 40th gives 0.
  for (const auto& c : cases) EXPECT_EQ(tvx::rewardValueForAnalytics(c.amount), c.logged) << c.amount.stringValue();
}

// A network that grants the reward and closes the ad in one main-queue turn: the grant was posted
// before the dismissal, so it reaches the app.
TEST_F(TVXFullScreenAdTest, ARewardGrantedJustBeforeTheDismissalIsHandled) {
  auto& s = make(TVXAdFormatRewarded);
  int rewards = 0;
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, [&] { ++rewards; });
  runUntilIdle();
  ASSERT_TRUE(s.ad->rewardObserverArmed());
  // The grant is only queued here; the app's handler runs when the main queue is drained, after
  // both end notifications have been handled.
  TVXPostNotification(TVXNotificationRewardDidGrant, s.content,
                      tvx::Dictionary{{"reward", tvx::Value(std::make_shared<TVXAdReward>("coins", tvx::DecimalNumber(5)))}});
  // The intermission's end as a network's dismissal posts it, in the same turn.
  TVXPostNotification(TVXNotificationIntermissionWillEnd, s.content, tvx::Dictionary{});
  TVXPostNotification(TVXNotificationIntermissionDidEnd, s.content, tvx::Dictionary{});
  // Checked before the queue runs: the dismissal callbacks arrive inside the posts, so the ad is
  // already told of its end while the grant is still waiting. Ending the reward observation must
  // therefore not discard a grant already posted.
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent", "willDismiss", "didDismiss"));
  runUntilIdle();
  EXPECT_EQ(rewards, 1);
  EXPECT_FALSE(s.ad->rewardObserverArmed());
  // A grant after the dismissal finds no observer.
  TVXPostNotification(TVXNotificationRewardDidGrant, s.content, tvx::Dictionary{});
  runUntilIdle();
  EXPECT_EQ(rewards, 1);
}

// The app sets its paid-event handler and verification options on any thread while the ad reads
// them for a paid event or a reward.
TEST_F(TVXFullScreenAdTest, HandlerAndVerificationOptionsAreSetWhileTheAdReadsThem) {
  auto& s = make(TVXAdFormatRewarded);
  // The background block captures its own reference, so the ad stays alive for it independently of
  // the fixture's entry.
  auto ad = s.ad;
  tvx::DispatchGroup group;
  group.async(tvx::DispatchQueue::global(), [ad] {
    for (int n = 0; n < 200; ++n) {
      auto options = std::make_shared<TVXServerSideVerificationOptions>();
      options->setUserIdentifier("user-" + std::to_string(n));
      ad->setServerSideVerificationOptions(options);
      ad->setPaidEventHandler([n](const std::shared_ptr<TVXAdValue>&) { (void)n; });
    }
  });
  for (int n = 0; n < 200; ++n) {
    // The options may still be null if the writer has not stored any yet. The values read in this
    // loop are discarded, since what matters is that reads and writes overlap.
    if (auto options = ad->serverSideVerificationOptions()) (void)options->userIdentifier();
    (void)static_cast<bool>(ad->paidEventHandler());
  }
  // Waiting for the writer makes the checks below deterministic: its last pass has n = 199, so
  // that user must be the one left.
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  ASSERT_TRUE(ad->serverSideVerificationOptions());
  EXPECT_EQ(ad->serverSideVerificationOptions()->userIdentifier(), std::optional<std::string>("user-199"));
  EXPECT_TRUE(ad->paidEventHandler());
}

TEST_F(TVXFullScreenAdTest, TheCreativeGrantsTheRewardOncePerPresentation) {
  auto& s = make(TVXAdFormatRewarded);
  auto options = std::make_shared<TVXServerSideVerificationOptions>();
  options->setUserIdentifier("user-7");
  s.ad->setServerSideVerificationOptions(options);
  options->setUserIdentifier("changed later");  // the ad keeps its copy
  std::vector<tvx::Notification> grants;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationRewardDidGrant, s.content, nullptr, [&](const tvx::Notification& n) { grants.push_back(n); });
  int rewards = 0;
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, [&] { ++rewards; });
  runUntilIdle();
  // Both requests from the page produce a grant notification, but the app's handler runs for the
  // first one only: two grants, one reward.
  evaluate(s, "go('vmsg://tvx/reward?action=grant'); go('vmsg://tvx/reward?action=grant');");
  ASSERT_TRUE(runUntil([&] { return grants.size() == 2; }));
  runUntilIdle();
  // Removed before the test ends because the block writes to the local grants vector.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  EXPECT_EQ(rewards, 1);
  // The grant carries the identifier from when the options were set on the ad, not the one
  // assigned to the caller's object afterwards.
  EXPECT_EQ(grants[0].userInfo[TVXRewardUserInfoKeyUserID], tvx::Value("user-7"));
  auto reward = grants[0].userInfo[TVXRewardUserInfoKeyReward].objectAs<TVXAdReward>();
  ASSERT_NE(reward, nullptr);
  EXPECT_EQ(reward->type(), "gems");
}

TEST_F(TVXFullScreenAdTest, TheAdsNotificationsReachItsDelegatesAndHandlers) {
  auto& s = make();
  std::vector<std::shared_ptr<TVXAdValue>> paid;
  s.ad->setPaidEventHandler([&](const std::shared_ptr<TVXAdValue>& value) { paid.push_back(value); });
  tvx::testing::EventRecorder events;
  auto value = std::make_shared<TVXAdValue>(tvx::DecimalNumber(15, -1), "USD", TVXAdValuePrecisionPrecise);
  TVXPostNotification(TVXNotificationAdDidImpression, s.content);
  TVXPostNotification(TVXNotificationAdDidClick, s.content);
  // This flag keeps the click from the delegate. Of the three click posts, the plain one and the
  // adapter's are reported, which gives the two clicks expected below.
  TVXPostNotification(TVXNotificationAdDidClick, s.content,
                      tvx::Dictionary{{TVXNotificationUserInfoKeySkipClickDelegateCallback, true}});
  TVXPostNotification(TVXNotificationAdapterDidClick, s.content);
  TVXPostNotification(TVXMainThreadNotificationAdMetadataDidChange, s.content);
  // The info is a number and not a string, so the delegate receives no info and records "nil".
  TVXPostNotification(TVXMainThreadNotificationAdDidReceiveAppEvent, s.content,
                      tvx::Dictionary{{"name", "level"}, {"info", 3}});
  TVXPostNotification(TVXNotificationAdDidEarnRevenue, s.content, tvx::Dictionary{{TVXAdRevenueKeyAdValue, tvx::Value(value)}});
  // A revenue notification without a value does not reach the paid handler; it is reported as an
  // error event instead, which is checked after the recorder settles.
  TVXPostNotification(TVXNotificationAdDidEarnRevenue, s.content);
  // Another ad's notifications are not this ad's.
  TVXPostNotification(TVXNotificationAdDidImpression, std::make_shared<tvx::Object>());
  runUntilIdle();
  // Main-thread notifications are handled as they are posted, the others from the main queue.
  EXPECT_THAT(s.delegate->events, ElementsAre("metadata", "appEvent level nil", "impression", "click", "click"));
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(paid[0], value);
  events.settle();
  ASSERT_EQ(events.errorMessages().size(), 1u);
  // Only the start of the message is compared, since the text of the event follows it.
  EXPECT_EQ(events.errorMessages()[0].rfind("Estimated revenue events must have an estimated value.\nEvent: ", 0), 0u);

  // After MRAID unload the ad may no longer be shown.
  TVXPostNotification(TVXNotificationAdDidMRAIDUnload, s.content);
  runUntilIdle();
  tvx::ErrorRef error;
  EXPECT_FALSE(s.ad->canPresentFromRootViewController(root, &error));
  EXPECT_EQ(error->localizedDescription(), "mraid.unload() has been called.");
  // The refusal after unload depends on this setting. With it off, the same ad that was just
  // refused may be shown again.
  tvx::setSetting(tvx::settings::PresentationShouldFailAfterMRAIDUnloadEnabled, false);
  EXPECT_TRUE(s.ad->canPresentFromRootViewController(root, nullptr));
}

TEST_F(TVXFullScreenAdTest, FailuresAfterTheAttempt) {
  // A failure once the intermission began counts as shown and dismissed.
  auto& s = make();
  s.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, [] {});
  runUntilIdle();
  // Posted by hand without the failed-before-attempt key, while the ad is on screen. The app has
  // already been told that the ad will present, so it gets the matching dismissal pair and no
  // "fail".
  TVXPostNotification(TVXNotificationFullScreenAdDidFailToPresent, s.content, tvx::Dictionary{});
  runUntilIdle();
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent", "willDismiss", "didDismiss"));
  EXPECT_FALSE(s.ad->rewardObserverArmed());
  // The intermission's own end reports nothing more.
  TVXDismissPresenter(s.controller);
  runUntilIdle();
  EXPECT_THAT(s.delegate->events, ElementsAre("willPresent", "willDismiss", "didDismiss"));

  // A controller that throws: the failure reaches the delegate, and the ad counts as used.
  auto context = TVXEventContext::create();
  auto content = std::make_shared<TVXFullScreenAdContent>(context, TVXAdFormatInterstitial, std::make_shared<ThrowingController>());
  auto ad = TVXFullScreenAd::create(content, std::nullopt, nullptr);
  auto delegate = std::make_shared<Delegate>();
  ad->setFullScreenContentDelegate(delegate);
  // Starts observing only now, so the failure posted by hand above is not counted and the single
  // note belongs to the throwing controller.
  Failures failures;
  ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  ASSERT_EQ(failures.notes.size(), 1u);
  EXPECT_FALSE(failures.notes[0].userInfo[TVXFullScreenAdUserInfoKeyFailedBeforeAttempt].boolValue());
  runUntilIdle();
  ASSERT_THAT(delegate->events, ElementsAre("fail"));
  // The code is the same 17 as for a missing view controller; the description is what tells the
  // two apart.
  EXPECT_EQ(delegate->errors[0]->code(), 17);
  EXPECT_NE(delegate->errors[0]->localizedDescription().find("Presenting the ad threw exception: "), std::string::npos);
  EXPECT_TRUE(ad->hasBeenUsed());
}

TEST_F(TVXFullScreenAdTest, DismissingAConsentFormOutdatesTheOthers) {
  auto application = TVXApplication::sharedInstance();
  int64_t identifier = application->consentFormActionIdentifier();
  // Both forms are made with the application's current identifier, so both are valid until one of
  // them is dismissed.
  auto& form = make(TVXAdFormatInterstitial, identifier);
  auto& other = make(TVXAdFormatInterstitial, identifier);
  form.ad->presentFromRootViewControllerUserDidEarnRewardHandler(root, nullptr);
  runUntilIdle();
  tapCloseButton(form);
  // Dismissal raises the application's identifier by one. The other form still carries the old
  // number, and the mismatch is what makes the check below refuse it.
  EXPECT_EQ(application->consentFormActionIdentifier(), identifier + 1);
  tvx::ErrorRef error;
  EXPECT_FALSE(other.ad->canPresentFromRootViewController(root, &error));
  EXPECT_EQ(error->localizedDescription(), "This is a consent form, but one has already been shown.");
}

TEST_F(TVXFullScreenAdTest, CanPresentRefusesOffTheMainThread) {
  auto& s = make();
  tvx::ErrorRef error;
  // Starts as true, so a false afterwards must have come from the call.
  bool result = true;
  std::atomic<bool> done{false};
  tvx::DispatchQueue::global()->async([&] {
    result = s.ad->canPresentFromRootViewController(root, &error);
    // Stored last: result and error are plain variables, and the main thread reads them only after
    // it has seen this atomic become true.
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  EXPECT_FALSE(result);
  EXPECT_EQ(error->code(), 21);
}

// Loading, with the ad source's load installed as a stand-in that answers with given ads.
class TVXFullScreenAdLoadTest : public TVXFullScreenAdTest {
 protected:
  void answerWith(std::vector<std::shared_ptr<TVXAdContent>> ads, std::vector<tvx::ErrorRef> errors) {
    // The ads and errors are captured by value because the installed function runs after
    // answerWith() has returned. Recording the targeting lets a test see whether the source was
    // reached and with what.
    tvx::setFullScreenAdSourceLoad([ads, errors](const std::shared_ptr<TVXTargeting>& targeting, auto completion) {
      loadedTargeting = targeting;
      // Answers from a background queue, so the main-thread check in load() proves that the ad
      // class moves the result to the main thread before calling the app.
      tvx::DispatchQueue::global()->async([completion, ads, errors] { completion(ads, errors, nullptr); });
    });
  }
  std::pair<std::shared_ptr<TVXFullScreenAd>, tvx::ErrorRef> load() {
    TVXTargetingSignalRequestFields fields;
    fields.adUnitID = "unit-9";
    fields.adType = "interstitial";
    auto targeting = TVXTargeting::createWithSignalRequest(fields);
    std::pair<std::shared_ptr<TVXFullScreenAd>, tvx::ErrorRef> result;
    bool done = false;
    // The block writes to locals by reference, so load() must not return before the completion has
    // run; the wait below sees to that.
    TVXFullScreenAd::loadWithTargeting(targeting, [&](const std::shared_ptr<TVXFullScreenAd>& ad, const tvx::ErrorRef& e) {
      EXPECT_TRUE(tvx::isMainThread());
      result = {ad, e};
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return result;
  }
  // Static, so the installed function can set it without holding the fixture. The value outlives a
  // single test, which is why LoadResults clears it at the end.
  static inline std::shared_ptr<TVXTargeting> loadedTargeting;
};

TEST_F(TVXFullScreenAdLoadTest, LoadResults) {
  // No handler: a console line, nothing loaded.
  answerWith({}, {});
  TVXFullScreenAd::loadWithTargeting(TVXTargeting::createWithSignalRequest({}), nullptr);
  runUntilIdle();
  EXPECT_NE(consoleOutput().find("<Tavrix> Must provide a nonnull completion handler."), std::string::npos);
  // The missing handler is caught before the ad source is asked, so no targeting has been
  // recorded.
  EXPECT_EQ(loadedTargeting, nullptr);

  // A full-screen content: the ad, then the attached-format notification.
  auto content = make().content;
  std::vector<std::string> attached;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationAdAttachedToFormat, content, nullptr, [&](const tvx::Notification& n) { attached.push_back(n.name); });
  answerWith({content}, {});
  auto [ad, error] = load();
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(ad->fullScreenAdContent(), content);
  EXPECT_EQ(ad->adUnitID(), std::optional<std::string>("unit-9"));
  EXPECT_EQ(attached.size(), 1u);
  ASSERT_NE(loadedTargeting, nullptr);
  // load() sets only the ad unit and type, so the display-area source must have been added on the
  // way to the ad source.
  EXPECT_EQ(loadedTargeting->signalSources().count(TVXSignalSourceKeyDisplayArea), 1u);

  // A banner where a full-screen ad was asked for; the source's error; nothing at all.
  auto banner = std::make_shared<TVXAdContent>(TVXEventContext::create());
  // The second case gives both a wrong-type ad and an error, and the source's own code 1 wins over
  // the type error 11. With neither ads nor errors the load still fails, with code 3. An empty
  // text matches whatever the description is.
  struct Case {
    std::vector<std::shared_ptr<TVXAdContent>> ads;
    std::vector<tvx::ErrorRef> errors;
    long code;
    const char* text;  // the start of the description
  } cases[] = {
      {{banner}, {}, 11, "Received invalid ad type for the interstitial ad request. Ad: "},
      {{banner}, {TVXErrorWithRequestCodeAndDescription(1)}, 1, ""},
      {{}, {}, 3, ""},
  };
  for (const auto& c : cases) {
    answerWith(c.ads, c.errors);
    auto [none, failure] = load();
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code(), c.code);
    EXPECT_EQ(failure->localizedDescription().rfind(c.text, 0), 0u) << failure->localizedDescription();
  }

  // Without an ad source the load fails rather than hangs.
  tvx::setFullScreenAdSourceLoad(nullptr);
  // The completion still has to be called here, or the wait inside load() would run out and fail
  // the test.
  auto [nothing, missing] = load();
  EXPECT_EQ(nothing, nullptr);
  ASSERT_NE(missing, nullptr);
  loadedTargeting.reset();
}

}  // namespace
