/*
 * Drives synthetic touches through the shared application into a small view tree and checks which
 * recognisers, views and controls respond. The fixture puts a back view over the whole window and
 * a front view inside it, and each test attaches its own recognisers. Touch points are given on
 * the screen; with the window's origin at (0, 100), taking 100 off y gives the window point.
 */
#include "platform/uikit/GestureRecognizer.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/LongPressGestureRecognizer.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/PanGestureRecognizer.h"
#include "platform/uikit/SwipeGestureRecognizer.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

// Configurable answers to the delegate's questions; asked counts the touches offered. Whether to
// begin keeps its default of true.
struct Delegate : GestureRecognizerDelegate {
  bool receive = true;
  bool simultaneous = false;
  int asked = 0;
  bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) override {
    ++asked;
    return receive;
  }
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                                            GestureRecognizer&) override {
    return simultaneous;
  }
};

// Records the touch calls that reach the view, so a test can tell a completed touch from one taken
// over by a recogniser. Moves are not recorded.
struct TouchView : View {
  explicit TouchView(const Rect& frame) : View(frame) {}
  std::vector<std::string> calls;
  void touchesBegan(const TouchSet&, const Event*) override { calls.push_back("began"); }
  void touchesEnded(const TouchSet&, const Event*) override { calls.push_back("ended"); }
  void touchesCancelled(const TouchSet&, const Event*) override { calls.push_back("cancelled"); }
};

class GestureRecognizerTest : public testing::PlatformTest {
 protected:
  // back fills the window, so its points equal window points, while front covers window x and y
  // from 100 to 200.
  void SetUp() override {
    PlatformTest::SetUp();
    app = Application::sharedApplication();
    // A window offset on the screen, so that screen and window points differ.
    window = Window::create(Rect(0, 100, 300, 300));
    window->makeKeyAndVisible();
    back = adoptMainThreadObject(new TouchView(Rect(0, 0, 300, 300)));
    front = adoptMainThreadObject(new TouchView(Rect(100, 100, 100, 100)));
    window->addSubview(back);
    back->addSubview(front);
  }
  std::shared_ptr<Application> app;
  std::shared_ptr<Window> window;
  std::shared_ptr<TouchView> back, front;
};

TEST_F(GestureRecognizerTest, TapReachesTheRecognizerOfTheHitView) {
  int backTaps = 0, frontTaps = 0;
  Point location;
  auto backTap = TapGestureRecognizer::create([&](GestureRecognizer&) { ++backTaps; });
  auto frontTap = TapGestureRecognizer::create([&](GestureRecognizer& r) {
    ++frontTaps;
    location = r.locationInView(r.view());
  });
  back->addGestureRecognizer(backTap);
  front->addGestureRecognizer(frontTap);

  app->tapForTesting(Point{150, 260});  // window point (150, 160), inside the front view
  EXPECT_EQ(frontTaps, 1);
  EXPECT_EQ(backTaps, 0);
  // Window point (150, 160) less the front view's origin (100, 100).
  EXPECT_EQ(location, (Point{50, 60}));
  // The recogniser cancels the view's own touch.
  EXPECT_EQ(front->calls, (std::vector<std::string>{"began", "cancelled"}));

  app->tapForTesting(Point{20, 120});  // only the back view
  EXPECT_EQ(backTaps, 1);
  EXPECT_EQ(frontTaps, 1);
  // The recogniser must be back in Possible after the tap, or it could not recognise the next one.
  EXPECT_EQ(backTap->state(), GestureRecognizerState::Possible);

  // A point outside every window reaches nothing.
  EXPECT_EQ(app->touchDownForTesting(Point{20, 20}), 0);
}

TEST_F(GestureRecognizerTest, DelegateDecidesWhoReceivesAndWhoRecognizesTogether) {
  int backTaps = 0, frontTaps = 0;
  auto backTap = TapGestureRecognizer::create([&](GestureRecognizer&) { ++backTaps; });
  auto frontTap = TapGestureRecognizer::create([&](GestureRecognizer&) { ++frontTaps; });
  back->addGestureRecognizer(backTap);
  front->addGestureRecognizer(frontTap);
  auto delegate = std::make_shared<Delegate>();
  frontTap->setDelegate(delegate);

  // The front recogniser declines: the ancestor's recogniser takes the touch.
  delegate->receive = false;
  app->tapForTesting(Point{150, 260});
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_EQ(frontTaps, 0);
  EXPECT_EQ(backTaps, 1);

  // Both receive; only the first to recognise wins unless simultaneous recognition is allowed.
  delegate->receive = true;
  app->tapForTesting(Point{150, 260});
  // The total was 1, and one more tap adds 1 whichever recogniser wins; the sum keeps the check
  // independent of their order.
  EXPECT_EQ(frontTaps + backTaps, 2);
  // One delegate's yes is enough, since canRecognizeSimultaneouslyWith() asks both sides. The tap
  // then counts twice: 2 + 2 = 4.
  delegate->simultaneous = true;
  app->tapForTesting(Point{150, 260});
  EXPECT_EQ(frontTaps + backTaps, 4);
}

TEST_F(GestureRecognizerTest, LongPressPanAndSwipe) {
  // Mock time lets the press be timed by advance() instead of by waiting.
  useMockTime();
  std::vector<GestureRecognizerState> pressStates;
  auto press = LongPressGestureRecognizer::create([&](GestureRecognizer& r) { pressStates.push_back(r.state()); });
  front->addGestureRecognizer(press);
  long t = app->touchDownForTesting(Point{150, 250});
  advance(0.4);
  EXPECT_TRUE(pressStates.empty());
  // Nothing has fired at 0.4 seconds; at 0.6 in total the press has begun, so the release reports
  // Ended.
  advance(0.2);
  app->touchUpForTesting(t, Point{152, 250});
  EXPECT_EQ(pressStates, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Ended}));
  // Removed so that it cannot compete with the recognisers added next.
  front->removeGestureRecognizer(press);

  Point translation;
  std::vector<GestureRecognizerState> panStates;
  auto pan = PanGestureRecognizer::create([&](GestureRecognizer& r) {
    panStates.push_back(r.state());
    translation = static_cast<PanGestureRecognizer&>(r).translationInView(nullptr);
  });
  back->addGestureRecognizer(pan);
  t = app->touchDownForTesting(Point{10, 110});
  app->touchMoveForTesting(t, Point{15, 110});  // under the threshold
  EXPECT_TRUE(panStates.empty());
  app->touchMoveForTesting(t, Point{40, 130});
  app->touchUpForTesting(t, Point{60, 150});
  EXPECT_EQ(panStates, (std::vector<GestureRecognizerState>{GestureRecognizerState::Began, GestureRecognizerState::Changed,
                                                            GestureRecognizerState::Ended}));
  // Translation is counted from the touch down, including the stretch under the threshold: (60,
  // 150) less (10, 110).
  EXPECT_EQ(translation, (Point{50, 40}));
  back->removeGestureRecognizer(pan);

  int swipes = 0;
  auto swipe = SwipeGestureRecognizer::create([&](GestureRecognizer&) { ++swipes; });
  swipe->setDirection(SwipeGestureRecognizer::Left);
  back->addGestureRecognizer(swipe);
  t = app->touchDownForTesting(Point{200, 120});
  app->touchUpForTesting(t, Point{100, 125});
  t = app->touchDownForTesting(Point{100, 120});
  app->touchUpForTesting(t, Point{200, 120});  // the wrong direction
  EXPECT_EQ(swipes, 1);
}

TEST_F(GestureRecognizerTest, ButtonsKeepTheirTapsFromAncestorRecognizers) {
  int backTaps = 0;
  back->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++backTaps; }));
  // In window points the button covers 110 to 150 on both axes, as its origin lies 10 inside
  // front's.
  auto button = Button::create(Rect(10, 10, 40, 40));
  front->addSubview(button);
  std::vector<ControlEvents> events;
  // Records the highlight as the action sees it: on at touch down and already off at release,
  // which gives the two entries expected below.
  button->addAction(kControlEventTouchDown | kControlEventTouchUpInside | kControlEventTouchUpOutside,
                    [&](Control& c) { events.push_back(c.isHighlighted() ? kControlEventTouchDown : 0); });
  size_t primary = 0;
  button->addAction(kControlEventPrimaryActionTriggered, [&](Control&) { ++primary; });

  app->tapForTesting(Point{130, 230});  // window (130, 130): the button
  EXPECT_EQ(primary, 1u);
  EXPECT_EQ(backTaps, 0);
  EXPECT_EQ(events, (std::vector<ControlEvents>{kControlEventTouchDown, 0}));
  // Released outside: no primary action.
  long t = app->touchDownForTesting(Point{130, 230});
  // Window point (190, 190) is inside front but beyond the button's edge at 150.
  app->touchUpForTesting(t, Point{190, 290});
  EXPECT_EQ(primary, 1u);
  EXPECT_FALSE(button->isHighlighted());
  // Elsewhere the ancestor's recogniser still taps.
  app->tapForTesting(Point{180, 280});
  // A total of 1 also shows that neither button touch above counted as a tap for the back
  // recogniser.
  EXPECT_EQ(backTaps, 1);
}

}  // namespace
}  // namespace tvx
