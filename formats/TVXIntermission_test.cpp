/*
 * Drives TVXIntermission and its state monitor with presenters that complete at once, and checks
 * which notifications come out, in what order and from which object. Each fixture fetches the
 * shared instance in SetUp, before a presenter arrives, so that its observers are there to count
 * it. A test then presents, dismisses, destroys or posts by hand, and reads the recorded
 * notifications, the active presenters and the application's idle timer. Work that passes through
 * the main queue needs the run loop turned before its result can be checked.
 */
#include "formats/TVXIntermission.h"

#include <gmock/gmock.h>

#include "formats/ScreenTest.h"
#include "formats/TVXFullScreenAdContent.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXSettingsSeam.h"
#include "web/TVXPresentation.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A presenter that shows nothing: it completes at once and says whether it leaves on return.
struct Presenter : tvx::Object, TVXPresenting {
  TVXEventContextRef context() const override { return TVXEventContext::rootContext(); }
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  bool shouldDismissOnApplicationEnteringForeground() override { return dismissOnReturn; }
  void presentFromViewController(const tvx::ViewControllerRef&, std::function<void()> completion) override {
    if (completion) completion();
  }
  void relinquishScreenWithCompletion(std::function<void()> completion) override {
    ++relinquished;
    if (completion) completion();
  }
  std::shared_ptr<tvx::WindowScene> windowScene() override { return scene.lock(); }
  bool dismissOnReturn = false;
  int relinquished = 0;
  std::weak_ptr<tvx::WindowScene> scene;
};

class TVXIntermissionTest : public tvx::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    shared = TVXIntermission::sharedInstance();
  }
  std::shared_ptr<Presenter> makePresenter() {
    auto p = std::make_shared<Presenter>();
    p->scene = scene;
    return p;
  }
  static std::shared_ptr<TVXFullScreenAdContent> makeAd(int64_t format) {
    return std::make_shared<TVXFullScreenAdContent>(TVXEventContext::create(), format, nullptr);
  }
  void present(const std::shared_ptr<Presenter>& p, const tvx::ObjectRef& ad) {
    TVXPresentFromViewControllerWithCompletionHandler(p, root, ad, nullptr);
  }
  std::shared_ptr<TVXIntermission> shared;
};

const char* const kBegin = TVXNotificationIntermissionWillBegin;
const char* const kWillEnd = TVXNotificationIntermissionWillEnd;
const char* const kDidEnd = TVXNotificationIntermissionDidEnd;

TEST_F(TVXIntermissionTest, TwoPresentersMakeOneIntermission) {
  auto ad = makeAd(TVXAdFormatInterstitial);
  auto first = makePresenter(), second = makePresenter();
  present(first, ad);
  present(second, nullptr);
  auto appObject = tvx::applicationObject();
  // The first announcement came from its ad, the second (no ad) from the application object.
  EXPECT_EQ(count(TVXNotificationAdWillPresent, ad), 1u);
  EXPECT_THAT(names(appObject), ElementsAre(kBegin, TVXNotificationAdWillPresent));
  EXPECT_TRUE(shared->active());
  // The presenter shown without an ad is entered under format -1, so the set holds two values for
  // two presenters.
  EXPECT_THAT(shared->activeAdFormats(), UnorderedElementsAre(TVXAdFormatInterstitial, -1));
  EXPECT_EQ(shared->activePresenters().size(), 2u);

  TVXDismissPresenter(first);
  // The second presenter still holds the screen, so the first one leaving announces nothing from
  // the application object.
  EXPECT_EQ(count(kWillEnd, appObject), 0u);
  // Posting the two dismissal notifications by hand, in place of one call to TVXDismissPresenter,
  // lets the checks run between will-end and did-end.
  TVXPostNotification(TVXNotificationPresenterWillDismiss, second);
  EXPECT_EQ(count(kWillEnd, appObject), 1u);
  EXPECT_EQ(count(kDidEnd, appObject), 0u);
  TVXPostNotification(TVXNotificationPresenterDidDismiss, second);
  EXPECT_THAT(names(appObject), ElementsAre(kBegin, TVXNotificationAdWillPresent, kWillEnd, kDidEnd));
  EXPECT_FALSE(shared->active());
  EXPECT_TRUE(shared->activeAdFormats().empty());
}

TEST_F(TVXIntermissionTest, AnExpandedBannerMakesTheSharedInstanceActiveForBanners) {
  auto banner = makeAd(TVXAdFormatBanner);
  auto p = makePresenter();
  present(p, banner);
  EXPECT_THAT(shared->activeAdFormats(), ElementsAre(TVXAdFormatBanner));
  // A did-dismiss without will-dismiss still ends it, will-end first.
  posted.clear();
  TVXPostNotification(TVXNotificationPresenterDidDismiss, p);
  EXPECT_THAT(names(tvx::applicationObject()), ElementsAre(kWillEnd, kDidEnd));
  EXPECT_FALSE(shared->active());
}

TEST_F(TVXIntermissionTest, APresenterThatEndsOnScreenEndsTheIntermission) {
  auto p = makePresenter();
  present(p, nullptr);
  posted.clear();
  // Drops the last strong reference. The intermission's table holds presenters weakly, so it does
  // not keep this one alive, and nothing is announced synchronously.
  p.reset();
  EXPECT_TRUE(posted.empty());
  // The deallocation notification comes through the main queue.
  ASSERT_TRUE(runUntil([&] { return count(kDidEnd) > 0; }));
  EXPECT_THAT(names(tvx::applicationObject()), ElementsAre(kWillEnd, kDidEnd));
  EXPECT_FALSE(shared->active());
}

TEST_F(TVXIntermissionTest, APerAdInstanceFollowsItsAdAndHoldsIt) {
  auto ad = makeAd(TVXAdFormatRewarded);
  std::weak_ptr<TVXAdContent> weakAd = ad;
  auto perAd = TVXIntermission::createWithAd(ad);
  // The ad now holds its intermission, which is why resetting perAd further down does not destroy
  // it.
  ad->addMonitor(perAd);
  auto other = makePresenter();
  present(other, makeAd(TVXAdFormatInterstitial));  // another ad's presenter
  EXPECT_EQ(count(kBegin, ad), 0u);

  auto p = makePresenter();
  present(p, ad);
  EXPECT_EQ(count(kBegin, ad), 1u);
  // Only the address is kept, to compare with the senders later. A strong reference here would
  // defeat the expiry check at the end.
  const tvx::Object* adKey = ad.get();
  posted.clear();  // the recorded notifications hold the ad
  perAd.reset();
  ad.reset();  // the intermission keeps its ad until it ends
  ASSERT_FALSE(weakAd.expired());
  TVXDismissPresenter(p);
  drainMainQueue();
  std::vector<std::string> fromAd;
  for (const auto& n : posted) {
    // The dismissal may post other notifications from the same ad, so the list is narrowed to the
    // intermission's own by name and sender.
    if (n.name.find("intermission") != std::string::npos && n.object.get() == adKey) fromAd.push_back(n.name);
  }
  EXPECT_THAT(fromAd, ElementsAre(kWillEnd, kDidEnd));
  // The recorded notifications hold their sender strongly, so they must go before the ad can be
  // seen to expire.
  posted.clear();
  EXPECT_TRUE(weakAd.expired());
  EXPECT_TRUE(shared->active());  // the other presenter still holds the screen
}

TEST_F(TVXIntermissionTest, TheIdleTimerIsOffWhileAnAdIsShownAndRestoredAfterwards) {
  // Both starting values are needed: with false the timer flag goes false, true, false, while with
  // true it stays true throughout. A restore that simply wrote false would pass the first round
  // and fail the second.
  for (bool appOwn : {false, true}) {
    app->setIdleTimerDisabled(appOwn);
    auto p = makePresenter();
    present(p, nullptr);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    TVXDismissPresenter(p);
    EXPECT_EQ(app->isIdleTimerDisabled(), appOwn);
  }
}

TEST_F(TVXIntermissionTest, ReturningToTheForegroundDismissesPresentersWhoseRuleSaysSo) {
  auto stays = makePresenter();
  auto leaves = makePresenter();
  leaves->dismissOnReturn = true;
  present(stays, nullptr);
  present(leaves, nullptr);
  auto backAndForth = [&] {
    app->moveToStateForTesting(tvx::ApplicationState::Background);
    app->moveToStateForTesting(tvx::ApplicationState::Active);
    // Dismissals are queued operations that wait on the main queue, so the counters are right only
    // after the run loop has gone idle.
    runUntilIdle();
  };

  // Back from an app the ad opened: the ad stays.
  TVXPostNotification("com.tavrix.mt.ad.application-leave.will", tvx::applicationObject());
  backAndForth();
  EXPECT_EQ(leaves->relinquished, 0);
  // A later return dismisses what should not survive it.
  backAndForth();
  EXPECT_EQ(leaves->relinquished, 1);
  EXPECT_EQ(stays->relinquished, 0);
  EXPECT_EQ(shared->activePresenters().size(), 1u);

  // With close_after_click on, a return from the ad's click dismisses too.
  tvx::setSetting(tvx::settings::ShouldDismissPresentersAfterClickEvent, true);
  // The other presenter has already gone, so this one now takes the rule that says to leave. The
  // same post as before no longer protects it, because the setting is on.
  stays->dismissOnReturn = true;
  TVXPostNotification("com.tavrix.mt.ad.application-leave.will", tvx::applicationObject());
  backAndForth();
  EXPECT_EQ(stays->relinquished, 1);
  EXPECT_FALSE(shared->active());
}

// In an app with scenes the idle timer follows whether an active presenter's scene is in the
// foreground, and a presenter's own scene returning dismisses it.
class TVXIntermissionScenesTest : public tvx::testing::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Comes before the shared instance is fetched, so that what it sets up on first use sees an
    // app with scenes.
    app->setSupportsMultipleScenesForTesting(true);
    shared = TVXIntermission::sharedInstance();
  }
  std::shared_ptr<TVXIntermission> shared;
};

TEST_F(TVXIntermissionScenesTest, TheIdleTimerAndDismissalsFollowThePresentersScene) {
  auto p = std::make_shared<Presenter>();
  p->scene = scene;
  p->dismissOnReturn = true;
  auto otherScene = app->connectSceneForTesting();
  TVXPresentFromViewControllerWithCompletionHandler(p, root, nullptr, nullptr);
  EXPECT_TRUE(app->isIdleTimerDisabled());
  // The presenter is still active here. The idle timer is given back because its scene has left
  // the foreground, not because the intermission ended.
  app->moveSceneToStateForTesting(scene, tvx::SceneActivationState::Background);
  EXPECT_FALSE(app->isIdleTimerDisabled());
  // Another scene coming back leaves the presenter alone; its own scene dismisses it.
  app->moveSceneToStateForTesting(otherScene, tvx::SceneActivationState::Background);
  app->activateSceneForTesting(otherScene);
  runUntilIdle();
  EXPECT_EQ(p->relinquished, 0);
  app->activateSceneForTesting(scene);
  runUntilIdle();
  EXPECT_EQ(p->relinquished, 1);
  EXPECT_FALSE(shared->active());
  EXPECT_FALSE(app->isIdleTimerDisabled());
}

}  // namespace
