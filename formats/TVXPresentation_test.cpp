/*
 * Exercises presenting and dismissing view controllers through their presenters, on a screen
 * fixture that supplies a root controller and records posted notifications. Presentations and
 * dismissals finish on the main queue, so the tests look at the state before and after
 * drainMainQueue to separate what happens inside a call from what follows later. They check the
 * order of notifications, that completions run once, that the shared intermission is released
 * again, and which controller an ad is presented from.
 */
#include "web/TVXPresentation.h"

#include <gmock/gmock.h>

#include "formats/ScreenTest.h"
#include "formats/TVXAdPresenter.h"
#include "foundation/TVXAdContent.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "web/TVXViewControllerPresenter.h"

namespace {

using ::testing::ElementsAre;

class TVXPresentationTest : public tvx::testing::ScreenTest {};

TEST_F(TVXPresentationTest, CanPresentOnlyFromAFreeControllerInAWindow) {
  auto busy = tvx::ViewController::create();
  auto shown = tvx::ViewController::create();
  // Builds the chain root, busy, shown: busy is on screen but already presenting, while shown is
  // the free controller at the top.
  root->presentViewController(busy, false);
  busy->presentViewController(shown, false);
  drainMainQueue();
  struct Case {
    tvx::ViewControllerRef controller;
    const char* reason;  // null: can present
  } cases[] = {
      {nullptr, "Cannot present from a nil view controller."},
      {busy, "The provided view controller is already presenting another view controller."},
      {tvx::ViewController::create(), "The provided view controller is not being presented."},
      {shown, nullptr},
  };
  for (const auto& c : cases) {
    tvx::ErrorRef error;
    EXPECT_EQ(TVXCanPresentFromViewController(c.controller, &error), c.reason == nullptr);
    if (!c.reason) continue;
    ASSERT_NE(error, nullptr);
    // The three refusals share one code and differ only in their description.
    EXPECT_EQ(error->code(), 17);
    EXPECT_EQ(error->localizedDescription(), c.reason);
  }
}

TEST_F(TVXPresentationTest, PresentsAndDismissesAViewControllerThroughItsPresenter) {
  auto sheet = tvx::ViewController::create();
  int presented = 0;
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, root, nullptr, [&] { ++presented; });
  auto presenter = TVXAssociatedViewControllerPresenter(sheet);
  ASSERT_NE(presenter, nullptr);
  EXPECT_FALSE(sheet->view()->isUserInteractionEnabled());  // until the presentation ends
  drainMainQueue();
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(root->presentedViewController(), sheet);
  EXPECT_TRUE(sheet->view()->isUserInteractionEnabled());
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].name, TVXNotificationAdWillPresent);
  // Without an ad in the call the notification is posted on the application object, so the
  // presenter travels in the user info.
  EXPECT_EQ(posted[0].object, tvx::applicationObject());
  EXPECT_EQ(posted[0].userInfo[TVXPresenterUserInfoKeyPresenter].objectValue(), presenter);
  EXPECT_EQ(posted[1].name, TVXNotificationPresenterWillPresent);
  EXPECT_EQ(posted[2].name, TVXNotificationPresenterDidPresent);
  // The latency is measured, so only its type can be checked.
  EXPECT_TRUE(posted[2].userInfo[TVXPresenterUserInfoKeyLatency].isInteger());

  // Dismissal: will-dismiss, the caller's completion, then did-dismiss.
  posted.clear();
  std::vector<std::string> order;
  // Reading the names inside the completion freezes the list at that moment, which shows that
  // did-dismiss had not been posted yet.
  TVXDismissViewControllerWithCompletionHandler(sheet, [&] { order = names(); });
  drainMainQueue();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_THAT(order, ElementsAre(TVXNotificationPresenterWillDismiss));
  EXPECT_THAT(names(presenter), ElementsAre(TVXNotificationPresenterWillDismiss, TVXNotificationPresenterDidDismiss));

  // Presenting it again reuses its presenter; a second presenter cannot be made.
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, root, nullptr, nullptr);
  drainMainQueue();
  EXPECT_EQ(TVXAssociatedViewControllerPresenter(sheet), presenter);
  tvx::testing::EventRecorder events;
  // The sheet still has the presenter from its first presentation, so create refuses with null and
  // posts one error event. The recorder has to exist before this call to catch it.
  EXPECT_EQ(TVXViewControllerPresenter::create(sheet, TVXEventContext::create()), nullptr);
  events.settle();
  EXPECT_EQ(events.errorMessages().size(), 1u);
}

// Both ways a guarded presentation fails: no presenting controller, and the platform refusing
// (the presenting controller's view is in no window). Either way the view takes touches again,
// the screen is released through the presenter's dismiss sequence, the intermission ends and
// the completion runs once, later.
TEST_F(TVXPresentationTest, AFailedPresentationReleasesTheScreen) {
  auto intermission = TVXIntermission::sharedInstance();
  for (auto from : {tvx::ViewControllerRef(), tvx::ViewController::create()}) {
    posted.clear();
    auto sheet = tvx::ViewController::create();
    int completions = 0;
    TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, from, nullptr, [&] { ++completions; });
    auto presenter = TVXAssociatedViewControllerPresenter(sheet);
    // Even with a null controller the failure is not reported inside the call. The intermission
    // has already begun by then, so the failing path has to end it.
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(intermission->active());
    drainMainQueue();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_TRUE(sheet->view()->isUserInteractionEnabled());
    EXPECT_EQ(count(TVXNotificationPresenterWillDismiss, presenter), 1u);
    EXPECT_EQ(count(TVXNotificationPresenterDidDismiss, presenter), 1u);
    EXPECT_THAT(names(tvx::applicationObject()),
                ElementsAre(TVXNotificationAdWillPresent, TVXNotificationIntermissionWillBegin,
                            TVXNotificationIntermissionWillEnd, TVXNotificationIntermissionDidEnd));
    EXPECT_FALSE(intermission->active());
    // The intermission is one shared instance; a presenter left in it would carry over into the
    // next pass of the loop and into other tests.
    EXPECT_TRUE(intermission->activePresenters().empty());
  }
}

TEST_F(TVXPresentationTest, RefusedDismissalsStillComplete) {
  tvx::testing::EventRecorder events;
  int completions = 0;
  // Not presented, and no presenter at all: the completion runs once, asynchronously.
  TVXSafeDismissViewController(tvx::ViewController::create(), [&] { ++completions; });
  TVXDismissViewControllerWithCompletionHandler(tvx::ViewController::create(), [&] { ++completions; });
  TVXSafeDismissViewController(nullptr, [&] { ++completions; });
  // Nothing may complete inside the calls, even though each is refused.
  EXPECT_EQ(completions, 0);
  drainMainQueue();
  EXPECT_EQ(completions, 3);
  events.settle();
  // Three calls but two errors: the safe dismissal of a controller that is not presented completes
  // without one. The order of the messages is left open.
  EXPECT_THAT(events.errorMessages(),
              ::testing::UnorderedElementsAre(::testing::StartsWith("Attempting to dismiss a view controller that has no presenter."),
                          "Invalid call. View controller is nil."));
}

TEST_F(TVXPresentationTest, ASecondDismissalWhileTheFirstRunsEndsOnce) {
  auto sheet = tvx::ViewController::create();
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, root, nullptr, nullptr);
  drainMainQueue();
  auto presenter = TVXAssociatedViewControllerPresenter(sheet);
  // Drops the notifications of the presentation, so the counts below cover the two dismissals
  // only.
  posted.clear();
  TVXDismissPresenter(presenter);
  // Called before the queue is drained, so it meets the first dismissal still running.
  TVXDismissPresenter(presenter);
  drainMainQueue();
  // Each call announces itself, so an observer has to cope with a repeated will-dismiss;
  // did-dismiss is posted once, at the end.
  EXPECT_EQ(count(TVXNotificationPresenterWillDismiss, presenter), 2u);
  EXPECT_EQ(count(TVXNotificationPresenterDidDismiss, presenter), 1u);
}

TEST_F(TVXPresentationTest, RootViewControllerProviderAndAdPresenter) {
  auto provider = std::make_shared<TVXRootViewControllerProvider>();
  // Neither the app's controller nor a view: the main window's top controller.
  EXPECT_EQ(provider->topViewController(), root);
  auto appController = tvx::ViewController::create();
  root->presentViewController(appController, false);
  drainMainQueue();
  EXPECT_EQ(provider->topViewController(), appController);
  provider->updateViewController(root);
  // A provided controller wins here even with another one presented above it, whereas
  // topViewController climbs from root to appController.
  EXPECT_EQ(provider->publisherProvidedViewControllerOrTopViewController(), root);
  EXPECT_EQ(provider->topViewController(), appController);  // presented above it

  // During an intermission a new app controller waits for its end.
  auto source = std::make_shared<tvx::Object>();
  // The source has to be registered for its intermission notifications to hold back updates.
  provider->registerIntermissionMessageSource(source);
  TVXPostNotification(TVXNotificationIntermissionWillBegin, source);
  provider->updateViewController(appController);
  // The update to appController is kept, not lost: root stays in place until the end notification,
  // which applies it without another call.
  EXPECT_EQ(provider->publisherProvidedViewController(), root);
  TVXPostNotification(TVXNotificationIntermissionDidEnd, source);
  EXPECT_EQ(provider->publisherProvidedViewController(), appController);

  // The ad presenter shows its presenter from the provider's controller, only while the ad lives.
  appController->dismissViewControllerAnimated(false);
  // Root must be free again before the next part, as a controller that is already presenting is
  // refused.
  drainMainQueue();
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::create());
  ad->rootViewControllerProvider()->updateViewController(root);
  auto sheet = tvx::ViewController::create();
  auto adPresenter = std::make_shared<TVXAdPresenter>(TVXViewControllerPresenter::create(sheet, ad->context()));
  adPresenter->setAd(ad);
  EXPECT_TRUE(adPresenter->canPresentFromViewController(root, nullptr));
  adPresenter->present();
  drainMainQueue();
  EXPECT_EQ(root->presentedViewController(), sheet);
  // With an ad set, the notification is posted on the ad instead of the application object.
  EXPECT_EQ(count(TVXNotificationAdWillPresent, ad), 1u);
  // The ad presenter does not keep the ad alive, so this ends it, and the next present() shows
  // nothing and posts an error event.
  ad.reset();
  // Created only now, so that the single message counted below comes from the second present().
  tvx::testing::EventRecorder events;
  adPresenter->present();
  events.settle();
  EXPECT_EQ(events.errorMessages().size(), 1u);
}

}  // namespace
