/*
 * Drives the debug gesture with simulated touches and mock time, and checks what reaches the menu
 * opener. The fixture builds a key window with an ad view and installs an opener that only records
 * its requests, so no menu is shown. The tests cover the gesture's timing and movement limits, the
 * data read from an ad configuration, moving a monitor between views, and the cases in which
 * nothing opens. The opener is process-wide, so each test must put back the one it replaced.
 */
#include "diagnostics/TVXDebugGestureMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/TVXApplication.h"
#include "foundation/TVXAdContent.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/LongPressGestureRecognizer.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/KeyWindow.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Point;
using tvx::Value;

class DebugGestureMonitorTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    TVXApplication::sharedInstance();
    auto keyWindow = tvx::testing::makeKeyWindow();
    app = keyWindow.app;
    window = keyWindow.window;
    root = keyWindow.root;
    adView = tvx::View::create(tvx::Rect(0, 100, 320, 50));
    root->view()->addSubview(adView);
    // The recording opener captures the fixture by raw pointer, so it must not outlive the test;
    // TearDown() puts the previous opener back for that reason.
    previousOpener = TVXSetDebugOptionsMenuOpener([this](const TVXDebugOptionsMenuRequest& request) { opened.push_back(request); });
  }
  void TearDown() override {
    TVXSetDebugOptionsMenuOpener(previousOpener);
    PlatformTest::TearDown();
  }

  std::shared_ptr<TVXDebugGestureMonitor> attach(const std::shared_ptr<tvx::View>& view) {
    auto monitor = TVXDebugGestureMonitor::create(ad, view, std::string("/12/unit"), std::string("debug text"));
    // The view is set already when create() returns, so the tests need not drain the main queue
    // before touching the screen.
    EXPECT_EQ(monitor->view(), view);  // made on the main thread: at once
    return monitor;
  }

  // Public to the helpers inside the tests.
 public:
  void wait(double seconds) { advance(seconds); }
  std::shared_ptr<tvx::Application> app;

 protected:
  tvx::WindowRef window;
  tvx::ViewControllerRef root;
  std::shared_ptr<tvx::View> adView;
  std::shared_ptr<TVXAdContent> ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  TVXDebugOptionsMenuOpener previousOpener;
  std::vector<TVXDebugOptionsMenuRequest> opened;
};

// Finger positions are screen points on the ad view (which spans y 100 to 150).
TEST_F(DebugGestureMonitorTest, TwoFingerLongPress) {
  // Fingers on the screen; those still down are lifted when it ends.
  struct Fingers {
    DebugGestureMonitorTest& test;
    std::vector<std::pair<long, Point>> down;
    long put(Point p) {
      long id = test.app->touchDownForTesting(p);
      down.emplace_back(id, p);
      return id;
    }
    void move(long id, Point p) {
      test.app->touchMoveForTesting(id, p);
      for (auto& d : down) {
        // The last point is remembered so that lift() ends the touch where the finger is and adds
        // no movement of its own.
        if (d.first == id) d.second = p;
      }
    }
    void lift(long id) {
      for (auto it = down.begin(); it != down.end(); ++it) {
        if (it->first != id) continue;
        test.app->touchUpForTesting(id, it->second);
        // Erasing invalidates the iterator, so the loop must be left at once.
        down.erase(it);
        return;
      }
    }
    void wait(double seconds) { test.wait(seconds); }
    // lift() erases the finger it is given, so taking the front one each time empties the list.
    ~Fingers() {
      while (!down.empty()) lift(down.front().first);
    }
  };
  struct Case {
    const char* name;
    std::function<void(Fingers&)> touches;
    bool recognised;
  };
  const Case cases[] = {
      {"two fingers held 2 s: recognised while down",
       [](Fingers& f) {
         f.put({10, 110});
         f.put({60, 110});
         f.wait(2.0);
       },
       true},
      {"held past 2 s and lifted: opened once",
       [](Fingers& f) {
         long one = f.put({10, 110});
         f.put({60, 110});
         // The two waits add up to 2.01 s, so the hold is recognised before the finger lifts, and
         // the lift must not open a second menu.
         f.wait(1.0);
         f.wait(1.01);
         f.lift(one);
       },
       true},
      {"lifted at 1.9 s",
       [](Fingers& f) {
         long one = f.put({10, 110});
         long two = f.put({60, 110});
         f.wait(1.9);
         f.lift(one);
         f.lift(two);
         // The long wait after lifting shows that no timer left from the 1.9 s hold opens the menu
         // later.
         f.wait(5);
       },
       false},
      {"second finger 1.2 s after the first",
       [](Fingers& f) {
         f.put({10, 110});
         f.wait(1.2);
         f.put({60, 110});
         // Both fingers then rest together for 5 s, far beyond the 2 s hold, so the refusal can
         // only come from the 1.2 s gap between them.
         f.wait(5);
       },
       false},
      {"a third finger",
       [](Fingers& f) {
         f.put({10, 110});
         f.put({60, 110});
         f.wait(0.5);
         // The third finger lands at 0.5 s, while the hold is still being timed, and the pair must
         // not be recognised however long it then stays.
         f.put({110, 110});
         f.wait(5);
       },
       false},
      {"a move of 6 points between two moves",
       [](Fingers& f) {
         long one = f.put({10, 110});
         f.put({60, 110});
         f.wait(0.5);
         // The finger jumps from y 110 to 116 in one step, which is 6 points and too far.
         f.move(one, {10, 116});
         f.wait(5);
       },
       false},
      {"many moves of 5 points",
       [](Fingers& f) {
         long one = f.put({10, 110});
         f.put({60, 110});
         for (int i = 1; i <= 8; ++i) {
           f.wait(0.1);
           // The finger goes from x 10 to 50 in eight steps of 5, so 40 points in all are
           // accepted: the limit applies to each step and not to the distance from the start. The
           // steps take 0.8 s and the last wait brings the hold to 2.3 s.
           f.move(one, {10.0 + 5 * i, 110});
         }
         f.wait(1.5);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    auto monitor = attach(adView);
    {
      Fingers fingers{*this, {}};
      c.touches(fingers);
      // Checked before the Fingers destructor lifts what is still down, which proves that
      // recognition does not wait for the lift.
      EXPECT_EQ(opened.size(), c.recognised ? 1u : 0u);
    }
    EXPECT_EQ(opened.size(), c.recognised ? 1u : 0u);  // lifting adds nothing
    // The monitor must go before the next case attaches its own to the same view, or two
    // recognisers would each open a menu.
    monitor.reset();
    drainMainQueue();
  }
}

TEST_F(DebugGestureMonitorTest, AddedToTheAdFromItsConfiguration) {
  TVXDebugGestureMonitor::addMonitorToAd(
      ad, Value::dictionary({{"initial_ad_unit_id", "/12/home/banner"}, {"debug_dialog_string", "creative 42"}}), adView);
  ASSERT_EQ(ad->monitorCount(), 1u);
  ASSERT_EQ(adView->gestureRecognizers().size(), 1u);
  // The ad's own gestures still recognise beside it.
  bool ownLongPress = false;
  adView->addGestureRecognizer(tvx::LongPressGestureRecognizer::create([&](tvx::GestureRecognizer& r) {
    if (r.state() == tvx::GestureRecognizerState::Began) ownLongPress = true;
  }));
  long one = app->touchDownForTesting({10, 110});
  long two = app->touchDownForTesting({60, 110});
  advance(2.0);
  app->touchUpForTesting(one, {10, 110});
  app->touchUpForTesting(two, {60, 110});
  EXPECT_TRUE(ownLongPress);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].ad.lock(), ad);
  EXPECT_EQ(opened[0].adUnitID, std::optional<std::string>("/12/home/banner"));
  EXPECT_EQ(opened[0].debugDialogString, std::optional<std::string>("creative 42"));
  EXPECT_EQ(opened[0].presentingViewController, root);

  // Keys of another type are nil; the ad ending takes its monitor and the gesture with it.
  opened.clear();
  auto other = std::make_shared<TVXAdContent>(TVXEventContext::create());
  auto otherView = tvx::View::create(tvx::Rect(0, 200, 320, 50));
  root->view()->addSubview(otherView);
  // Here the ad unit ID is a number and the debug text is absent; both must arrive as nullopt,
  // while the gesture itself still works.
  TVXDebugGestureMonitor::addMonitorToAd(other, Value::dictionary({{"initial_ad_unit_id", 12}}), otherView);
  one = app->touchDownForTesting({10, 210});
  two = app->touchDownForTesting({60, 210});
  advance(2.0);
  app->touchUpForTesting(one, {10, 210});
  app->touchUpForTesting(two, {60, 210});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].adUnitID, std::nullopt);
  EXPECT_EQ(opened[0].debugDialogString, std::nullopt);
  // This is the last strong reference, as the recorded request holds the ad weakly. The ad's end
  // destroys its monitor, whose destructor takes the gesture off the view.
  other.reset();
  drainMainQueue();
  EXPECT_TRUE(otherView->gestureRecognizers().empty());
}

TEST_F(DebugGestureMonitorTest, MovesBetweenViews) {
  auto monitor = attach(adView);
  // Keeping the first recogniser alive also makes the later inequality reliable, since a new one
  // cannot reuse its address.
  auto first = monitor->recognizer();
  monitor->setView(adView);  // the same view: nothing changes
  EXPECT_EQ(monitor->recognizer(), first);
  auto nativeView = tvx::View::create(tvx::Rect(0, 300, 320, 100));
  root->view()->addSubview(nativeView);
  monitor->setView(nativeView);
  EXPECT_TRUE(adView->gestureRecognizers().empty());
  ASSERT_EQ(nativeView->gestureRecognizers().size(), 1u);
  EXPECT_NE(monitor->recognizer(), first);
  monitor->setView(nullptr);
  EXPECT_TRUE(nativeView->gestureRecognizers().empty());
  EXPECT_EQ(monitor->view(), nullptr);
  EXPECT_EQ(monitor->recognizer(), nullptr);
}

TEST_F(DebugGestureMonitorTest, NothingWithoutAControllerToPresentFrom) {
  auto monitor = attach(adView);
  window->setRootViewController(nullptr);
  root->view()->removeFromSuperview();
  // The ad view goes straight into the window, so the monitor still finds a window and the missing
  // controller alone is what stops the menu.
  window->addSubview(adView);
  monitor->presentDebugDialog();
  EXPECT_TRUE(opened.empty());
  // With no opener installed, a recognised gesture opens nothing either.
  window->setRootViewController(root);
  // This leaves an empty function, which must be tested before the call, because calling an empty
  // std::function throws.
  TVXSetDebugOptionsMenuOpener(nullptr);
  monitor->presentDebugDialog();
  EXPECT_TRUE(opened.empty());
}

}  // namespace
