/*
 * Checks how native ad views and their asset views are registered, and how taps, swipes, touches
 * and confirmation clicks on them turn into notifications. The fixture builds a window with one ad
 * view, an ad and an asset tracker; a test registers views through the shared ad view tracker,
 * drives a monitor, and reads back what was posted. Recorded notifications land in one vector in
 * arrival order, so tests clear it between steps. Because the settings, the notification center
 * and the view tracker are shared instances, each test starts from a fresh ad and takes its
 * observers off at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TVXNotificationCenter.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdAttributionView.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXNativeAdViewTracker.h"
#include "native_ads/TVXNativeAssetViewTracker.h"
#include "native_ads/TVXNativeClickConfirmingViewMonitor.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TouchDispatcher.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "web/TVXWebAdView.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Rect;
using tvx::View;
using tvx::ViewRef;

// Media content that shows the given view (or nothing).
class FakeMediaContent : public TVXMediaContentDisplaying {
 public:
  // A null view is allowed and stands for media content with nothing on screen, which the media
  // tap test relies on.
  explicit FakeMediaContent(ViewRef view) : view_(std::move(view)) {}
  ViewRef mediaView() override { return view_; }
  std::shared_ptr<TVXAdVideoController> videoController() const override { return nullptr; }
  tvx::Size intrinsicContentSize() const override { return {}; }
  double aspectRatio() const override { return 0; }
  double duration() const override { return 0; }
  double currentTime() const override { return 0; }
  std::shared_ptr<TVXNativeAdImage> mainImage() const override { return nullptr; }
  void setMainImage(std::shared_ptr<TVXNativeAdImage>) override {}

 private:
  ViewRef view_;
};

// Fixture whose helpers depend on the order in SetUp: the ad view has to be in the window before a
// test sends real touches through it.
class NativeViewTrackingTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // With next-runloop tracking off, registerAdView takes effect before it returns, so tests can
    // assert straight after it. The deferral test switches it back on for itself.
    setTrackNextRunloop(false);
    window = tvx::Window::create(Rect(0, 0, 400, 800));
    window->makeKeyAndVisible();
    // The ad view starts 100 points down the window, so window and ad view coordinates differ:
    // window point (20, 120) is (20, 20) in the ad view.
    adView = View::create(Rect(0, 100, 300, 250));
    window->addSubview(adView);
    ad = newAd();
  }
  void TearDown() override {
    // The recording blocks capture this fixture and the center is a shared instance, so a block
    // left registered could write into a destroyed fixture.
    for (const auto& token : tokens) TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
    PlatformTest::TearDown();
  }
  static void setTrackNextRunloop(bool on) {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{std::string(tvx::settings::TrackViewNextRunloop.name), on}});
  }
  static TVXInternalNativeAdRef newAd() {
    return TVXInternalNativeAd::create(TVXEventContext::rootContext(), "6",
                                       std::make_shared<TVXNativeAdFeatures>(tvx::Value::dictionary(), tvx::Value()));
  }
  // One recorded notification, holding a reference to the sender so that a test can compare
  // identities later.
  struct Posted {
    std::string name;
    tvx::ObjectRef sender;
    tvx::Value userInfo;
  };
  // Starts recording the named notifications from whichever object sends them. Without a queue
  // they are recorded during the post itself, which is why tests can check the vector right after
  // registering. Names not listed here leave no trace, so a size check counts just the recorded
  // kinds.
  void record(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      tokens.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, nullptr, nullptr, [this](const tvx::Notification& n) { posted.push_back({n.name, n.object, n.userInfo}); }));
    }
  }
  // Fills the asset tracker before the ad view is registered, so the tracking announcement already
  // carries the asset views. Calling it again on the same tracker replaces the earlier asset set.
  void registerViews(const TVXNativeAssetViewsByName& clickable, const TVXNativeAssetViewsByName& nonclickable = {}) {
    tracker->registerClickableAssetViews(clickable, nonclickable);
    TVXNativeAdViewTracker::sharedInstance()->registerAdView(adView, tracker, ad);
  }
  // Later calls put their view in front of earlier siblings, which the overlap tests use.
  // Interaction is off by default, the state that asset views other than media are forced into, so
  // ordinary assets cause no console line.
  ViewRef addAsset(const ViewRef& parent, const Rect& frame, bool interaction = false) {
    auto view = View::create(frame);
    view->setUserInteractionEnabled(interaction);
    parent->addSubview(view);
    return view;
  }
  // The unapproved clicks posted since the last call, as (asset name, tapped view).
  std::vector<std::pair<std::string, tvx::ObjectRef>> clicks() {
    // Reading also empties the whole record, including notifications of other names, so two calls
    // in a row give the clicks once and then nothing.
    std::vector<std::pair<std::string, tvx::ObjectRef>> result;
    for (const auto& p : posted) {
      if (p.name != TVXNotificationNativeAdDidReceiveUnapprovedClick) continue;
      result.emplace_back(p.userInfo[TVXNativeAdNotificationKeyTappedAssetName].stringValue(),
                          p.userInfo[TVXNativeAdNotificationKeyTappedAssetView].objectValue());
    }
    posted.clear();
    return result;
  }

  std::shared_ptr<tvx::Window> window;
  ViewRef adView;
  TVXInternalNativeAdRef ad;
  // One tracker serves the whole test, so it remembers flags across repeated registrations.
  TVXNativeAssetViewTrackerRef tracker = std::make_shared<TVXNativeAssetViewTracker>();
  std::vector<Posted> posted;
  std::vector<tvx::NotificationObserverTokenRef> tokens;
};

// Covers both ways of registering asset views, in bulk and one slot at a time, and the rule that a
// view gets back the interaction flag it had before tracking.
TEST_F(NativeViewTrackingTest, AssetViewFlagsAreForcedWithOneLineAndRestoredWhenAViewLeaves) {
  // Starts with the opposite of what media needs, so the registration has to change it and say so.
  // The headline below starts wrong in the other direction, while the body is already right.
  auto media = addAsset(adView, Rect(0, 0, 300, 150), false);
  auto headline = tvx::Label::create("Shoes");
  headline->setUserInteractionEnabled(true);
  adView->addSubview(headline);
  auto body = addAsset(adView, Rect(0, 200, 300, 50), false);

  tracker->registerClickableAssetViews({{"3010", media}, {"3001", headline}}, {{"3004", body}});
  // The view named "3010" must accept touches itself, whereas the other assets must let them
  // through to the ad view's recognisers.
  EXPECT_TRUE(media->isUserInteractionEnabled());
  EXPECT_FALSE(headline->isUserInteractionEnabled());
  EXPECT_FALSE(body->isUserInteractionEnabled());
  const std::string console = consoleOutput();
  EXPECT_NE(console.find("User interactions must be enabled on the TVXMediaView view"), std::string::npos);
  EXPECT_NE(console.find("User interactions must be disabled on the asset view"), std::string::npos);
  EXPECT_EQ(console.find("on " + body->description()), std::string::npos) << "a view already right is not reported";
  // Names given in the second map are kept apart from the clickable ones.
  EXPECT_EQ(tracker->nonclickableAssetNames(), std::set<std::string>{"3004"});

  // Re-registering without the headline gives it its own flag back; the media view stays forced.
  tracker->registerClickableAssetViews({{"3010", media}}, {{"3004", body}});
  // The headline's own flag was true, so leaving the set turns false back into true.
  EXPECT_TRUE(headline->isUserInteractionEnabled());
  EXPECT_TRUE(media->isUserInteractionEnabled());
  EXPECT_FALSE(tracker->assetNameForView(headline.get()));
  // ...and later restoring all still knows the media view's flag from before the first registration.
  tracker->restoreUserInteractionForAssetViews();
  // The second registration saw the media view with its forced value of true. Had it saved that as
  // the original, this would read true instead of the false it was created with.
  EXPECT_FALSE(media->isUserInteractionEnabled());

  // The setter path: replacing a view restores the one it replaces; the same view again is a no-op.
  std::weak_ptr<View> slot;
  // Both views start enabled, so forcing and restoring are each visible as a change of flag.
  auto first = addAsset(adView, Rect(0, 0, 10, 10), true);
  auto second = addAsset(adView, Rect(0, 0, 10, 10), true);
  tracker->setClickableAssetView(first, "3001", slot);
  EXPECT_FALSE(first->isUserInteractionEnabled());
  // Cleared so that the empty-output check below covers the repeated call alone and not the line
  // logged by the first one.
  clearConsoleOutput();
  tracker->setClickableAssetView(first, "3001", slot);
  EXPECT_EQ(consoleOutput(), "");
  tracker->setClickableAssetView(second, "3001", slot);
  EXPECT_TRUE(first->isUserInteractionEnabled());
  EXPECT_FALSE(second->isUserInteractionEnabled());
  // The setter updates the caller's slot as well as the tracker's map; both have to point at the
  // replacement.
  EXPECT_EQ(slot.lock(), second);
  EXPECT_EQ(tracker->clickableAssetViews()["3001"], second);
}

// Walks one ad through registration, a move to a second view, being displaced by another ad, and
// removal, checking the order and content of the announcements at each stage.
TEST_F(NativeViewTrackingTest, RegistrationsAreAnnouncedOnceAndMovesUntrackTheOldSideFirst) {
  record({TVXMainThreadNotificationNativeAdDidTrackView, TVXMainThreadNotificationNativeAdDidUntrackView});
  auto headline = addAsset(adView, Rect(0, 0, 100, 20));
  tracker->registerClickableAssetViews({{"3001", headline}}, {});
  auto viewTracker = TVXNativeAdViewTracker::sharedInstance();
  viewTracker->registerAdView(adView, tracker, ad);
  // The same view, tracker and ad again must be a no-op, hence exactly one notification below.
  viewTracker->registerAdView(adView, tracker, ad);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].userInfo[TVXNativeAdViewTrackerInfoKeyClickableAssetViews]["3001"].objectValue(), headline);
  // The map of non-clickable views was empty, yet the key still holds a dictionary, so receivers
  // need not handle its absence.
  EXPECT_TRUE(posted[0].userInfo[TVXNativeAdViewTrackerInfoKeyNonclickableAssetViews].isDictionary());
  EXPECT_EQ(ad->assetViewTracker(), tracker);

  // The ad moves to another view: untrack the first (sender the ad), then track the second.
  auto otherView = View::create(Rect(0, 400, 300, 250));
  window->addSubview(otherView);
  posted.clear();
  viewTracker->registerAdView(otherView, tracker, ad);
  // The order matters to listeners: they have to let go of the old view before they attach to the
  // new one. The untrack therefore carries the old view, not the one being registered.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, TVXMainThreadNotificationNativeAdDidUntrackView);
  EXPECT_EQ(posted[0].userInfo["view"].objectValue(), adView);
  EXPECT_EQ(posted[0].sender, ad);
  EXPECT_EQ(posted[1].name, TVXMainThreadNotificationNativeAdDidTrackView);

  // A second ad on that view untracks it for the first ad, whose tracker is let go.
  auto second = newAd();
  posted.clear();
  // A view belongs to one ad at a time, so registering the second ad displaces the first even
  // though nobody removed it.
  viewTracker->registerAdView(otherView, tracker, second);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, TVXMainThreadNotificationNativeAdDidUntrackView);
  EXPECT_EQ(posted[0].sender, ad);
  // The displaced ad drops its tracker, which now serves the second ad.
  EXPECT_EQ(ad->assetViewTracker(), nullptr);
  EXPECT_EQ(viewTracker->adViewForNativeAd(second), otherView);
  EXPECT_EQ(viewTracker->adViewForNativeAd(ad), nullptr);

  // Removing an ad without a view posts untrack without user info.
  posted.clear();
  // The first ad lost its view in the step above, so there is no view to name, but the removal is
  // still announced.
  viewTracker->removeAdViewForNativeAd(ad);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(posted[0].userInfo["view"].isNull());
}

// Checks that a removal beats a registration still waiting for a later main-queue turn, and that
// the cancellation does not stick to the ad.
TEST_F(NativeViewTrackingTest, ADeferredRegistrationIsCancelledByARemovalInTheSameTurn) {
  // Undoes the fixture's synchronous setting, so the registration below is merely queued.
  setTrackNextRunloop(true);
  record({TVXMainThreadNotificationNativeAdDidTrackView});
  auto viewTracker = TVXNativeAdViewTracker::sharedInstance();
  viewTracker->registerAdView(adView, tracker, ad);
  EXPECT_EQ(viewTracker->adViewForNativeAd(ad), nullptr) << "registered only on a later turn";
  viewTracker->removeAdViewForNativeAd(ad);
  // Runs the queued work. Without the cancellation, this is where the ad would be tracked after
  // its owner had already removed it.
  drainMainQueue();
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(viewTracker->adViewForNativeAd(ad), nullptr);

  // Registering again after the cancelled attempt must work as usual, giving one announcement once
  // the queue has run.
  viewTracker->registerAdView(adView, tracker, ad);
  drainMainQueue();
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(viewTracker->adViewForNativeAd(ad), adView);
}

// Checks which asset a tap is credited to when views nest, overlap, are hidden or are not
// clickable, first by calling the monitor directly and then with a dispatched touch.
TEST_F(NativeViewTrackingTest, TapsReportTheFrontMostDeepestAssetOrTheBackground) {
  auto monitor = TVXNativeAdViewMonitor::create(ad, true, nullptr, nullptr, tvx::Value::dictionary());
  // The monitor joins the ad before any view is registered, so that the registration reaches it
  // and sets its tracked view.
  ad->addMonitor(monitor);
  record({TVXNotificationNativeAdDidReceiveUnapprovedClick});
  // The icon sits inside the container, the back and front views overlap between x 100 and 200,
  // and the price view covers the container's right end. Each of the points tested below depends
  // on one of these arrangements.
  auto container = addAsset(adView, Rect(0, 0, 300, 150));
  auto icon = addAsset(container, Rect(10, 10, 40, 40));
  auto back = addAsset(adView, Rect(0, 160, 200, 40));
  auto front = addAsset(adView, Rect(100, 160, 200, 40));
  auto hidden = addAsset(adView, Rect(0, 210, 300, 40));
  hidden->setHidden(true);
  auto price = addAsset(adView, Rect(250, 10, 40, 40));
  // Registered in an order that puts the outer and the back view first.
  registerViews({{"3099", container}, {"3003", icon}, {"3004", back}, {"3001", front}, {"3005", hidden}}, {{"3006", price}});
  ASSERT_EQ(monitor->trackedView(), adView);
  // Tap, interaction-signal and touch-time recognisers, and the developer tools' debug gesture.
  EXPECT_EQ(adView->gestureRecognizers().size(), 4u);

  struct Case {
    tvx::Point point;
    std::string name;
    ViewRef view;
  };
  // Point (150, 170) lies in both the back view (x 0 to 200) and the front one (x 100 to 300), and
  // the later sibling wins. Point (150, 220) falls within the hidden view alone, so it is credited
  // to the ad view under the background name "3099". The container uses that name too, which is
  // why the view is compared as well.
  for (const auto& c : std::vector<Case>{{{20, 20}, "3003", icon},
                                        {{200, 100}, "3099", container},
                                        {{150, 170}, "3001", front},
                                        {{50, 170}, "3004", back},
                                        {{150, 220}, "3099", adView},  // hidden views take no taps
                                        {{260, 20}, "", nullptr}}) {   // non-clickable: nothing
    monitor->handleTapAtPoint(c.point);
    auto got = clicks();
    // An empty name means no click at all. The price view blocks the tap rather than passing it to
    // the container underneath.
    if (c.name.empty()) {
      EXPECT_TRUE(got.empty()) << c.point.x;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.point.x << "," << c.point.y;
    EXPECT_EQ(got[0].first, c.name) << c.point.x << "," << c.point.y;
    EXPECT_EQ(got[0].second, c.view) << c.point.x << "," << c.point.y;
  }

  // A real touch goes through the recogniser to the same report, with the signals.
  auto touch = tvx::TouchDispatcher::begin({20, 120});
  ASSERT_TRUE(touch);
  touch->end({20, 120});
  // The recogniser's report arrives through the main queue, so it has to be drained before the
  // record is read.
  drainMainQueue();
  ASSERT_FALSE(posted.empty());
  tvx::Value environment = posted.back().userInfo[TVXNativeAdNotificationKeyEnvironment];
  EXPECT_EQ(environment["click_signal"]["asset_id"].stringValue(), "3003");
  // The click point is in ad view coordinates, and x is 20 in both systems because the ad view
  // starts at the window's left edge.
  EXPECT_EQ(environment["click_signal"]["click_point"]["x"].doubleValue(), 20);
  EXPECT_TRUE(environment["asset_view_signal"]["3003"].isDictionary());
  // Counts one click for one touch, so the several recognisers on the ad view must not each report
  // it.
  EXPECT_EQ(clicks().size(), 1u);

  // Untracking takes the recognisers off.
  TVXNativeAdViewTracker::sharedInstance()->removeAdViewForNativeAd(ad);
  // A view can outlive the ad or be reused for another one, so recognisers left behind would
  // report taps for the wrong ad.
  EXPECT_TRUE(adView->gestureRecognizers().empty());
  EXPECT_EQ(monitor->trackedView(), nullptr);
}

// Checks that taps on the attribution view are named after the part that was hit, and that marking
// AdChoices as non-clickable swallows them.
TEST_F(NativeViewTrackingTest, AdChoicesTapsNameTheAttributionPartOrAreDroppedWhenNotClickable) {
  auto monitor = TVXNativeAdViewMonitor::create(ad, true, nullptr, nullptr, tvx::Value::dictionary());
  ad->addMonitor(monitor);
  record({TVXNotificationNativeAdDidReceiveUnapprovedClick});
  // Covers the whole ad view, so a tap missed by the attribution view would show up as a click on
  // "3001".
  auto below = addAsset(adView, Rect(0, 0, 300, 250));
  auto attribution = TVXNativeAdAttributionView::create(Rect(200, 0, 100, 20));
  adView->addSubview(attribution);
  // In ad view coordinates the icon spans x 280 to 300 and the text x 200 to 280, so the taps at
  // 290 and 210 hit one part each.
  attribution->iconView()->setFrame(Rect(80, 0, 20, 20));
  attribution->textView()->setFrame(Rect(0, 0, 80, 20));
  tracker->setAdChoicesContentView(attribution);
  registerViews({{"3001", below}});
  monitor->handleTapAtPoint({290, 10});
  monitor->handleTapAtPoint({210, 10});
  auto got = clicks();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<std::string, tvx::ObjectRef>{"3011", attribution->iconView()}));
  EXPECT_EQ(got[1], (std::pair<std::string, tvx::ObjectRef>{"3012", attribution->textView()}));

  // This view is one point in size and nowhere near the tap at (290, 10). What suppresses the
  // click is the name "3013" in the non-clickable map, not the view's frame.
  auto choices = addAsset(adView, Rect(0, 0, 1, 1));
  registerViews({{"3001", below}}, {{"3013", choices}});
  monitor->handleTapAtPoint({290, 10});
  EXPECT_TRUE(clicks().empty()) << "does not fall through to the view below";
}

// Checks that the monitor's flag for handling clicks governs taps alone: swipes and custom click
// gestures are reported with it off.
TEST_F(NativeViewTrackingTest, SwipesAndCustomGesturesAreGestureClicksEvenWithoutTapHandling) {
  auto monitor = TVXNativeAdViewMonitor::create(ad, false, nullptr, nullptr,
                                                tvx::Value::dictionary({{"swipe_gesture_direction", 1}}));
  ad->addMonitor(monitor);
  record({TVXNotificationNativeAdDidReceiveUnapprovedClick});
  registerViews({{"3001", addAsset(adView, Rect(0, 0, 100, 20))}});
  // The recogniser exists because the options passed to the monitor hold a swipe direction, and it
  // takes over that value unchanged.
  ASSERT_TRUE(monitor->swipeGestureRecognizer());
  EXPECT_EQ(monitor->swipeGestureRecognizer()->direction(), 1u);

  monitor->handleTapAtPoint({10, 10});
  EXPECT_TRUE(posted.empty()) << "taps need handles-clicks";
  monitor->handleSwipe(*monitor->swipeGestureRecognizer());
  // The custom gesture is posted on the ad and names its own click type and asset, and these have
  // to come out unchanged.
  TVXPostNotification(TVXNotificationAdDidReceiveCustomClickGesture, ad,
                      tvx::Value::dictionary({{"click_type", 2}, {"tapped_asset_name", "3099"}}));
  drainMainQueue();
  ASSERT_EQ(posted.size(), 2u);
  // The swipe carries no such values, yet must produce the same click type and background name as
  // the custom gesture, along with the same signals.
  for (const auto& p : posted) {
    EXPECT_EQ(p.userInfo[TVXNativeAdNotificationKeyClickType].integerValue(), 2);
    EXPECT_EQ(p.userInfo[TVXNativeAdNotificationKeyTappedAssetName].stringValue(), "3099");
    EXPECT_TRUE(p.userInfo[TVXNativeAdNotificationKeyEnvironment]["touch_signal"].isDictionary());
    EXPECT_TRUE(p.userInfo[TVXNativeAdNotificationKeyEnvironment]["ad_view_signal"].isDictionary());
  }
}

// Checks that a tap on the media host counts when native content is shown in it, that web content
// is left to report for itself, and that its report is translated to the host view.
TEST_F(NativeViewTrackingTest, MediaTapsNeedAHostedViewAndWebMediaReportsItsOwnClicks) {
  record({TVXNotificationNativeAdDidReceiveUnapprovedClick});
  auto host = addAsset(adView, Rect(0, 0, 300, 150), true);
  registerViews({{"3010", host}});
  struct Case {
    const char* name;
    ViewRef hosted;
    bool clicks;
  };
  auto webMedia = TVXWebAdView::create(Rect(0, 0, 300, 150), TVXEventContext::rootContext());
  for (const auto& c : std::vector<Case>{{"native media", View::create(Rect(0, 0, 300, 150)), true},
                                        {"nothing shown", nullptr, false},
                                        {"web media", webMedia, false}}) {
    auto media = std::make_shared<FakeMediaContent>(c.hosted);
    auto monitor = TVXNativeAdViewMonitor::create(ad, true, media, nullptr, tvx::Value::dictionary());
    // Ends the previous round's tracking. Registering the same view, tracker and ad again would
    // otherwise be a no-op, and this round's new monitor would not be told about the view.
    TVXNativeAdViewTracker::sharedInstance()->removeAdViewForNativeAd(ad);
    registerViews({{"3010", host}});
    monitor->handleTapAtPoint({10, 10});
    // Web media yields nothing here because its own click notification is the source; counting the
    // tap as well would report it twice.
    EXPECT_EQ(clicks().size(), c.clicks ? 1u : 0u) << c.name;
  }

  // The web media view's own click names the registered host view, at the point in the ad view.
  auto media = std::make_shared<FakeMediaContent>(webMedia);
  auto monitor = TVXNativeAdViewMonitor::create(ad, true, media, nullptr, tvx::Value::dictionary());
  EXPECT_TRUE(monitor->hasMediaContentObserver());
  host->addSubview(webMedia);
  // Shifts the web view 50 points down inside the host, so that a wrong coordinate conversion
  // changes the result.
  webMedia->setFrame(Rect(0, 50, 300, 100));
  TVXPostNotification(TVXNotificationMediaViewClicked, webMedia,
                      tvx::Value::dictionary({{"parameters", tvx::Value::dictionary({{"touchX", 5}, {"touchY", 6}})}}));
  drainMainQueue();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].userInfo[TVXNativeAdNotificationKeyTappedAssetName].stringValue(), "3010");
  EXPECT_EQ(posted[0].userInfo[TVXNativeAdNotificationKeyTappedAssetView].objectValue(), host);
  // The touch at y 6 in the web view plus its offset of 50 gives 56; the host adds nothing, as it
  // starts at the ad view's origin.
  EXPECT_EQ(posted[0].userInfo[TVXNativeAdNotificationKeyEnvironment]["click_signal"]["click_point"]["y"].doubleValue(), 56);
}

// Checks which views may act as the confirming view, how the confirmation interval is computed,
// and that unregistering removes the recogniser.
TEST_F(NativeViewTrackingTest, TheClickConfirmingViewConfirmsUnlessItIsAnAssetView) {
  auto monitor = TVXNativeClickConfirmingViewMonitor::create(ad);
  ad->addMonitor(monitor);
  record({TVXNotificationAdDidReceiveConfirmationClick});
  auto asset = addAsset(adView, Rect(0, 0, 100, 20));
  registerViews({{"3001", asset}});
  auto button = addAsset(window, Rect(0, 500, 100, 40));

  // This view is already registered as asset "3001", so a tap on it would mean both a click and
  // its confirmation. The monitor must leave it without a recogniser.
  ad->registerClickConfirmingView(asset);
  drainMainQueue();
  EXPECT_EQ(monitor->singleTapGestureRecognizer(), nullptr);

  ad->registerClickConfirmingView(button);
  drainMainQueue();
  ASSERT_TRUE(monitor->singleTapGestureRecognizer());
  // The button was created with interaction off, so the monitor has to enable it for taps to
  // arrive.
  EXPECT_TRUE(button->isUserInteractionEnabled());
  // The clock is mocked before the timestamp is taken, so that both readings come from the same
  // source and differ by exactly the two seconds advanced.
  useMockTime();
  ad->setUnconfirmedClickTimestamp(tvx::Clock::shared().secondsSince1970());
  advance(2);
  monitor->handleTap();
  // A timestamp of zero means no click is waiting. The tap is still announced, but without an
  // interval, instead of one measured from zero.
  ad->setUnconfirmedClickTimestamp(0);
  monitor->handleTap();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_DOUBLE_EQ(posted[0].userInfo[TVXNativeAdNotificationKeyConfirmationClickTimeInterval].doubleValue(), 2);
  EXPECT_TRUE(posted[1].userInfo[TVXNativeAdNotificationKeyConfirmationClickTimeInterval].isNull());

  ad->unregisterClickConfirmingView();
  drainMainQueue();
  EXPECT_EQ(monitor->singleTapGestureRecognizer(), nullptr);
  // The button belongs to the app and stays in the window, so nothing of the monitor may remain on
  // it.
  EXPECT_TRUE(button->gestureRecognizers().empty());
}

}  // namespace
