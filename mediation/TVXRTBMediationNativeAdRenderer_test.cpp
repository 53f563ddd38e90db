/*
 * Checks the native mediation renderer at two levels. The first fixture renders a configuration
 * directly against a scripted fake adapter and examines the outcome, the ownership after delivery,
 * the single completion and the posted notifications. The second sends the same configuration
 * through a served response, the public loader and a native ad view, so impressions and taps
 * travel all the way to the app's delegate. Both set the fake's behaviour with setScript before
 * the load, read back what it recorded, and use runUntil or runUntilIdle to let queued work finish
 * before they check.
 */
#include "mediation/TVXRTBMediationNativeAdRenderer.h"

#include <gmock/gmock.h>

#include <future>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXServerRequestTest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "mediation/TVXMediatedNativeAdNotifications.h"
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Application.h"
#include "testing/KeyWindow.h"
#include "testing/RTBRendererTest.h"
#include "testing/StoreTest.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

using ::testing::ElementsAre;
using tvx::Dictionary;
using tvx::Value;
using Answer = tvx::testing::FakeMediationScript::Answer;

// The fake is registered under this name, the configuration lists it, and the metadata of a
// successful render must give it back.
constexpr char kAdapter[] = "TVXFakeCurrentNativeAdapter";

// Returns a fresh dictionary on each call, so a test can overwrite single keys without affecting
// another. The placement and startMuted values are read back from the adapter's configuration to
// show that data and options arrived there.
Dictionary nativeConfiguration() {
  return Dictionary{{"renderers", Value::array({"RtbRendererNative"})},
                    {"adapters", Value::array({kAdapter})},
                    {"impression_type", 1},
                    {"data", Dictionary{{"placement", "p1"}}},
                    {"options", Dictionary{{"native", Dictionary{{"max_num_ads", 1}}}, {"video", Dictionary{{"startMuted", true}}}}}};
}

// The shared renderer fixture takes the fake's name and supplies the renderer, the fake's state
// and the render call used below.
class RTBMediationNativeAdRendererTest : public tvx::testing::RTBRendererTest<TVXRTBMediationNativeAdRenderer> {
 protected:
  RTBMediationNativeAdRendererTest() : RTBRendererTest(kAdapter, "/1/native") {}
};

// Follows one good load through delivery, then through what the adapter was handed, and last
// through who keeps whom alive.
TEST_F(RTBMediationNativeAdRendererTest, TheAdaptersNativeAdBecomesAnSDKNativeAdThatOwnsTheRenderAndTheAdapter) {
  auto outcome = render(Value(nativeConfiguration()));
  ASSERT_EQ(outcome->calls, 1);
  ASSERT_EQ(outcome->ads.size(), 1u);
  EXPECT_TRUE(outcome->errors.empty());
  ASSERT_TRUE(outcome->metadata);
  EXPECT_EQ(outcome->metadata->adNetworkClassName(), std::optional<std::string>(kAdapter));
  auto internal = std::dynamic_pointer_cast<TVXInternalNativeAd>(outcome->ads[0]);
  ASSERT_TRUE(internal);
  EXPECT_EQ(internal->adConfigurationAdType(), "6");
  EXPECT_EQ(internal->assets()->headline(), std::optional<std::string>("Fake headline"));
  EXPECT_EQ(adapter_->delegatesGiven(), 1);

  // The adapter got format 3, the server's data, the rebuilt loader options and the ad's
  // view-controller provider.
  EXPECT_THAT(adapter_->loadSelectors(), ElementsAre("loadNativeAdForAdConfiguration:completionHandler:"));
  auto configuration = std::dynamic_pointer_cast<TVXMediationNativeAdConfiguration>(adapter_->lastConfiguration());
  ASSERT_TRUE(configuration);
  EXPECT_EQ(configuration->credentials()->format(), TVXAdFormatNative);
  EXPECT_EQ(configuration->credentials()->settings().at("placement"), Value("p1"));
  // The served options name only native and video, yet the adapter gets four option objects, with
  // the video options last at index 3.
  ASSERT_EQ(configuration->options().size(), 4u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TVXVideoOptions>(configuration->options()[3])->startMuted());
  EXPECT_EQ(configuration->viewControllerProvider(), internal->rootViewControllerProvider());

  // The SDK native ad keeps the renderer and the adapter's ad alive, and ends them.
  std::weak_ptr<TVXRTBMediationNativeAdRenderer> weakRenderer = renderer_;
  std::weak_ptr<TVXMediationNativeAd> weakAd = adapter_->lastNativeAd();
  // Drops the fixture's renderer and the fake's own hold on its ad, which leaves the SDK ad as the
  // owner. If either stayed, the two checks that follow would pass without proving anything.
  renderer_.reset();
  adapter_->dropAd();
  EXPECT_FALSE(weakRenderer.expired());
  EXPECT_FALSE(weakAd.expired());
  // The SDK ad is held twice, by this pointer and by the outcome's list, and both must let go
  // before it can end.
  internal.reset();
  outcome->ads.clear();
  // A queued block may still hold a reference, so the queue is drained before the weak pointers
  // are checked.
  EXPECT_TRUE(runUntilIdle());
  EXPECT_TRUE(weakRenderer.expired());
  EXPECT_TRUE(weakAd.expired());
}

// The cases reach failure by three routes: an error or an empty answer passes through
// completedLoad, a throw is handled right after the load call, and an unknown adapter stops before
// any load.
TEST_F(RTBMediationNativeAdRendererTest, AFailedOrMisbehavingLoadFailsTheRenderOnceOnTheMainThread) {
  const struct {
    const char* name;
    Answer answer;
    bool offMainThread;
    const char* adapterName;
    // Left empty where the error comes from the adapter lookup, whose domain and code this test
    // does not fix.
    std::string domain;
    long code;
  } cases[] = {
      {"adapter error", Answer::Error, false, kAdapter, tvx::testing::kFakeMediationErrorDomain, 3},
      {"adapter error from a global queue", Answer::Error, true, kAdapter, tvx::testing::kFakeMediationErrorDomain, 3},
      {"no ad and no error", Answer::NoAdNoError, true, kAdapter, TVXErrorDomainInternal, 1},
      {"throw", Answer::Throw, false, kAdapter, TVXErrorDomainInternal, 1},
      {"no such adapter", Answer::Ad, false, "TVXNoSuchNativeAdapter", "", 0},
  };
  for (const auto& c : cases) {
    // The fake's state is shared by all cases, so the script is set again for each one.
    adapter_->setScript({c.answer, c.offMainThread});
    auto configuration = nativeConfiguration();
    configuration["adapters"] = Value::array({c.adapterName});
    auto outcome = render(Value(configuration));
    EXPECT_EQ(outcome->calls, 1) << c.name;
    EXPECT_TRUE(outcome->onMainThread) << c.name;
    EXPECT_TRUE(outcome->ads.empty()) << c.name;
    // Asserted rather than expected, because the checks below read errors[0].
    ASSERT_EQ(outcome->errors.size(), 1u) << c.name;
    if (!c.domain.empty()) {
      EXPECT_EQ(outcome->errors[0]->domain(), c.domain) << c.name;
      EXPECT_EQ(outcome->errors[0]->code(), c.code) << c.name;
    }
    // The same text comes from two places: completedLoad supplies it when both ad and error are
    // missing, and a throwing adapter is reported in the same words.
    if (c.answer == Answer::NoAdNoError || c.answer == Answer::Throw) {
      EXPECT_EQ(outcome->errors[0]->localizedDescription(), "Mediation error.") << c.name;
    }
  }
  // Summed over the whole table: no failing load may hand out an event delegate.
  EXPECT_EQ(adapter_->delegatesGiven(), 0);
}

TEST_F(RTBMediationNativeAdRendererTest, OnlyTheFirstAnswerCountsAndAnAnswerOffTheMainThreadIsBuiltOnIt) {
  // The first answer flips loadCompleted_ on the adapter's thread, so the second is turned away
  // there and gets null, whether or not the main queue has built the ad yet.
  adapter_->setScript({Answer::Twice, /*offMainThread=*/true});
  auto outcome = render(Value(nativeConfiguration()));
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_TRUE(outcome->onMainThread);
  EXPECT_EQ(outcome->ads.size(), 1u);
  EXPECT_TRUE(outcome->errors.empty());
  // The second answer got no event delegate.
  EXPECT_EQ(adapter_->delegatesGiven(), 1);
}

TEST_F(RTBMediationNativeAdRendererTest, AnAnswerAfterTheRendererEndedReportsNothing) {
  // Holds the answer back until answerNow, which leaves room to drop the renderer in between.
  adapter_->setScript({Answer::Later});
  // A renderer of its own instead of the fixture's, so that reset below drops the last outside
  // reference.
  auto renderer = std::make_shared<TVXRTBMediationNativeAdRenderer>();
  bool called = false;
  auto configuration = Value(nativeConfiguration());
  renderer->renderWithServerTransaction(transactionWith(configuration), configuration,
                                        TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>&,
                                                                            const std::vector<tvx::ErrorRef>&,
                                                                            const TVXAdRenderingMetadataRef&) { called = true; }));
  // Until the load has started, the main-queue block holds the renderer strongly and the weak
  // pointer could not expire.
  ASSERT_TRUE(runUntil([&] { return adapter_->loads() == 1; }));
  std::weak_ptr<TVXRTBMediationNativeAdRenderer> weak = renderer;
  renderer.reset();
  // Shows that neither the waiting adapter nor its stored completion keeps the renderer alive.
  EXPECT_TRUE(weak.expired());
  adapter_->answerNow();
  EXPECT_TRUE(runUntilIdle());
  // The late answer finds no renderer to lock, so it returns a null delegate and never reaches the
  // caller's handler.
  EXPECT_FALSE(called);
  EXPECT_EQ(adapter_->delegatesGiven(), 0);
}

TEST_F(RTBMediationNativeAdRendererTest, AnAdapterFromTheBiddingRegistryIsUsedOnlyWhenItSpeaksTheInterface) {
  // An entry that is no current-interface adapter: a new instance loads instead.
  class NotAnAdapter : public tvx::Object {};
  auto configuration = Value(nativeConfiguration());
  // The map gives the transaction a ready instance under the adapter's name, but one without the
  // load method. The fake registered under that name must do the work instead, which its load
  // count of one shows.
  auto outcome = render(configuration, transactionWith(configuration, {{kAdapter, std::make_shared<NotAnAdapter>()}}));
  EXPECT_EQ(outcome->ads.size(), 1u);
  EXPECT_EQ(adapter_->loads(), 1);
}

TEST_F(RTBMediationNativeAdRendererTest, TheAdaptersEventCallsPostTheMediatedNativeNotificationsWhileItsAdLives) {
  auto outcome = render(Value(nativeConfiguration()));
  ASSERT_EQ(outcome->ads.size(), 1u);
  auto delegate = std::dynamic_pointer_cast<TVXMediationNativeAdEventDelegate>(adapter_->delegate());
  ASSERT_TRUE(delegate);
  auto mediated = adapter_->lastNativeAd();
  // Listed in the order of the delegate calls below. The failed presentation has no entry of its
  // own and shares names[4] with the dismissal before it, so eleven calls post ten different
  // names.
  const char* const names[] = {
      TVXNotificationAdDidMakeMediationNetworkImpression, TVXNotificationMediatedNativeAdDidRecordClick,
      TVXNotificationMediatedNativeAdWillPresentScreen,   TVXNotificationMediatedNativeAdWillDismissScreen,
      TVXNotificationMediatedNativeAdDidDismissScreen,    TVXNotificationMediatedNativeAdDidPlayVideo,
      TVXNotificationMediatedNativeAdDidPauseVideo,       TVXNotificationMediatedNativeAdDidEndVideoPlayback,
      TVXNotificationMediatedNativeAdDidMuteVideo,        TVXNotificationMediatedNativeAdDidUnmuteVideo};
  std::vector<std::string> posted;
  auto observers = std::make_shared<TVXObserverCollection>();
  // A raw pointer, used only to compare identity. A strong one captured by the observers would
  // keep the ad alive and spoil the last part of the test.
  const tvx::Object* sender = mediated.get();
  for (const char* name : names) {
    // Observes every sender, so a notification with the wrong one fails the check inside instead
    // of going unnoticed. The results are read without running a queue, so the observers have to
    // run within the post.
    observers->addObserverForName(name, TVXObserverCollection::allObjects(), nullptr, [&posted, sender](const tvx::Notification& n) {
      EXPECT_EQ(n.object.get(), sender);
      posted.push_back(n.name);
    });
  }
  delegate->reportImpression();
  delegate->reportClick();
  delegate->willPresentFullScreenView();
  delegate->willDismissFullScreenView();
  delegate->didDismissFullScreenView();
  delegate->didFailToPresentWithError(std::make_shared<tvx::Error>("x", 1));
  delegate->didPlayVideo();
  delegate->didPauseVideo();
  delegate->didEndVideo();
  delegate->didMuteVideo();
  delegate->didUnmuteVideo();
  // The failed presentation counts as a dismissal.
  EXPECT_THAT(posted, ElementsAre(names[0], names[1], names[2], names[3], names[4], names[4], names[5], names[6], names[7],
                                  names[8], names[9]));

  // Once the adapter's ad is gone nothing is posted.
  posted.clear();
  // Three holders must let go: this pointer, the fake, and the SDK ad that ends with the outcome's
  // list.
  mediated.reset();
  adapter_->dropAd();
  outcome->ads.clear();
  EXPECT_TRUE(runUntilIdle());
  // The test still holds the delegate, as an adapter might. A late call meets either an ended
  // renderer or an expired ad pointer, and posts nothing in both cases.
  delegate->reportImpression();
  delegate->reportClick();
  EXPECT_TRUE(posted.empty());
}

// Served by the local ad server and loaded through the public native ad loader into a native ad
// view of the app's window.
struct AppDelegate : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate {
  // The SDK asks here before it makes an optional call, so a new native ad callback needs an entry
  // in this list as well as an override.
  bool respondsToSelector(std::string_view s) const override {
    return s == "nativeAdDidRecordImpression:" || s == "nativeAdDidRecordClick:" || s == "nativeAdWillPresentScreen:" ||
           s == "nativeAdWillDismissScreen:" || s == "nativeAdDidDismissScreen:";
  }
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    failure = error;
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& nativeAd) override {
    ad = nativeAd;
  }
  void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>&) override {
    ++impressions;
    events.push_back("impression");
  }
  void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>&) override {
    ++clicks;
    events.push_back("click");
  }
  void nativeAdWillPresentScreen(const std::shared_ptr<TVXNativeAd>&) override { events.push_back("willPresent"); }
  void nativeAdWillDismissScreen(const std::shared_ptr<TVXNativeAd>&) override { events.push_back("willDismiss"); }
  void nativeAdDidDismissScreen(const std::shared_ptr<TVXNativeAd>&) override { events.push_back("didDismiss"); }
  // Keeps the order of arrival for the test that checks a sequence; the counters below serve for
  // waiting and for totals.
  std::vector<std::string> events;
  std::shared_ptr<TVXNativeAd> ad;
  tvx::ErrorRef failure;
  int impressions = 0;
  int clicks = 0;
};

class ServedMediatedNativeAdTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    // Registered before any request is made, since the served configuration names this class and
    // the renderer looks it up by that name.
    adapter_ = tvx::testing::registerFakeCurrentAdapter(kAdapter);
  }
  // Serves the configuration, loads the ad and shows it in a native ad view of the window with a
  // headline view at the window's (100, 225).
  void loadIntoAdView(const tvx::testing::KeyWindow& keyWindow, const Dictionary& extra = {}) {
    auto configuration = nativeConfiguration();
    // Keys in extra replace those of the base configuration with the same name.
    for (const auto& [key, value] : extra) configuration[key] = value;
    // Written after the merge, so it wins over a value passed in extra; the render gets ten
    // seconds.
    configuration["render_timeout_ms"] = 10000;
    // The configuration is served as the single element of a JSON array, so the loader has exactly
    // one candidate to render.
    endpoint().setResponseJSON(tvx::adserver::AdEndpoint::responseJSON(
        "{}", "[" + tvx::writeJSON(Value(configuration)).value_or("{}") + "]"));
    loader_ = TVXAdLoader::create("/123/native", keyWindow.root, {TVXAdLoaderAdTypeNative});
    loader_->setDelegate(app_);
    loader_->loadRequest();
    // Waits for either result, so a failed load ends the wait at once and the next line can print
    // its description.
    ASSERT_TRUE(runUntil([&] { return app_->ad != nullptr || app_->failure != nullptr; }, 30));
    ASSERT_TRUE(app_->ad) << app_->failure->localizedDescription();
    EXPECT_EQ(app_->ad->headline(), std::optional<std::string>("Fake headline"));
    EXPECT_EQ(app_->ad->advertiser(), std::optional<std::string>("Fake advertiser"));
    // Set before the ad is given to a view, so no impression can be recorded while the app is not
    // yet listening.
    app_->ad->setDelegate(app_);
    // With the ad view starting at y 200 and the headline at (10, 10) inside it, 370 wide and 40
    // high, the headline covers x 10 to 380 and y 210 to 250. A tap at (100, 225) falls within it.
    adView_ = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
    auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 40}});
    adView_->addSubview(headline);
    // Only the headline is registered, so the adapter's hooks name asset 3001 alone and a
    // requirement for any other asset stays unmet.
    adView_->setHeadlineView(headline);
    keyWindow.root->view()->addSubview(adView_);
    // Done last, when the headline is registered and the ad view is already in the window, so the
    // ad is rendered with its asset in place.
    adView_->setNativeAd(app_->ad);
  }

  std::shared_ptr<tvx::testing::FakeMediationAdapterState> adapter_;
  std::shared_ptr<AppDelegate> app_ = std::make_shared<AppDelegate>();
  std::shared_ptr<TVXAdLoader> loader_;
  std::shared_ptr<TVXNativeAdView> adView_;
};

TEST_F(ServedMediatedNativeAdTest, TheSDKCountsTheImpressionAndTheTapOnceAndTellsTheAdapterAndTheApp) {
  auto keyWindow = tvx::testing::makeKeyWindow();
  loadIntoAdView(keyWindow);
  // Waiting here puts the impression ahead of the clicks, an order the hook list below relies on.
  ASSERT_TRUE(runUntil([&] { return app_->impressions > 0; }, 30));
  keyWindow.app->tapForTesting(tvx::Point{100, 225});
  // The second tap separates the two counts: the app hears of one click, while the adapter's hook
  // is called for both taps.
  keyWindow.app->tapForTesting(tvx::Point{100, 225});
  ASSERT_TRUE(runUntil([&] { return app_->clicks > 0; }, 30));
  // Gives an unwanted second event time to arrive before the totals are checked.
  runUntilIdle();
  EXPECT_EQ(app_->impressions, 1);
  EXPECT_EQ(app_->clicks, 1);
  auto mediated = adapter_->lastNativeAd();
  EXPECT_EQ(mediated->renderedView(), adView_);
  EXPECT_THAT(mediated->hookCalls(), ElementsAre("render 3001", "impression", "click 3001", "click 3001"));
}

TEST_F(ServedMediatedNativeAdTest, AnAdapterThatCountsItselfReachesTheAppOnceAndTheSDKLeavesItsTapsAlone) {
  // With both flags set, completedLoad adds no impression monitor and passes false for the SDK's
  // own click handling, so showing and tapping the ad must leave both counts at zero until the
  // adapter reports.
  adapter_->setScript({.nativeHandlesClicks = true, .nativeHandlesImpressions = true});
  auto keyWindow = tvx::testing::makeKeyWindow();
  loadIntoAdView(keyWindow);
  runUntilIdle();
  keyWindow.app->tapForTesting(tvx::Point{100, 225});
  runUntilIdle();
  EXPECT_EQ(app_->impressions, 0);
  EXPECT_EQ(app_->clicks, 0);

  auto delegate = adapter_->delegate();
  ASSERT_TRUE(delegate);
  // From the adapter's own queue: a network's click that opens its own screen, every report twice.
  std::promise<void> reported;
  // Capturing by reference works because the test waits for the promise before these locals go out
  // of scope.
  tvx::DispatchQueue::global()->async([&] {
    delegate->reportImpression();
    delegate->reportImpression();
    delegate->reportClick();
    delegate->reportClick();
    delegate->willPresentFullScreenView();
    delegate->willDismissFullScreenView();
    delegate->didDismissFullScreenView();
    reported.set_value();
  });
  // This blocks the main thread, so the reports must finish without waiting for the main queue; an
  // event call that did so would hang here.
  reported.get_future().wait();
  // Seven reports go in, with impression and click doubled, and five events should come out. The
  // idle run after this lets a surplus event show up.
  ASSERT_TRUE(runUntil([&] { return app_->events.size() >= 5; }, 30));
  runUntilIdle();
  EXPECT_THAT(app_->events, ElementsAre("impression", "click", "willPresent", "willDismiss", "didDismiss"));
  // Only the render hook ran: what the adapter reports itself is not sent back to it as an
  // impression or a click.
  EXPECT_THAT(adapter_->lastNativeAd()->hookCalls(), ElementsAre("render 3001"));
}

TEST_F(ServedMediatedNativeAdTest, TheSDKsImpressionWaitsForTheRequiredAssetsOrForTheFirstVisibility) {
  // The headline, 3001, is registered, so the first case counts. The body, 3004, is not, so the
  // second ends in an asset error with no impression. The third has the same unmet requirement,
  // but with the setting off the one-pixel monitor is used and the impression counts.
  const struct {
    const char* name;
    bool requiredAssetsMonitor;
    Value requiredAssets;
    int impressions;
  } cases[] = {
      {"the headline required in a view", true, Value(Dictionary{{"3001", Value::array({"UIView"})}}), 1},
      {"the body required but not registered", true, Value(Dictionary{{"3004", Value::array({"UIView"})}}), 0},
      {"the required-assets monitor off", false, Value(Dictionary{{"3004", Value::array({"UIView"})}}), 1},
  };
  auto keyWindow = tvx::testing::makeKeyWindow();
  int assetErrors = 0;
  auto observers = std::make_shared<TVXObserverCollection>();
  observers->addObserverForName(TVXNotificationNativeAdRequiredAssetError, TVXObserverCollection::allObjects(), nullptr,
                                [&assetErrors](const tvx::Notification&) { ++assetErrors; });
  for (const auto& c : cases) {
    // completedLoad reads the setting while it attaches the monitors, so it has to be in place
    // before the load.
    tvx::setSetting(tvx::settings::RTBNativeImpressionMonitor, c.requiredAssetsMonitor);
    // A new delegate for each case, because loadIntoAdView stops waiting as soon as ad or failure
    // is set and the old one still holds the previous ad.
    app_ = std::make_shared<AppDelegate>();
    assetErrors = 0;
    loadIntoAdView(keyWindow, {{"rtb_native_required_assets", c.requiredAssets}});
    // Either the impression or the missing asset's error settles the case.
    EXPECT_TRUE(runUntil([&] { return app_->impressions > 0 || assetErrors > 0; }, 30)) << c.name;
    runUntilIdle();
    // Each case must produce exactly one of the two, either an impression or a single asset error.
    EXPECT_EQ(assetErrors, c.impressions ? 0 : 1) << c.name;
    EXPECT_EQ(app_->impressions, c.impressions) << c.name;
    // The cases share one window, so the ad view is taken out before the next one is placed at the
    // same position.
    adView_->removeFromSuperview();
  }
}

}  // namespace
