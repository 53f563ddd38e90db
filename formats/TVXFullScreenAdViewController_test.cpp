/*
 * Drives the full-screen ad controller, its close button and the monitors of creative actions on a
 * simulated screen. A typical test presents the controller from the root, then taps, rotates,
 * sends the scene to the background or posts an action, and checks the views, the notifications
 * and the console. Much of this work finishes on the main queue, so the tests drain it or run
 * until idle before they read results. The fixture's adView is the view of the controller made
 * last, not of earlier ones.
 */
#include "web/TVXFullScreenAdViewController.h"

#include <gmock/gmock.h>

#include "formats/ScreenTest.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/uikit/MainThreadObject.h"
#include "testing/EventRecorder.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

namespace {

using ::testing::ElementsAre;

// An ad view whose content has a size of its own.
class AdView : public tvx::View {
 public:
  // The default of -1 by -1 stands for no size of its own, as in UIKit, so the content size gives
  // no reason to refuse a presentation.
  static std::shared_ptr<AdView> create(tvx::Size content = {-1, -1}) {
    auto view = tvx::adoptMainThreadObject(new AdView());
    view->content = content;
    return view;
  }
  tvx::Size intrinsicContentSize() const override { return content; }
  tvx::Size content;

 private:
  AdView() = default;
};

class TVXFullScreenAdViewControllerTest : public tvx::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Touching both shared objects here makes sure they exist before a test presents anything or
    // changes the scene's state.
    TVXApplicationStateEvents::sharedInstance();
    TVXIntermission::sharedInstance();
  }
  // Each call replaces adView, so a test with two controllers can reach only the second one's view
  // through it. The mask allows all orientations; tests about orientation narrow it afterwards.
  std::shared_ptr<TVXFullScreenAdViewController> makeController(tvx::Size content = {-1, -1}) {
    adView = AdView::create(content);
    auto controller = TVXFullScreenAdViewController::create(adView, TVXEventContext::create());
    controller->setAdOrientations(tvx::kInterfaceOrientationMaskAll);
    return controller;
  }
  void present(const std::shared_ptr<TVXFullScreenAdViewController>& controller) {
    TVXPresentFromViewControllerWithCompletionHandler(controller, root, nullptr, nullptr);
    // Returns once the presentation has settled, so callers can check presentedViewController at
    // once.
    runUntilIdle();
  }
  tvx::Point screenCenterOf(const tvx::ViewRef& view) {
    // A null target view converts to window coordinates, which the window then turns into screen
    // coordinates for the tap. The view must already be in a window.
    tvx::Rect frame = view->convertRectToView(view->bounds(), nullptr);
    return view->window()->convertPointToScreen({frame.midX(), frame.midY()});
  }
  std::shared_ptr<AdView> adView;
};

TEST_F(TVXFullScreenAdViewControllerTest, CloseControlPositions) {
  tvx::Rect container(10, 20, 300, 400);
  tvx::Size size{50, 40};
  // The container starts at (10, 20), so a result that ignores its origin fails. Position 0 is the
  // top right: x = 10 + 300 - 50 = 260. Position 3 is the centre: x = 10 + (300 - 50) / 2 = 135
  // and y = 20 + (400 - 40) / 2 = 200. The unknown position 9 gets the top left rectangle of
  // position 2, but an empty mask. The masks use UIKit's margin bits: 33 is a flexible left (1)
  // and bottom (32) margin, which keeps the button at the top right.
  struct Case {
    long position;
    tvx::Point origin;
    unsigned long mask;
  } cases[] = {
      {0, {260, 20}, 33},  {1, {135, 20}, 37},  {2, {10, 20}, 36}, {3, {135, 200}, 45},
      {4, {260, 380}, 9},  {5, {135, 380}, 13}, {6, {10, 380}, 12}, {9, {10, 20}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVXCloseButtonRectForPosition(c.position, container, size), tvx::Rect(c.origin, size)) << c.position;
    EXPECT_EQ(TVXAutoresizingMaskForClosePosition(c.position), c.mask) << c.position;
  }
}

TEST_F(TVXFullScreenAdViewControllerTest, CloseButtonImageAndEnabledState) {
  auto button = TVXCloseButton::create(TVXEventContext::create());
  EXPECT_EQ(button->frame().size, (tvx::Size{52, 52}));
  EXPECT_EQ(button->intrinsicContentSize(), (tvx::Size{52, 52}));
  EXPECT_EQ(button->accessibilityLabel(), "Close Advertisement");
  EXPECT_EQ(button->preferredPosition(), 2);
  // The first three fields are inputs, the last two the expected state. With the creative's own
  // close image the button draws none, and it stays enabled only if both enabledOnCustom and the
  // setting are true. Without a custom image neither flag matters.
  struct Case {
    bool custom, enabledOnCustom, invisSetting;
    bool image, enabled;
  } cases[] = {
      {false, false, false, true, true}, {true, false, false, false, false}, {true, true, false, false, false},
      {true, false, true, false, false}, {true, true, true, false, true},    {false, true, true, true, true},
  };
  for (const auto& c : cases) {
    tvx::setSetting(tvx::settings::CloseButtonEnabledWhileInvisible, c.invisSetting);
    auto b = TVXCloseButton::create(TVXEventContext::create());
    b->setEnabledOnCustomClose(c.enabledOnCustom);
    b->setUseCustomCloseImage(c.custom);
    EXPECT_EQ(b->currentImage() != nullptr, c.image);
    EXPECT_EQ(b->isEnabled(), c.enabled);
    // A button that cannot be pressed must not be offered to assistive technology either.
    EXPECT_EQ(b->isAccessibilityElement(), c.enabled);
  }
}

// Buttons share the drawn image of their colour; a changed colour setting draws its own.
TEST_F(TVXFullScreenAdViewControllerTest, CloseButtonsShareTheImageOfTheirColour) {
  auto first = TVXCloseButton::create(TVXEventContext::create());
  auto second = TVXCloseButton::create(TVXEventContext::create());
  ASSERT_NE(first->currentImage(), nullptr);
  // Compares pointers: both buttons must hold the same image object, not two equal drawings.
  EXPECT_EQ(first->currentImage(), second->currentImage());
  long color = tvx::setting(tvx::settings::CloseButtonColor);
  // Picks a colour that differs from the current one whatever that is: 1 becomes 2, and anything
  // else becomes 1.
  tvx::setSetting(tvx::settings::CloseButtonColor, color == 1 ? 2 : 1);
  auto recoloured = TVXCloseButton::create(TVXEventContext::create());
  ASSERT_NE(recoloured->currentImage(), nullptr);
  EXPECT_NE(recoloured->currentImage(), first->currentImage());
  // Comparing the pixels as well rules out a new image object that was drawn in the old colour.
  EXPECT_NE(recoloured->currentImage()->rgba(), first->currentImage()->rgba());
}

TEST_F(TVXFullScreenAdViewControllerTest, CreativeCustomCloseAction) {
  auto source = std::make_shared<tvx::Object>();
  auto blockedBlocked = 0;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationCustomCloseBlocked, source, nullptr, [&](const tvx::Notification&) { ++blockedBlocked; });
  auto action = [&](tvx::Value parameters) {
    tvx::Dictionary info;
    info["parameters"] = std::move(parameters);
    TVXPostNotification(TVXNotificationReceivedActionUpdateCustomClose, source, tvx::Value(info));
    drainMainQueue();
  };
  auto yes = tvx::Value(tvx::Dictionary{{"custom_close", true}});
  // The blocked pass runs first and raises the counter to 1; the unblocked pass must leave it
  // there. The same check for 1 thus proves one report when blocked and none otherwise, and also
  // that the first monitor no longer reacts in the second pass.
  for (bool blocked : {true, false}) {
    auto button = TVXCloseButton::create(TVXEventContext::create());
    auto monitor = TVXCustomCloseActionMonitor::create(button, source, blocked);
    // An action without the custom_close parameter must change nothing, whether blocked or not.
    action(tvx::Value(tvx::Dictionary{{"other", true}}));
    EXPECT_FALSE(button->useCustomCloseImage());
    action(yes);
    EXPECT_EQ(button->useCustomCloseImage(), !blocked);
    // A blocked request leaves the button's own image in place, so the user still sees a way to
    // close the ad.
    EXPECT_EQ(button->currentImage() != nullptr, blocked);
    EXPECT_EQ(blockedBlocked, 1);
  }
  // The observer captures a local counter by reference, so it has to be removed before the test
  // returns.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

TEST_F(TVXFullScreenAdViewControllerTest, TheCloseButtonDismissesTheAd) {
  auto controller = makeController();
  present(controller);
  EXPECT_TRUE(scene->statusBarManager()->isStatusBarHidden());
  ASSERT_EQ(root->presentedViewController(), controller);
  EXPECT_TRUE(controller->presented());
  EXPECT_EQ(adView->frame(), window->bounds());
  EXPECT_TRUE(controller->view()->isUserInteractionEnabled());
  EXPECT_EQ(consoleOutput().find("Status bar could not be hidden"), std::string::npos);
  // The button sits at the top left of the safe area and takes the tap.
  EXPECT_EQ(controller->closeButton()->superview(), controller->view());
  auto center = screenCenterOf(controller->closeButton());
  // The button is 52 by 52 points, so its centre in the top left corner is at (26, 26).
  EXPECT_EQ(center, (tvx::Point{26, 26}));
  // A new preferred position moves it (top right).
  controller->closeButton()->setPreferredPosition(0);
  runUntilIdle();
  center = screenCenterOf(controller->closeButton());
  EXPECT_EQ(center, (tvx::Point{window->bounds().size.width - 26, 26}));
  // The tap goes through the screen at the computed point, so it also fails if another view covers
  // the button.
  app->tapForTesting(center);
  runUntilIdle();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(count(TVXNotificationPresenterDidDismiss, controller), 1u);
  // ElementsAre requires exactly these four notifications in this order, so a repeated or missing
  // intermission step fails too.
  EXPECT_THAT(names(tvx::applicationObject()),
              ElementsAre(TVXNotificationAdWillPresent, TVXNotificationIntermissionWillBegin,
                          TVXNotificationIntermissionWillEnd, TVXNotificationIntermissionDidEnd));
}

TEST_F(TVXFullScreenAdViewControllerTest, ADismissalFromOutsideIsReportedOnce) {
  // An app that keeps the status bar to itself gets the warning, once.
  setInfoPlistValue("UIViewControllerBasedStatusBarAppearance", false);
  // Recording starts before the first presentation, because the error event is caused by
  // presenting.
  tvx::testing::EventRecorder events;
  auto controller = makeController();
  present(controller);
  auto second = makeController();
  // A second ad on top of the first gives the warning another chance to appear. It is dismissed
  // again, so that the first controller is on top when the app dismisses it.
  TVXPresentFromViewControllerWithCompletionHandler(second, controller, nullptr, nullptr);
  runUntilIdle();
  TVXDismissPresenter(second);
  runUntilIdle();
  std::string console = consoleOutput();
  size_t first = console.find("<Tavrix> Status bar could not be hidden for full screen ad.");
  EXPECT_NE(first, std::string::npos);
  // The phrase starts 9 characters after `first`, behind "<Tavrix> ". Searching from 20 characters
  // on skips that occurrence and finds only a second warning.
  EXPECT_EQ(console.find("Status bar could not be hidden", first + 20), std::string::npos);
  events.settle();
  EXPECT_THAT(events.errorMessages(), ElementsAre("Status bar was not hidden for full screen ad."));
  // Dismissed by the app, not through the presenter.
  root->dismissViewControllerAnimated(true);
  runUntilIdle();
  EXPECT_EQ(count(TVXNotificationPresenterDidDismiss, controller), 1u);
  EXPECT_FALSE(TVXIntermission::sharedInstance()->active());
}

TEST_F(TVXFullScreenAdViewControllerTest, PresentationRefusals) {
  // This local hides the fixture's window, hence the this-> on the right.
  tvx::Size window = this->window->bounds().size;
  // A negative maxCroppedWidth sets no limit, so content three times the window's size passes.
  // Content one point too wide passes with a limit of 1 and is refused with code 16 when the limit
  // is 0. The orientation case fails because 2 and 24 share no bit. Code 17 covers both that and a
  // web content process that has ended.
  struct Case {
    const char* name;
    tvx::Size content;
    double maxCroppedWidth;
    tvx::InterfaceOrientationMask appOrientations, adOrientations;
    bool terminated;
    long code;  // 0: can present
  } cases[] = {
      {"no limits", {window.width * 3, window.height * 3}, -1, 0, 30, false, 0},
      {"within the crop", {window.width + 1, window.height}, 1, 0, 30, false, 0},
      {"one point too wide", {window.width + 1, window.height}, 0, 0, 30, false, 16},
      {"orientation", {-1, -1}, -1, 2, 24, false, 17},
      {"web content died", {-1, -1}, -1, 0, 30, true, 17},
  };
  for (const auto& c : cases) {
    app->setSupportedInterfaceOrientationsForTesting(c.appOrientations);
    auto controller = makeController(c.content);
    controller->setMaxCroppedWidth(c.maxCroppedWidth);
    controller->setAdOrientations(c.adOrientations);
    // Posted after the controller exists and drained before the check, so the controller has
    // learned of the ended process when it is asked.
    if (c.terminated) TVXPostNotification(TVXNotificationAdViewWebContentProcessDidTerminate, adView);
    drainMainQueue();
    tvx::ErrorRef error;
    EXPECT_EQ(controller->canPresentFromViewController(root, &error), c.code == 0) << c.name;
    // An accepted presentation must leave the error null, which counts as 0 here.
    EXPECT_EQ(error ? error->code() : 0, c.code) << c.name;
  }
  // The platform's checks come first.
  tvx::ErrorRef error;
  // The root is not involved here: the new controller is in no window, and the refusal must carry
  // the platform check's message.
  EXPECT_FALSE(makeController()->canPresentFromViewController(tvx::ViewController::create(), &error));
  EXPECT_EQ(error->localizedDescription(), "The provided view controller is not being presented.");
}

TEST_F(TVXFullScreenAdViewControllerTest, OrientationsBeforePresentation) {
  // When the app's and the ad's masks share an orientation, the ad's whole mask is returned: 24
  // and 26 give 26, although the app lacks 2. When they share none, as with 2 and 24, the result
  // is 30, which overlaps the app's mask. UIKit raises an exception for a controller that has no
  // orientation in common with the app.
  struct Case {
    tvx::InterfaceOrientationMask app, ad, supported;
  } cases[] = {{2, 24, 30}, {24, 24, 24}, {24, 26, 26}, {26, 6, 6}};
  for (const auto& c : cases) {
    app->setSupportedInterfaceOrientationsForTesting(c.app);
    auto controller = TVXFullScreenAdViewController::create(AdView::create(), TVXEventContext::create());
    controller->setAdOrientations(c.ad);
    EXPECT_EQ(controller->supportedInterfaceOrientations(), c.supported) << c.app << " " << c.ad;
  }
}

TEST_F(TVXFullScreenAdViewControllerTest, RotationReportsTheOrientationAndAShrunkWindowDismisses) {
  std::vector<int64_t> orientations;
  auto controller = makeController();
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationPresenterOrientationDidChange, controller, nullptr,
      [&](const tvx::Notification& n) { orientations.push_back(n.userInfo["orientation"].integerValue()); });
  present(controller);
  EXPECT_EQ(app->rotateToOrientationForTesting(tvx::kInterfaceOrientationLandscapeLeft),
            tvx::kInterfaceOrientationLandscapeLeft);
  runUntilIdle();
  // One rotation gives one report; the first presentation in portrait must not add another.
  EXPECT_THAT(orientations, ElementsAre(tvx::kInterfaceOrientationLandscapeLeft));
  EXPECT_EQ(adView->frame(), window->bounds());

  // An ad that refuses rotation keeps the interface where it is.
  controller->setShouldAdAutoRotate(false);
  // The call returns the orientation the interface ends up in, so a refused rotation gives back
  // the landscape one.
  EXPECT_EQ(app->rotateToOrientationForTesting(tvx::kInterfaceOrientationPortrait),
            tvx::kInterfaceOrientationLandscapeLeft);
  controller->setShouldAdAutoRotate(true);

  // Landscape content with no horizontal crop allowed: back in portrait it no longer fits.
  adView->content = window->bounds().size;
  // Set while the window is still landscape, where the content fits exactly, so only the following
  // rotation can cause the dismissal.
  controller->setMaxCroppedWidth(0);
  app->rotateToOrientationForTesting(tvx::kInterfaceOrientationPortrait);
  runUntilIdle();
  EXPECT_NE(consoleOutput().find("Window size has changed and is too small for the full screen ad."), std::string::npos);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

TEST_F(TVXFullScreenAdViewControllerTest, ALandscapeAdInAPortraitAppIsTurned) {
  tvx::setSetting(tvx::settings::ShouldForceOrientationWhenMultipleScenesUnsupported, true);
  auto controller = makeController();
  controller->setAdOrientations(tvx::kInterfaceOrientationMaskLandscape);
  std::vector<int64_t> orientations;
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationPresenterOrientationDidChange, controller, nullptr,
      [&](const tvx::Notification& n) { orientations.push_back(n.userInfo["orientation"].integerValue()); });
  // Taken before presenting, to show that the window itself stays portrait and only the ad's view
  // is turned.
  tvx::Rect portrait = window->bounds();
  present(controller);
  EXPECT_EQ(controller->forcedAdOrientation(), tvx::kInterfaceOrientationLandscapeRight);
  EXPECT_THAT(orientations, ElementsAre(tvx::kInterfaceOrientationLandscapeRight));
  // The view is turned a quarter: on screen it still covers the portrait window.
  EXPECT_EQ(controller->view()->bounds().size, (tvx::Size{portrait.size.height, portrait.size.width}));
  EXPECT_EQ(controller->view()->frame(), portrait);
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

// The platform refuses to present over a controller that already presents another: the
// controller gives the screen back through its own dismiss sequence.
TEST_F(TVXFullScreenAdViewControllerTest, ARefusedPresentationEndsTheIntermission) {
  // Occupies the root with a plain controller, so the platform refuses the ad's presentation.
  root->presentViewController(tvx::ViewController::create(), false);
  drainMainQueue();
  auto controller = makeController();
  int completions = 0;
  TVXPresentFromViewControllerWithCompletionHandler(controller, root, nullptr, [&] { ++completions; });
  runUntilIdle();
  // The completion must run once even though the ad did not appear, or a caller waiting for it
  // would never go on.
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(controller->presentingViewController(), nullptr);
  EXPECT_TRUE(controller->view()->isUserInteractionEnabled());
  EXPECT_EQ(count(TVXNotificationPresenterDidDismiss, controller), 1u);
  EXPECT_FALSE(TVXIntermission::sharedInstance()->active());
}

TEST_F(TVXFullScreenAdViewControllerTest, ReturningFromTheBackgroundKeepsOrDismissesByTheTimeAway) {
  useMockTime();
  // With 10 seconds away, a limit of 30 keeps the ad and a limit of 5 dismisses it. A limit of 0
  // also dismisses it, so zero does not mean unlimited.
  struct Case {
    double limit, away;
    bool dismissed;
  } cases[] = {{30, 10, false}, {0, 10, true}, {5, 10, true}};
  for (const auto& c : cases) {
    auto controller = makeController();
    controller->setMaxBackgroundTimeIntervalWithoutDismissing(c.limit);
    present(controller);
    app->moveSceneToStateForTesting(scene, tvx::SceneActivationState::Background);
    advance(c.away);
    app->activateSceneForTesting(scene);
    runUntilIdle();
    EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed) << c.limit;
    // An ad that was kept still occupies the root and would make the next case's presentation
    // fail, so it is dismissed here.
    if (!c.dismissed) {
      TVXDismissPresenter(controller);
      runUntilIdle();
    }
  }
}

TEST_F(TVXFullScreenAdViewControllerTest, TransparentBackgroundOnlyBeforeTheAdShows) {
  auto source = std::make_shared<tvx::Object>();
  auto controller = makeController();
  auto monitor = TVXFullScreenPropertiesActionMonitor::create(controller, source);
  auto action = [&](bool transparent) {
    tvx::Dictionary info;
    info["parameters"] = tvx::Value(tvx::Dictionary{{"transparentBackground", transparent}});
    TVXPostNotification(TVXNotificationReceivedActionSetFullScreenProperties, source, tvx::Value(info));
    drainMainQueue();
  };
  action(true);
  // In UIKit this style keeps the views beneath in place, which a clear background needs in order
  // to show the app through it.
  EXPECT_EQ(controller->modalPresentationStyle(), tvx::ModalPresentationStyle::OverFullScreen);
  EXPECT_EQ(controller->view()->backgroundColor(), tvx::Color::clear());
  present(controller);
  // Asks for the opposite of the current state, so an action wrongly applied after presentation
  // would show in the style or the colour.
  action(false);
  EXPECT_EQ(controller->modalPresentationStyle(), tvx::ModalPresentationStyle::OverFullScreen);
  EXPECT_EQ(controller->view()->backgroundColor(), tvx::Color::clear());
}

}  // namespace
