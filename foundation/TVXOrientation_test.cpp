/*
 * Checks the mask, string and script conversions case by case, then the turning of a presented ad
 * controller on a faked application. The conversion tests need no window; those for forcing share
 * a fixture that builds a portrait app with one active scene and a key window. There a test
 * presents an AdController with the mask its ad asks for, calls
 * TVXUpdateViewControllerOrientation, and reads back what the controller was told and where its
 * view ended up. The app's orientation, its scene support and the settings are shared state, so a
 * test sets them before the call that depends on them.
 */
#include "foundation/TVXOrientation.h"

#include <gmock/gmock.h>

#include <cmath>

#include "foundation/TVXSettingsSeam.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::InterfaceOrientationMask;

class TVXOrientationTest : public tvx::testing::PlatformTest {
 protected:
  std::unique_ptr<tvx::testing::EventRecorder> recordEvents() {
    tvx::settingsSource();  // the shared settings exist before the recording starts
    return std::make_unique<tvx::testing::EventRecorder>();
  }
};

TEST_F(TVXOrientationTest, MasksAndStrings) {
  auto recorder = recordEvents();
  struct FromString {
    std::optional<std::string> text;
    InterfaceOrientationMask mask;
  };
  // Only the first letter counts for "p" and "l", so "pxyz" gives 6, while "any" must match whole:
  // "anything" gives 0 although it begins with it. "c" gives 6 here because the app starts out in
  // portrait.
  for (const auto& c : {FromString{"any", 30}, FromString{"p", 6}, FromString{"portrait", 6}, FromString{"pxyz", 6},
                        FromString{"l", 24}, FromString{"landscape", 24}, FromString{"c", 6},
                        FromString{"anything", 0}, FromString{"", 0}, FromString{std::nullopt, 0}}) {
    EXPECT_EQ(TVXInterfaceOrientationMaskFromString(c.text), c.mask) << c.text.value_or("nil");
  }
  // The three inputs that gave 0 are the ones that post an error, with a missing string printed as
  // "(null)" and an empty one as nothing. The order of the events is left open.
  recorder->settle();
  EXPECT_THAT(recorder->errorMessages(), ::testing::UnorderedElementsAre("Unknown orientation: anything",
                                                                        "Unknown orientation: ",
                                                                        "Unknown orientation: (null)"));
  // "c" follows the current orientation.
  tvx::Application::sharedApplication()->setInterfaceOrientationForTesting(tvx::kInterfaceOrientationLandscapeRight);
  // Both landscape bits come back, 8 | 16 = 24, not just the one of the current orientation.
  EXPECT_EQ(TVXInterfaceOrientationMaskFromString(std::string("c")), 24u);

  struct ToString {
    InterfaceOrientationMask mask;
    std::optional<std::string> text;
    InterfaceOrientationMask normalized;
  };
  // One bit is enough for its kind: 8 is "l" and widens to 24, and 10 = 2 | 8 has one of each and
  // so is "any" and 30. Masks 0 and 1 hold neither kind, so they have no string, yet normalizing
  // still gives them portrait, 6.
  for (const auto& c : {ToString{8, "l", 24}, ToString{2, "p", 6}, ToString{10, "any", 30}, ToString{0, std::nullopt, 6},
                        ToString{30, "any", 30}, ToString{1, std::nullopt, 6}}) {
    EXPECT_EQ(TVXOrientationStringFromInterfaceOrientationMask(c.mask), c.text) << c.mask;
    EXPECT_EQ(TVXNormalizeOrientationMask(c.mask), c.normalized) << c.mask;
  }
  EXPECT_EQ(TVXOrientationStringFromInterfaceOrientation(tvx::kInterfaceOrientationLandscapeLeft), "l");
  EXPECT_EQ(TVXInterfaceOrientationMaskFromOrientation(4), 16u);
  // Shifting by a negative count is undefined in C++, so such an orientation has to give 0 without
  // a shift.
  EXPECT_EQ(TVXInterfaceOrientationMaskFromOrientation(-1), 0u);
  // One orientation of each kind suffices (4 portrait, 8 landscape); two landscape ones, as in 24,
  // do not.
  EXPECT_TRUE(TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(4 | 8));
  EXPECT_FALSE(TVXInterfaceOrientationMaskSupportsPortraitAndLandscape(24));
}

TEST_F(TVXOrientationTest, MaskFromNotificationAndWebViewScript) {
  auto note = [](tvx::Value parameters) {
    return tvx::Notification{"n", nullptr, tvx::Value::dictionary({{"parameters", parameters}})};
  };
  EXPECT_EQ(TVXOrientationMaskFromNotification(note(tvx::Value::dictionary({{"o", "l"}}))), 24u);
  EXPECT_EQ(TVXOrientationMaskFromNotification(note(tvx::Value::dictionary({{"o", ""}}))), 30u);
  // An unknown word converts to 0, which the notification function turns into 30, so a bad
  // parameter leaves the ad free to use both kinds.
  EXPECT_EQ(TVXOrientationMaskFromNotification(note(tvx::Value::dictionary({{"o", "zz"}}))), 30u);
  EXPECT_EQ(TVXOrientationMaskFromNotification(tvx::Notification{"n", nullptr, tvx::Value()}), 30u);

  EXPECT_EQ(TVXUpdateWebViewOrientationScript(4, false),
            "window.__defineGetter__('orientation',function(){return -90;});");
  // The getter is defined before the event is dispatched, so a listener that reads
  // window.orientation already gets the new angle.
  EXPECT_EQ(*TVXUpdateWebViewOrientationScript(3, true),
            "window.__defineGetter__('orientation',function(){return 90;});"
            "(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', true, "
            "false);window.dispatchEvent(event);})();");
  // 0 and 5 are the nearest values on either side of the accepted range 1 to 4.
  EXPECT_EQ(TVXUpdateWebViewOrientationScript(0, false), std::nullopt);
  EXPECT_EQ(TVXUpdateWebViewOrientationScript(5, true), std::nullopt);
}

// Stands in for the full-screen ad controller and records what it is told. forced and changedTo
// start at -1, so that a setter that was not called can be told from one called with 0, which
// means no orientation.
struct AdController : tvx::ViewController, TVXOrientationForcing {
  InterfaceOrientationMask asked = 0, supported = 0;
  tvx::InterfaceOrientation forced = -1, changedTo = -1;
  InterfaceOrientationMask adOrientations() const override { return asked; }
  void setSupportedInterfaceOrientations(InterfaceOrientationMask mask) override { supported = mask; }
  tvx::InterfaceOrientation forcedAdOrientation() const override { return forced; }
  void setForcedAdOrientation(tvx::InterfaceOrientation o) override { forced = o; }
  void viewChangedToOrientation(tvx::InterfaceOrientation o) override { changedTo = o; }
  double orientationUpdateAnimationDuration() const override { return 0.3; }
};

class TVXForcedOrientationTest : public TVXOrientationTest {
 protected:
  void SetUp() override {
    TVXOrientationTest::SetUp();
    app = tvx::Application::sharedApplication();
    app->setInterfaceOrientationForTesting(tvx::kInterfaceOrientationPortrait);  // a portrait app
    app->setSupportsMultipleScenesForTesting(true);
    scene = app->connectSceneForTesting();
    app->activateSceneForTesting(scene);
    window = tvx::Window::createWithWindowScene(scene);
    window->setRootViewController(tvx::ViewController::create());
    window->makeKeyAndVisible();
  }
  // Returns after the main queue has drained, so that work the presentation left there is done
  // before the test asks for a turn.
  std::shared_ptr<AdController> present(InterfaceOrientationMask asked) {
    auto ad = std::make_shared<AdController>();
    ad->asked = asked;
    window->rootViewController()->presentViewController(ad, false);
    drainMainQueue();
    return ad;
  }
  // Compares with a tolerance because a turned frame comes out of sines and cosines, which are not
  // exact for a quarter turn.
  void expectFrame(const tvx::Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.origin.x, x, 1e-6);
    EXPECT_NEAR(r.origin.y, y, 1e-6);
    EXPECT_NEAR(r.size.width, w, 1e-6);
    EXPECT_NEAR(r.size.height, h, 1e-6);
  }
  std::shared_ptr<tvx::Application> app;
  std::shared_ptr<tvx::WindowScene> scene;
  tvx::WindowRef window;
};

TEST_F(TVXForcedOrientationTest, ALandscapeAdInAPortraitAppTurnsAQuarter) {
  auto ad = present(24);
  TVXUpdateViewControllerOrientation(ad);
  // The controller is held to the app's own portrait (2) while its view alone is turned to
  // landscape.
  EXPECT_EQ(ad->supported, 2u);
  EXPECT_EQ(ad->forced, tvx::kInterfaceOrientationLandscapeRight);
  EXPECT_EQ(ad->changedTo, tvx::kInterfaceOrientationLandscapeRight);
  auto view = ad->view();
  // The view is laid out landscape and turned to cover the portrait window.
  EXPECT_EQ(view->bounds().size, (tvx::Size{844, 390}));
  expectFrame(view->frame(), 0, 0, 390, 844);
  // A clockwise quarter turn carries the view's top left corner to the window's top right, which
  // is x = 390, y = 0. Turned the other way, it would land at the bottom left with the very same
  // frame.
  tvx::Point topLeft = view->convertPointToView(tvx::Point{0, 0}, window);
  EXPECT_NEAR(topLeft.x, 390, 1e-6);
  EXPECT_NEAR(topLeft.y, 0, 1e-6);
}

TEST_F(TVXForcedOrientationTest, LandscapeAppsTurnPortraitAdsByOneOrThreeQuarters) {
  struct Case {
    tvx::InterfaceOrientation current;
    double angle;
  };
  for (auto c : {Case{tvx::kInterfaceOrientationLandscapeLeft, M_PI / 2},
                 Case{tvx::kInterfaceOrientationLandscapeRight, 3 * M_PI / 2}}) {
    app->setInterfaceOrientationForTesting(c.current);
    auto ad = present(2);
    TVXUpdateViewControllerOrientation(ad);
    EXPECT_EQ(ad->forced, tvx::kInterfaceOrientationPortrait);
    auto t = ad->view()->transform();
    // atan2 answers between -π and π, so the expected angle is brought into that range first: 3π/2
    // becomes -π/2, while π/2 stays as it is.
    EXPECT_NEAR(std::atan2(t.b, t.a), std::remainder(c.angle, 2 * M_PI), 1e-9);
    expectFrame(ad->view()->frame(), 0, 0, 844, 390);
    // The ad is dismissed so that the next case can present its own on the same root controller.
    ad->dismissViewControllerAnimated(false);
    drainMainQueue();
  }
}

TEST_F(TVXForcedOrientationTest, AdsForBothOrientationsAndUnpresentedOrUnsupportedOnesAreNotTurned) {
  auto both = present(30);
  TVXUpdateViewControllerOrientation(both);
  EXPECT_EQ(both->supported, 30u);
  // 0 was set explicitly, since the field starts at -1: the controller is told that no orientation
  // is forced.
  EXPECT_EQ(both->forced, 0);
  EXPECT_TRUE(both->view()->transform().isIdentity());
  expectFrame(both->view()->frame(), 0, 0, 390, 844);
  both->dismissViewControllerAnimated(false);
  drainMainQueue();

  auto unpresented = std::make_shared<AdController>();
  unpresented->asked = 24;
  TVXUpdateViewControllerOrientation(unpresented);
  // Still -1, so a controller that is not presented is left before its forced orientation is
  // touched.
  EXPECT_EQ(unpresented->forced, -1);

  // Without multiple scenes only the setting lets it act.
  app->setSupportsMultipleScenesForTesting(false);
  auto ad = present(24);
  TVXUpdateViewControllerOrientation(ad);
  EXPECT_EQ(ad->forced, -1);
  tvx::setSetting(tvx::settings::ShouldForceOrientationWhenMultipleScenesUnsupported, true);
  // The same presented controller is used again, so the setting alone accounts for the different
  // outcome.
  TVXUpdateViewControllerOrientation(ad);
  EXPECT_EQ(ad->forced, tvx::kInterfaceOrientationLandscapeRight);
}

}  // namespace
