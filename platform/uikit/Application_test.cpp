/*
 * Drives the shared application object through its test hooks and checks the state, windows,
 * callbacks and notifications that result. The fixture records notification names in posting
 * order, so a test can compare a whole sequence and clear the record before the step it cares
 * about. Presentations, completions and expiration handlers finish on the main queue: expectations
 * placed before drainMainQueue() check what happens at once, those after it what is deferred.
 * Locals captured by reference in such blocks must stay alive until that drain.
 */
#include "platform/uikit/Application.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class ApplicationTest : public testing::PlatformTest {
 protected:
  void SetUp() override {
    // The base set-up comes before the observer is added, so nothing it posts ends up in the
    // record.
    PlatformTest::SetUp();
    app = Application::sharedApplication();
    token = NotificationCenter::defaultCenter()->addObserver("", nullptr, nullptr, [this](const Notification& n) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test. Notifications with other names are left out of the exact comparisons.
      if (n.name.rfind("UIApplication", 0) == 0 || n.name.rfind("UIScene", 0) == 0) posted.push_back(n.name);
    });
  }
  void TearDown() override {
    // The observer's block captures this fixture, so it must be gone before the fixture is
    // destroyed. Removing it first also keeps the work run below from adding to the record.
    token->remove();
    // A finished launch sets the framework's start-up going on a global queue; it ends here, or
    // it would read the next test's Info.plist (one without an application ID aborts).
    runUntilIdle();
    PlatformTest::TearDown();
  }
  std::shared_ptr<Application> app;
  NotificationObserverTokenRef token;
  std::vector<std::string> posted;
};

TEST_F(ApplicationTest, StatesWithoutScenesPostEachStep) {
  app->finishLaunchingForTesting();
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  // The jump from active to background passes through inactive, so it posts two notifications, not
  // one.
  app->moveToStateForTesting(ApplicationState::Background);
  EXPECT_EQ(app->applicationState(), ApplicationState::Background);
  app->moveToStateForTesting(ApplicationState::Active);
  // Six names: two from the launch, two on the way down (resign active, enter background) and two
  // on the way back (enter foreground, become active).
  EXPECT_EQ(posted, (std::vector<std::string>{
                        kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
                        kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                        kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification}));
}

// A host app launches by running its main run loop (or by finishLaunching() before), once.
TEST_F(ApplicationTest, FirstRunOfTheMainRunLoopFinishesLaunchingOnce) {
  EXPECT_FALSE(app->hasFinishedLaunching());
  // The stop is queued before the loop starts, because run() blocks this thread and nothing after
  // it could end the loop.
  DispatchQueue::main()->async([] { RunLoop::main().stop(); });
  RunLoop::main().run();
  EXPECT_TRUE(app->hasFinishedLaunching());
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  // A repeated call has to be silent: the list below still holds just the two launch
  // notifications.
  app->finishLaunching();
  EXPECT_EQ(posted, (std::vector<std::string>{kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification}));
}

TEST_F(ApplicationTest, SceneStatesDriveTheApplicationState) {
  auto first = app->connectSceneForTesting();
  auto second = app->connectSceneForTesting();
  app->activateSceneForTesting(first);
  app->activateSceneForTesting(second);
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  // Forgets what connecting and activating posted, so the next comparison covers a single move.
  posted.clear();
  // One scene leaves; the other keeps the app active.
  app->moveSceneToStateForTesting(first, SceneActivationState::Background);
  EXPECT_EQ(app->applicationState(), ApplicationState::Active);
  // Only scene names appear: the second scene is still foreground-active, so the application's
  // state has not changed and it has nothing to announce.
  EXPECT_EQ(posted, (std::vector<std::string>{kSceneWillDeactivateNotification, kSceneDidEnterBackgroundNotification}));
  posted.clear();
  app->moveSceneToStateForTesting(second, SceneActivationState::Background);
  EXPECT_EQ(app->applicationState(), ApplicationState::Background);
  // With the last active scene leaving, the application follows at both steps. The scene's
  // notification comes first each time: scene deactivates, application resigns active, scene
  // enters background, application enters background.
  EXPECT_EQ(posted, (std::vector<std::string>{kSceneWillDeactivateNotification, kApplicationWillResignActiveNotification,
                                              kSceneDidEnterBackgroundNotification,
                                              kApplicationDidEnterBackgroundNotification}));
  EXPECT_EQ(first->activationState(), SceneActivationState::Background);
}

TEST_F(ApplicationTest, KeyWindowsPerSceneAndInTheBackground) {
  auto scene = app->connectSceneForTesting();
  app->activateSceneForTesting(scene);
  auto a = Window::createWithWindowScene(scene);
  auto b = Window::createWithWindowScene(scene);
  a->makeKeyAndVisible();
  EXPECT_TRUE(a->isKeyWindow());
  b->makeKeyAndVisible();
  EXPECT_FALSE(a->isKeyWindow());
  EXPECT_EQ(scene->keyWindow(), b);
  EXPECT_EQ(app->keyWindow(), b);
  // The order is that of being shown; becoming key does not move a window to the front of the
  // list.
  EXPECT_EQ(app->windows(), (std::vector<WindowRef>{a, b}));
  EXPECT_EQ(scene->windows(), (std::vector<WindowRef>{a, b}));
  // The background hides the key window from the application only. The scene still remembers it,
  // as the next two expectations show.
  app->moveSceneToStateForTesting(scene, SceneActivationState::Background);
  EXPECT_EQ(app->keyWindow(), nullptr);
  EXPECT_EQ(scene->keyWindow(), b);
  // Hiding the key window leaves the scene without one: a is still visible but is not promoted in
  // its place.
  b->setHidden(true);
  EXPECT_EQ(scene->keyWindow(), nullptr);
  EXPECT_EQ(app->windows(), (std::vector<WindowRef>{a}));
}

// Writes each appearance callback to a log shared by several controllers, so that their relative
// order can be compared. The log is borrowed through a raw pointer and must outlive the
// controllers.
struct Recording : ViewController {
  std::vector<std::string>* log;
  std::string name;
  Recording(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  void viewWillAppear(bool) override { log->push_back(name + " will-appear"); }
  void viewDidAppear(bool) override { log->push_back(name + " did-appear"); }
  void viewWillDisappear(bool) override { log->push_back(name + " will-disappear"); }
  void viewDidDisappear(bool) override { log->push_back(name + " did-disappear"); }
};

TEST_F(ApplicationTest, PresentationChainsAndDismissal) {
  std::vector<std::string> log;
  auto window = Window::create(Screen::mainScreen()->bounds());
  auto root = std::make_shared<Recording>(&log, "root");
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto first = std::make_shared<Recording>(&log, "first");
  first->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
  auto second = std::make_shared<Recording>(&log, "second");
  // Drops the root's own appearance, caused by showing the window.
  log.clear();

  bool presented = false;
  root->presentViewController(first, true, [&] { presented = true; });
  EXPECT_EQ(root->presentedViewController(), first);
  EXPECT_EQ(first->presentingViewController(), root);
  EXPECT_TRUE(first->isBeingPresented());
  // The links between the two controllers are set as soon as the call returns, while the
  // completion waits for the main queue.
  EXPECT_FALSE(presented);
  drainMainQueue();
  EXPECT_TRUE(presented);
  EXPECT_EQ(first->view()->window(), window);
  EXPECT_EQ(first->view()->frame(), window->bounds());
  // The callbacks interleave: both "will" calls come before either "did" call, and within each
  // pair the arriving controller goes first.
  EXPECT_EQ(log, (std::vector<std::string>{"first will-appear", "root will-disappear", "first did-appear",
                                           "root did-disappear"}));

  // A second presentation from the same presenter is refused.
  bool refused = true;
  // The flag starts true and only the completion can clear it, so this checks that a refused
  // presentation never calls its completion. The root is still presenting first at this point.
  root->presentViewController(second, false, [&] { refused = false; });
  drainMainQueue();
  EXPECT_TRUE(refused);
  EXPECT_EQ(second->presentingViewController(), nullptr);

  first->presentViewController(second, false);
  drainMainQueue();
  log.clear();
  // Dismissing from the root takes the whole chain away.
  bool dismissed = false;
  root->dismissViewControllerAnimated(true, [&] { dismissed = true; });
  EXPECT_EQ(root->presentedViewController(), first);  // until the transition ends
  drainMainQueue();
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(first->presentedViewController(), nullptr);
  EXPECT_EQ(second->view()->window(), nullptr);
  // The chain disappears from the top down, second before first, and the root's callback closes
  // each round. The root hears will-appear before any controller hears did-disappear.
  EXPECT_EQ(log, (std::vector<std::string>{"second will-disappear", "first will-disappear", "root will-appear",
                                           "second did-disappear", "first did-disappear", "root did-appear"}));

  // An alert's action runs after the alert is gone.
  auto alert = AlertController::create("t", "m", AlertController::Style::Alert);
  bool tapped = false;
  alert->addAction(AlertAction::create("OK", AlertAction::Style::Default, [&](auto&) {
    // Samples the root at the moment the handler runs: the flag becomes true only if the alert has
    // already been detached by then.
    tapped = root->presentedViewController() == nullptr;
  }));
  root->presentViewController(alert, true);
  drainMainQueue();
  EXPECT_TRUE(alert->tapActionForTesting(0));
  drainMainQueue();
  EXPECT_TRUE(tapped);
}

TEST_F(ApplicationTest, RotationFollowsWhatTheAppAndTheTopControllerSupport) {
  struct PortraitOnly : ViewController {
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return kInterfaceOrientationMaskPortrait; }
  };
  auto window = Window::create(Screen::mainScreen()->bounds());
  auto root = ViewController::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  // Landscape swaps the sides of the 390 by 844 screen, and the window and the root's view must
  // follow to 844 by 390.
  EXPECT_EQ(app->rotateToOrientationForTesting(kInterfaceOrientationLandscapeLeft), kInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(Screen::mainScreen()->bounds(), Rect(0, 0, 844, 390));
  EXPECT_EQ(window->bounds(), Rect(0, 0, 844, 390));
  EXPECT_EQ(root->view()->frame(), Rect(0, 0, 844, 390));
  // Upside down is not in the default Info.plist set.
  EXPECT_EQ(app->rotateToOrientationForTesting(kInterfaceOrientationPortraitUpsideDown), kInterfaceOrientationLandscapeLeft);
  root->presentViewController(std::make_shared<PortraitOnly>(), false);
  drainMainQueue();
  // The presented controller is now on top and allows portrait alone, so landscape right is
  // refused and the interface stays in landscape left. Portrait, next, is allowed by both the
  // application and the controller.
  EXPECT_EQ(app->rotateToOrientationForTesting(kInterfaceOrientationLandscapeRight), kInterfaceOrientationLandscapeLeft);
  EXPECT_EQ(app->rotateToOrientationForTesting(kInterfaceOrientationPortrait), kInterfaceOrientationPortrait);
  EXPECT_EQ(window->bounds(), Rect(0, 0, 390, 844));
}

// A controller presented over the root hears the new size too, and one shown full screen
// decides whether its scene's status bar shows.
TEST_F(ApplicationTest, PresentedControllersHearSizeTransitionsAndTakeTheStatusBar) {
  struct Recording : ViewController {
    std::vector<Size> sizes;
    bool hideStatusBar = true;
    void viewWillTransitionToSize(Size size) override { sizes.push_back(size); }
    bool prefersStatusBarHidden() const override { return hideStatusBar; }
  };
  auto scene = app->connectSceneForTesting();
  app->activateSceneForTesting(scene);
  auto window = Window::createWithWindowScene(scene);
  auto root = std::make_shared<Recording>();
  // The root wants the bar shown, so a hidden bar further down can only come from the controller
  // presented over it.
  root->hideStatusBar = false;
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto sheet = std::make_shared<Recording>();  // the automatic style: a sheet, the bar stays
  root->presentViewController(sheet, false);
  drainMainQueue();
  // The sheet prefers a hidden bar too, but it is not full screen, so its preference does not
  // count.
  EXPECT_FALSE(scene->statusBarManager()->isStatusBarHidden());
  sheet->dismissViewControllerAnimated(false);
  drainMainQueue();
  auto full = std::make_shared<Recording>();
  full->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
  root->presentViewController(full, false);
  drainMainQueue();
  EXPECT_TRUE(scene->statusBarManager()->isStatusBarHidden());
  app->rotateToOrientationForTesting(kInterfaceOrientationLandscapeLeft);
  // The covered root hears the rotation as well, and exactly once.
  EXPECT_EQ(root->sizes.size(), 1u);
  // An assertion that stops the test, since the next line reads element 0.
  ASSERT_EQ(full->sizes.size(), 1u);
  EXPECT_EQ(full->sizes[0], (Size{844, 390}));
  full->dismissViewControllerAnimated(false);
  drainMainQueue();
  EXPECT_FALSE(scene->statusBarManager()->isStatusBarHidden());
}

TEST_F(ApplicationTest, BackgroundTasksExpireAndEnd) {
  app->finishLaunchingForTesting();
  int expired = 0;
  auto first = app->beginBackgroundTaskWithName("first", [&] { ++expired; });
  auto second = app->beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
  EXPECT_NE(first, second);
  // Ended before time runs out, so its handler must not run; that is why the count below is 1 and
  // not 2.
  app->endBackgroundTask(second);
  app->moveToStateForTesting(ApplicationState::Background);
  EXPECT_GT(app->backgroundTimeRemaining(), 0);
  app->expireBackgroundTasksForTesting();
  // The remaining time drops to 0 at once, while the handlers are only queued and need the drain
  // that follows.
  EXPECT_EQ(app->backgroundTimeRemaining(), 0);
  drainMainQueue();
  EXPECT_EQ(expired, 1);
  // The handler merely counts, so the test ends the task itself.
  app->endBackgroundTask(first);
  EXPECT_EQ(app->runningBackgroundTaskCountForTesting(), 0u);
}

// Dereferences the parse result unchecked, so the text passed in must be a URL that parses.
URL url(const char* text) { return *URL::parse(text); }

TEST_F(ApplicationTest, OpenURLIsRecordedWithItsOutcome) {
  app->installAppForSchemeForTesting("myapp");
  app->registerUniversalLinkHostForTesting("links.example");
  std::vector<bool> results;
  auto record = [&](bool ok) { results.push_back(ok); };
  app->openURL(url("https://ads.example/x"), Value(), record);
  // Installed as "myapp" and opened as "MyApp": schemes match whatever their case.
  app->openURL(url("MyApp://open"), Value(), record);
  app->openURL(url("other://open"), Value(), record);
  Value universal = Value::dictionary({{kApplicationOpenURLOptionUniversalLinksOnly, true}});
  app->openURL(url("https://links.example/p"), universal, record);
  // The host opened without the option in the first call, but it is not registered for universal
  // links, so here it fails.
  app->openURL(url("https://ads.example/p"), universal, record);
  EXPECT_TRUE(results.empty());  // completions run on the main queue
  drainMainQueue();
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, true, false}));
  // Failed openings are recorded too, hence five entries for three successes.
  ASSERT_EQ(app->openedURLsForTesting().size(), 5u);
  EXPECT_EQ(app->openedURLsForTesting()[1].url, "MyApp://open");
}

TEST_F(ApplicationTest, CanOpenURLNeedsADeclaredSchemeAndAnInstalledApp) {
  // "Both" is declared with a capital while the application is installed as "both", so this covers
  // case-insensitive matching against the declared list as well.
  Bundle::setMainInfoDictionaryForTesting(
      Dictionary{{"LSApplicationQueriesSchemes", Value::array({"declared", "Both"})}});
  app->installAppForSchemeForTesting("both");
  app->installAppForSchemeForTesting("undeclared");
  EXPECT_TRUE(app->canOpenURL(url("http://a.example")));
  EXPECT_TRUE(app->canOpenURL(url("both://x")));
  EXPECT_FALSE(app->canOpenURL(url("declared://x")));    // no app installed
  EXPECT_FALSE(app->canOpenURL(url("undeclared://x")));  // not in Info.plist
  // Queries are kept in call order, including the two that were answered false.
  EXPECT_EQ(app->canOpenURLQueriesForTesting(),
            (std::vector<std::string>{"http://a.example", "both://x", "declared://x", "undeclared://x"}));
}

}  // namespace
}  // namespace tvx
