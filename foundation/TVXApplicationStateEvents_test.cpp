/*
 * Drives a test application through state changes and checks what the event object posts and what
 * the per-view observers receive. The fixture records posts as short words in order, so a
 * comparison with the whole list catches missing, doubled and swapped posts alike. Scene tests go
 * through the application's testing calls, which produce the notifications that the code under
 * test listens to.
 */
#include "foundation/TVXApplicationStateEvents.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Application;
using tvx::ApplicationState;
using tvx::SceneActivationState;

class TVXApplicationStateEventsTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    app = Application::sharedApplication();
    // The first use registers the system observers, so this has to happen before a test moves the
    // application, or the early transitions would go unseen.
    events = TVXApplicationStateEvents::sharedInstance();
    auto bus = TVXNotificationCenter::sharedInstance();
    for (const char* name : {TVXNotificationApplicationDidEnterBackground, TVXNotificationApplicationWillEnterForeground}) {
      // The block captures the fixture, so each token is kept and removed in TearDown before the
      // fixture goes away.
      tokens.push_back(bus->addObserverForName(name, nullptr, nullptr, [this](const tvx::Notification& n) {
        posted.push_back(n.name == TVXNotificationApplicationDidEnterBackground ? "background" : "foreground");
      }));
    }
  }
  void TearDown() override {
    for (auto& t : tokens) TVXNotificationCenter::sharedInstance()->removeEventObserver(t);
    PlatformTest::TearDown();
  }
  // A visible window in the scene with a view in it.
  tvx::ViewRef viewInScene(const std::shared_ptr<tvx::WindowScene>& scene) {
    auto window = tvx::Window::createWithWindowScene(scene);
    window->makeKeyAndVisible();
    auto view = tvx::View::create(tvx::Rect(0, 0, 10, 10));
    window->addSubview(view);
    return view;
  }
  std::shared_ptr<Application> app;
  std::shared_ptr<TVXApplicationStateEvents> events;
  std::vector<tvx::NotificationObserverTokenRef> tokens;
  std::vector<std::string> posted;
};

TEST_F(TVXApplicationStateEventsTest, EachTransitionIsPostedOnceWithoutScenes) {
  app->finishLaunchingForTesting();
  // The first foreground after launch is silent.
  events->handleWillEnterForeground();
  EXPECT_TRUE(posted.empty());
  // The move itself reaches the handler through the notification, so the flag is already set on
  // the next line, and the direct call after it must add no post.
  app->moveToStateForTesting(ApplicationState::Background);
  EXPECT_TRUE(events->applicationInBackground());
  events->handleDidEnterBackground();  // a second report of the same transition
  app->moveToStateForTesting(ApplicationState::Active);
  EXPECT_FALSE(events->applicationInBackground());
  app->moveToStateForTesting(ApplicationState::Background);
  EXPECT_EQ(posted, (std::vector<std::string>{"background", "foreground", "background"}));
}

TEST_F(TVXApplicationStateEventsTest, ASingleSceneAppPostsEachTransitionOnce) {
  auto scene = app->connectSceneForTesting();
  app->activateSceneForTesting(scene);
  // Scene and app both report each step.
  app->moveSceneToStateForTesting(scene, SceneActivationState::Background);
  // Inactive still counts as foreground, so leaving the background for this state is enough for
  // the foreground post, without a full activation.
  app->moveSceneToStateForTesting(scene, SceneActivationState::ForegroundInactive);
  app->moveSceneToStateForTesting(scene, SceneActivationState::Background);
  EXPECT_EQ(posted, (std::vector<std::string>{"background", "foreground", "background"}));
}

TEST_F(TVXApplicationStateEventsTest, OneSceneInTheBackgroundIsNotTheAppInTheBackground) {
  auto first = app->connectSceneForTesting();
  auto second = app->connectSceneForTesting();
  app->activateSceneForTesting(first);
  app->activateSceneForTesting(second);
  // The second scene is still active, so the application's state is not background and the handler
  // returns without setting the flag.
  app->moveSceneToStateForTesting(first, SceneActivationState::Background);
  EXPECT_TRUE(posted.empty());
  // The last scene leaves: scene and app both report it, one post.
  app->moveSceneToStateForTesting(second, SceneActivationState::Background);
  EXPECT_EQ(posted, (std::vector<std::string>{"background"}));
  // The first scene to return clears the flag and posts. The second finds it cleared, which is why
  // the list grows by one entry and not two.
  app->activateSceneForTesting(first);
  app->activateSceneForTesting(second);
  EXPECT_EQ(posted, (std::vector<std::string>{"background", "foreground"}));
}

TEST_F(TVXApplicationStateEventsTest, ViewObserversInASingleSceneAppFireOncePerChange) {
  // This has to precede the creation of the observers, since whether to listen to the app as well
  // is decided once, when the collection is built.
  app->setSupportsMultipleScenesForTesting(false);
  auto scene = app->connectSceneForTesting();
  app->activateSceneForTesting(scene);
  auto view = viewInScene(scene);
  // Names are recorded instead of counts, to show which of the two notifications was chosen as
  // well as how often it came.
  std::vector<std::string> deactivations, activations;
  auto willDeactivate = TVXSceneWillDeactivateObserversForView(view, [&](const tvx::Notification& n) {
    deactivations.push_back(n.name);
  });
  auto didActivate = TVXSceneDidActivateObserversForView(view, [&](const tvx::Notification& n) {
    activations.push_back(n.name);
  });
  // Scene and app notifications both arrive; the first kind is used for good.
  app->moveSceneToStateForTesting(scene, SceneActivationState::ForegroundInactive);
  // The four moves make two rounds: inactive then active, background then active. Each round gives
  // one deactivation and one activation, hence two entries in each list. If app notifications were
  // passed on too, the lists would be longer.
  app->activateSceneForTesting(scene);
  app->moveSceneToStateForTesting(scene, SceneActivationState::Background);
  app->activateSceneForTesting(scene);
  EXPECT_EQ(deactivations, (std::vector<std::string>(2, tvx::kSceneWillDeactivateNotification)));
  EXPECT_EQ(activations, (std::vector<std::string>(2, tvx::kSceneDidActivateNotification)));
  // Released collections end the calls.
  willDeactivate.reset();
  // The released collection would have seen a third deactivation here, so a size still at 2 shows
  // that its registration is gone.
  app->moveSceneToStateForTesting(scene, SceneActivationState::ForegroundInactive);
  EXPECT_EQ(deactivations.size(), 2u);
  EXPECT_EQ(TVXWindowSceneForViewController(nullptr), nullptr);
}

TEST_F(TVXApplicationStateEventsTest, ViewObserversInAMultiSceneAppListenToTheirOwnSceneOnly) {
  app->setSupportsMultipleScenesForTesting(true);
  auto mine = app->connectSceneForTesting();
  auto other = app->connectSceneForTesting();
  app->activateSceneForTesting(mine);
  app->activateSceneForTesting(other);
  auto view = viewInScene(mine);
  int calls = 0;
  auto observers = TVXSceneWillDeactivateObserversForView(view, [&](const tvx::Notification&) { ++calls; });
  // The notification has the right name but carries the other scene as its object, so the
  // comparison with the view's scene drops it.
  app->moveSceneToStateForTesting(other, SceneActivationState::ForegroundInactive);
  EXPECT_EQ(calls, 0);
  app->moveSceneToStateForTesting(mine, SceneActivationState::ForegroundInactive);
  EXPECT_EQ(calls, 1);
  // A destroyed view silences the scene registration.
  app->activateSceneForTesting(mine);
  // The window holds a reference to the view as well, so the view must leave it before the reset
  // can drop the last one. After that the weak pointer in the observer no longer locks.
  view->removeFromSuperview();
  view.reset();
  app->moveSceneToStateForTesting(mine, SceneActivationState::ForegroundInactive);
  EXPECT_EQ(calls, 1);
}

TEST_F(TVXApplicationStateEventsTest, SceneInForegroundByState) {
  auto scene = app->connectSceneForTesting();
  struct Case {
    SceneActivationState state;
    bool foreground;
  };
  // Inactive is the case that matters most here: such a scene is on screen without receiving
  // events, and must still count as foreground.
  for (auto c : {Case{SceneActivationState::ForegroundActive, true}, Case{SceneActivationState::ForegroundInactive, true},
                 Case{SceneActivationState::Background, false}}) {
    app->moveSceneToStateForTesting(scene, c.state);
    EXPECT_EQ(TVXSceneInForeground(scene), c.foreground) << static_cast<long>(c.state);
  }
  // A disconnected scene object can outlive its connection. It is expected to report a state that
  // is neither of the two foreground ones.
  app->disconnectSceneForTesting(scene);
  EXPECT_FALSE(TVXSceneInForeground(scene));
  EXPECT_FALSE(TVXSceneInForeground(nullptr));
}

}  // namespace
