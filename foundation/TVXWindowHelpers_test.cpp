/*
 * Checks the window helpers against a simulated application whose windows, scenes and delegate
 * each test sets up itself. The fixture clears the shared application and settings first, because
 * both outlive a single test. Each test then changes one condition at a time and asks again, so a
 * changed answer can be traced to that step. The delegate stays reachable through the fixture,
 * which lets a test alter its answers after it is installed.
 */
#include "foundation/TVXWindowHelpers.h"

#include <gmock/gmock.h>

#include "foundation/TVXSettingsSeam.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

// A delegate whose optional methods can be switched on and off. It claims "window" only while it
// holds one, and answersOrientations is kept apart from mask so that not answering and answering 0
// can be tested separately.
struct AppDelegate : tvx::ApplicationDelegate {
  tvx::WindowRef delegateWindow;
  bool answersOrientations = false;
  tvx::InterfaceOrientationMask mask = 0;
  bool respondsToSelector(std::string_view s) const override {
    if (s == "window") return delegateWindow != nullptr;
    return s == "application:supportedInterfaceOrientationsForWindow:" && answersOrientations;
  }
  tvx::WindowRef window() const override { return delegateWindow; }
  tvx::InterfaceOrientationMask applicationSupportedInterfaceOrientationsForWindow(tvx::Application&,
                                                                                   const tvx::WindowRef&) override {
    return mask;
  }
};

class TVXWindowHelpersTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    app = tvx::Application::sharedApplication();
    // Default settings and no windows or scenes, whatever earlier tests of this process left.
    TVXSettings::sharedInstance()->resetToDefaults();
    // The reset may still be pending, so it is waited for before a test changes settings of its
    // own.
    TVXSettings::sharedInstance()->waitForPendingWrites();
    for (const auto& window : app->windows()) window->setHidden(true);
    for (const auto& scene : app->connectedScenes()) app->disconnectSceneForTesting(scene);
    delegate = std::make_shared<AppDelegate>();
    app->setDelegate(delegate);
  }
  std::shared_ptr<tvx::Application> app;
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(TVXWindowHelpersTest, MainWindowIsTheKeyWindowOrTheDelegates) {
  EXPECT_EQ(TVXMainWindow(), nullptr);
  // This window is never made key, so the application still has no key window and the answer can
  // only come from the delegate.
  auto fallback = tvx::Window::create(tvx::Rect(0, 0, 10, 10));
  delegate->delegateWindow = fallback;
  EXPECT_EQ(TVXMainWindow(), fallback);
  auto key = tvx::Window::create(tvx::Rect(0, 0, 10, 10));
  key->makeKeyAndVisible();
  // The delegate still offers its window here, which shows that the key window comes first.
  EXPECT_EQ(TVXMainWindow(), key);
}

TEST_F(TVXWindowHelpersTest, SceneSearchTakesTheBestRankedScenesKeyWindow) {
  tvx::setSettingValueForKey("scene_main_window", true);
  TVXSettings::sharedInstance()->waitForPendingWrites();
  // Recording starts before the first lookup, so the final check covers all three TVXMainWindow
  // calls.
  auto recorder = std::make_unique<tvx::testing::EventRecorder>();
  auto scene = app->connectSceneForTesting();
  app->activateSceneForTesting(scene);
  auto window = tvx::Window::createWithWindowScene(scene);
  window->makeKeyAndVisible();
  EXPECT_EQ(TVXMainWindow(), window);
  // The only scene in the background: its key window still, but the app has none.
  app->moveSceneToStateForTesting(scene, tvx::SceneActivationState::Background);
  EXPECT_EQ(app->keyWindow(), nullptr);
  // The background scene ranks 0, which still beats the starting -1. The window found differs from
  // the null key window, so this call posts the error event.
  EXPECT_EQ(TVXMainWindow(), window);
  // A foreground scene outranks it.
  auto front = app->connectSceneForTesting();
  auto frontWindow = tvx::Window::createWithWindowScene(front);
  frontWindow->makeKeyAndVisible();
  EXPECT_EQ(TVXMainWindow(), frontWindow);
  recorder->settle();
  // Exactly one message: the first and last lookups agree with the application's key window, and
  // only the background one differs.
  EXPECT_THAT(recorder->errorMessages(),
              ::testing::ElementsAre("TVXMainWindow found a different window than keyWindow when using scenes."));
}

TEST_F(TVXWindowHelpersTest, ControllerWindowsAndWhereToPresentFrom) {
  auto window = tvx::Window::create(tvx::Rect(0, 0, 100, 100));
  auto root = tvx::ViewController::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto presented = tvx::ViewController::create();
  root->presentViewController(presented, false);
  // Lets main queue work left by the presentation run before the chain is examined.
  drainMainQueue();

  EXPECT_EQ(TVXWindowForViewController(root), window);
  // A null window stands for the main window, whose root is presenting, so the climb ends at the
  // presented controller and not at the root.
  EXPECT_EQ(TVXTopViewControllerForWindow(nullptr), presented);
  EXPECT_EQ(TVXViewControllerToPresentFromForViewController(root), presented);
  // A controller outside every window presents from the main window's top controller.
  auto loose = tvx::ViewController::create();
  EXPECT_EQ(TVXWindowForViewController(loose), nullptr);
  EXPECT_EQ(TVXViewControllerToPresentFromForViewController(loose), presented);
  // Never from an alert.
  presented->presentViewController(tvx::AlertController::create("t", "m", tvx::AlertController::Style::Alert), false);
  drainMainQueue();
  EXPECT_EQ(TVXViewControllerToPresentFromForViewController(root), nullptr);
}

TEST_F(TVXWindowHelpersTest, SupportedOrientationsAndStatusBar) {
  auto scene = app->connectSceneForTesting();
  auto window = tvx::Window::createWithWindowScene(scene);
  window->makeKeyAndVisible();
  app->setSupportedInterfaceOrientationsForTesting(2);
  EXPECT_EQ(TVXMainWindowSupportedInterfaceOrientations(), 2u);
  delegate->answersOrientations = true;  // answering 0: the app's own set
  EXPECT_EQ(TVXMainWindowSupportedInterfaceOrientations(), 2u);
  delegate->mask = 24;
  EXPECT_EQ(TVXMainWindowSupportedInterfaceOrientations(), 24u);
  // 24 is 16 + 8, so it shares a bit with 8 but none with 6, which is 4 + 2.
  EXPECT_TRUE(TVXApplicationSupportsOrientations(8));
  EXPECT_FALSE(TVXApplicationSupportsOrientations(6));
  tvx::setSettingValueForKey("application_supports_split_screen", true);
  // With the setting on, the delegate's 24 is passed over although it still answers, and the
  // application's 2 returns.
  EXPECT_EQ(TVXMainWindowSupportedInterfaceOrientations(), 2u);

  auto view = tvx::View::create();
  // The view has no window yet, so this reads the application's status bar. After addSubview the
  // scene's is read instead.
  EXPECT_FALSE(TVXStatusBarHiddenForView(view));
  window->addSubview(view);
  EXPECT_FALSE(TVXStatusBarHiddenForView(view));
  scene->statusBarManager()->setStatusBarHiddenForTesting(true);
  EXPECT_TRUE(TVXStatusBarHiddenForView(view));
  // Outside a scene the application's status bar counts.
  auto sceneless = tvx::Window::create(tvx::Rect(0, 0, 10, 10));
  auto other = tvx::View::create();
  sceneless->addSubview(other);
  // The scene's status bar is hidden by now, so false proves that a view outside the scene does
  // not pick up its state.
  EXPECT_FALSE(TVXStatusBarHiddenForView(other));
  app->setStatusBarHiddenForTesting(true);
  EXPECT_TRUE(TVXStatusBarHiddenForView(other));
}

}  // namespace
