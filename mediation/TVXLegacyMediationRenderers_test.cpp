// The legacy-adapter and custom-event renderers: ads served from the local ad server through the
// fake adapters and custom events of testing/ and shown through the public ad objects, and each
// renderer's answers to adapters that misbehave.
#include <gmock/gmock.h>

#include <set>

#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXMediatedUnifiedNativeAdNotificationSource.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXNativeAdView.h"
#include "TavrixMobileAds/TVXNativeAssetIdentifier.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"
#include "core/TVXApplication.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequestTest.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFullScreenAd.h"
#include "formats/TVXFullScreenAdContent.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXInternalBannerView.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsKeys.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "mediation/TVXMediatedAdRenderer.h"
#include "mediation/TVXMediationInterstitialAdRenderer.h"
#include "mediation/TVXMediationNativeAdRenderer.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/foundation/Console.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/BannerOnScreen.h"
#include "testing/KeyWindow.h"
#include "testing/RecordingAdDelegates.h"
#include "testing/TVXFakeLegacyAdapter.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using tvx::Value;
using tvx::adserver::AdEndpoint;
using tvx::testing::FakeLegacyAdapterClass;
using tvx::testing::FakeLegacyScript;
using Kind = FakeLegacyAdapterClass::Kind;
using Script = FakeLegacyScript::Result;

// A mediated configuration of the renderer key whose "adapters" (or custom-event "class_name")
// names the fake.
Value mediatedConfiguration(const std::string& rendererKey, const std::string& className, bool customEvent) {
  // A legacy adapter is named in the top-level "adapters" list, a custom event in "class_name"
  // inside "data". The parameter and label given here are the strings the fakes' recorded calls
  // are compared with later.
  tvx::Dictionary data{{"pubid", "pub-1"}};
  if (customEvent) {
    data["class_name"] = className;
    data["parameter"] = "server-parameter";
    data["label"] = "server-label";
  }
  tvx::Dictionary configuration{
      {"renderers", Value::array({rendererKey})},
      {"render_timeout_ms", 10000},
      {"allocation_id", "m1"},
      {"ad_source_name", "fake network"},
      {"impression_type", 1},
      {"data", data},
      {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
      {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}};
  if (!customEvent) configuration["adapters"] = Value::array({className});
  return Value(configuration);
}

size_t countOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// Gives each test a local ad server, a key window and a queue that plays the network's own thread.
// Tests either go through the public ad objects, with serve() and a load, or call render() to
// drive one renderer without the server.
class LegacyMediationRenderersTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    routeHostToServer(tvx::kSettingsAdServerHost);
    keyWindow_ = tvx::testing::makeKeyWindow();
    offMain_ = tvx::DispatchQueue::create("fake-network");
  }
  void TearDown() override {
    // Interstitial tests can end with the ad still on screen, so the presented controller is
    // dismissed without animation before the window goes away.
    if (auto presented = keyWindow_.root ? keyWindow_.root->presentedViewController() : nullptr) {
      keyWindow_.root->dismissViewControllerAnimated(false, nullptr);
    }
    // The banners are released first and the loop then drained, so work their release sets off
    // finishes while the base fixture's server and settings still exist.
    banners_.clear();
    runUntilIdle();
    ServerRequestTest::TearDown();
  }

  // Queues one response whose ad list holds just this configuration. Call it before the load it is
  // meant for. A configuration that cannot be written as JSON goes out as an empty object, so the
  // load fails rather than the helper.
  void serve(const Value& configuration) {
    endpoint().enqueueResponse(tvx::adserver::Response::json(
        AdEndpoint::responseJSON("{}", "[" + tvx::writeJSON(configuration).value_or("{}") + "]")));
  }

  // The fixture shares ownership of each banner, so one stays alive until banners_ is cleared, in
  // the test's loop or in TearDown.
  std::shared_ptr<TVXBannerView> placeBanner(const std::shared_ptr<tvx::testing::RecordingBannerDelegate>& recorder) {
    auto banner = tvx::testing::placeBanner(keyWindow_, "/123/banner", recorder);
    banners_.push_back(banner);
    return banner;
  }

  // The completion of one render made directly from the table's class of the key.
  struct Rendered {
    // Set by the completion. Until then the other fields hold their defaults, so a test waits for
    // done before it reads the ads, the errors or onMainThread.
    bool done = false;
    bool onMainThread = false;
    std::vector<TVXAdContentRef> ads;
    std::vector<tvx::ErrorRef> errors;
    TVXAdRenderingMetadataRef metadata;
    TVXAdRenderingRef renderer;
  };
  // Looks the class up by the configuration's renderer key, as a served ad would, but hands it a
  // transaction built around a fresh request. No ad loader is involved, so options that a loader
  // would add to the request are absent.
  std::shared_ptr<Rendered> render(const Value& configuration) {
    auto rendered = std::make_shared<Rendered>();
    auto rendererClass = TVXRendererClassFromAdConfiguration(configuration);
    EXPECT_TRUE(rendererClass);
    // With no class the result comes back with done still false, so the caller's own wait or
    // assertion fails instead of a null dereference here.
    if (!rendererClass) return rendered;
    // Kept in the result because main-queue steps run only while the renderer lives: an answer
    // from the fake network's queue would be lost if the renderer went away when this function
    // returned.
    rendered->renderer = rendererClass->createRenderer();
    auto transaction = std::make_shared<TVXServerTransaction>(makeRequest(), nullptr);
    // Rendered owns the renderer, and the renderer stores the completion. A strong capture would
    // close that ring and leak both; with the weak one, a completion that arrives after the test
    // dropped its result does nothing.
    std::weak_ptr<Rendered> weak = rendered;
    rendered->renderer->renderWithServerTransaction(
        transaction, configuration,
        TVXAdRenderingCompletionHandler([weak](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>& errors,
                                               const TVXAdRenderingMetadataRef& metadata) {
          auto r = weak.lock();
          if (!r) return;
          r->done = true;
          r->onMainThread = tvx::isMainThread();
          r->ads = ads;
          r->errors = errors;
          r->metadata = metadata;
        }));
    return rendered;
  }

  tvx::testing::KeyWindow keyWindow_;
  tvx::DispatchQueueRef offMain_;
  std::vector<tvx::ViewRef> banners_;
};

TEST_F(LegacyMediationRenderersTest, EveryKeyOfTheseRenderersHasItsClassAndUnknownKeysStillHaveNone) {
  // Only the table lookup is checked, with no renderer made. The unknown key below shows that the
  // table has no catch-all class that would make these six checks pass by themselves.
  for (const char* key : {"ThirdPartyRendererBanner", "ThirdPartyRendererInterstitial", "ThirdPartyRendererNative",
                          "CustomEventRendererBanner", "CustomEventRendererInterstitial", "CustomEventRendererNative"}) {
    EXPECT_TRUE(TVXRendererClassForKey(key)) << key;
  }
  EXPECT_FALSE(TVXRendererClassForKey("NoSuchRendererKey"));
}

// Banners through both protocols, the network answering on its own queue: one SDK banner ad
// holding the network's view, the app told of each click and screen in order, the click counted
// once.
TEST_F(LegacyMediationRenderersTest, ABannerIsServedThroughEachProtocolAndRelaysItsEventsInOrder) {
  for (bool customEvent : {false, true}) {
    SCOPED_TRACE(customEvent ? "custom event" : "legacy adapter");
    FakeLegacyScript script;
    // Makes the fake answer away from the main thread, so the events asserted below also depend on
    // the renderer moving each callback to the main queue.
    script.callbackQueue = offMain_;
    auto fake = tvx::testing::registerFakeLegacyAdapter(customEvent ? tvx::testing::kFakeCustomEventBanner
                                                                    : tvx::testing::kFakeLegacyAdapter,
                                                        customEvent ? Kind::CustomEventBanner : Kind::Adapter, script);
    auto recorder = std::make_shared<tvx::testing::RecordingBannerDelegate>();
    auto banner = placeBanner(recorder);
    serve(mediatedConfiguration(customEvent ? "CustomEventRendererBanner" : "ThirdPartyRendererBanner", fake->className(),
                                customEvent));
    banner->loadRequest(nullptr);
    // Waits for any first event and then checks which one it was, so a failed load shows up at
    // once as a wrong event rather than as a time-out.
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }, 30));
    ASSERT_THAT(recorder->events, ElementsAre("received"));
    // On screen in the window: the one-pixel impression.
    ASSERT_TRUE(runUntil([&] { return recorder->events.size() == 2; }, 10));
    EXPECT_EQ(recorder->events.back(), "impression");
    auto ad = banner->bannerView()->bannerAd();
    ASSERT_TRUE(ad);
    // Every custom event reports the one shared adapter name, set in the render's metadata, while
    // a legacy adapter reports its own class.
    EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adNetworkClassName(),
              customEvent ? std::optional<std::string>("TVXMAdapterCustomEvents") : std::optional<std::string>(fake->className()));

    std::shared_ptr<tvx::View> shown;
    if (customEvent) {
      auto event = fake->lastBanner();
      ASSERT_TRUE(event);
      shown = event->views.at(0);
      // The recorded call reads size, then parameter, then label: 320x50 comes from "ad_sizes",
      // and the other two from the configuration's "data".
      EXPECT_THAT(fake->calls()->calls(), ElementsAre("requestBannerAd:320x50:server-parameter/server-label"));
      // The label reached the request, but the app gave no custom-event extras, so there is
      // nothing to look up under it and the additional parameters stay unset.
      EXPECT_EQ(event->lastRequest->additionalParameters(), std::nullopt);
    } else {
      ASSERT_TRUE(fake->lastAdapter());
      shown = fake->lastAdapter()->views.at(0);
      EXPECT_THAT(fake->calls()->calls(), ElementsAre("getBannerWithSize:320x50"));
      EXPECT_EQ(fake->lastAdapter()->connector()->publisherId(), std::optional<std::string>("pub-1"));
    }
    // The network's view is not handed to the app bare: its direct parent is the SDK's sized view,
    // which is what lets a later view take its place inside the same ad.
    auto sized = std::dynamic_pointer_cast<TVXSizedAdView>(shown->superview());
    ASSERT_TRUE(sized);

    // Attached only now, after the load and the impression, so the counts at the end cover just
    // the events reported below.
    tvx::testing::NotificationLog log(ad);
    // Each event from the network's queue, then the app's callback it gives.
    auto expectNext = [&](const std::function<void()>& report, const std::string& call) {
      // The count is taken before the report because the answer arrives later from another queue.
      // With 2 events so far, the wait ends at 3, and the last one must be the expected call.
      const size_t before = recorder->events.size();
      report();
      ASSERT_TRUE(runUntil([&] { return recorder->events.size() > before; }, 10)) << call;
      EXPECT_EQ(recorder->events.back(), call);
    };
    auto event = fake->lastBanner();
    auto adapter = fake->lastAdapter();
    // Three clicks rather than one, to tell the two notifications apart: the app hears 3 and the
    // adapter click is posted 3 times, but the ad's own click is posted once.
    for (int i = 0; i < 3; ++i) {
      expectNext([&] {
        if (customEvent) event->report([](auto& d, auto* e) { d.customEventBannerWasClicked(e); });
        else adapter->report([](auto& c, auto* a) { c.adapterDidGetAdClick(a); });
      }, "click");
    }
    expectNext([&] {
      if (customEvent) event->report([](auto& d, auto* e) { d.customEventBannerWillPresentModal(e); });
      else adapter->report([](auto& c, auto* a) { c.adapterWillPresentFullScreenModal(a); });
    }, "willPresent");
    expectNext([&] {
      if (customEvent) event->report([](auto& d, auto* e) { d.customEventBannerWillDismissModal(e); });
      else adapter->report([](auto& c, auto* a) { c.adapterWillDismissFullScreenModal(a); });
    }, "willDismiss");
    expectNext([&] {
      if (customEvent) event->report([](auto& d, auto* e) { d.customEventBannerDidDismissModal(e); });
      else adapter->report([](auto& c, auto* a) { c.adapterDidDismissFullScreenModal(a); });
    }, "didDismiss");
    // expectNext looks only at the latest event. Draining the loop and comparing the whole list
    // also catches a callback that came twice or late.
    runUntilIdle();
    EXPECT_THAT(recorder->events, ElementsAre("received", "impression", "click", "click", "click", "willPresent", "willDismiss",
                                             "didDismiss"));
    EXPECT_EQ(countOf(log.names(), TVXNotificationAdDidClick), 1u);
    EXPECT_EQ(countOf(log.names(), TVXNotificationAdapterDidClick), 3u);
    // Takes this pass's banner off the window and lets its work finish, so it cannot add events or
    // impressions to the next protocol's pass.
    banner->removeFromSuperview();
    banners_.clear();
    runUntilIdle();
  }
}

// Native ads through both protocols, the network answering twice on its own queue: one ad
// reaches the app through the ad loader, its assets read through the public ad, and once it is
// shown in a native ad view, the impression and a click reach the app once each, whether the
// network counts them (and reports each twice) or the SDK does (the network hears of them).
TEST_F(LegacyMediationRenderersTest, ANativeAdIsServedThroughEachProtocolAndItsImpressionAndClickReachTheAppOnce) {
  for (bool customEvent : {false, true}) {
    // With the protocol loop this makes four passes. The flag decides who counts: when true, the
    // fake reports impressions and clicks itself; when false, the SDK detects them and tells the
    // fake.
    for (bool networkCounts : {true, false}) {
      SCOPED_TRACE(std::string(customEvent ? "custom event" : "legacy adapter") + (networkCounts ? ", network counts" : ""));
      FakeLegacyScript script;
      // The network delivers two native ads for one request. The first must reach the app and the
      // second must be dropped.
      script.reports = 2;
      script.callbackQueue = offMain_;
      script.handlesClicks = networkCounts;
      script.handlesImpressions = networkCounts;
      auto fake = tvx::testing::registerFakeLegacyAdapter(
          customEvent ? tvx::testing::kFakeCustomEventNative : tvx::testing::kFakeLegacyAdapter,
          customEvent ? Kind::CustomEventNative : Kind::Adapter, script);
      auto configuration = mediatedConfiguration(customEvent ? "CustomEventRendererNative" : "ThirdPartyRendererNative",
                                                 fake->className(), customEvent);
      configuration.set("options", Value::dictionary({{"native", Value::dictionary({{"max_num_ads", 1}})}}));
      serve(configuration);
      auto app = std::make_shared<tvx::testing::RecordingNativeAdDelegate>();
      auto loader = TVXAdLoader::create("/123/native", keyWindow_.root, {TVXAdLoaderAdTypeNative});
      loader->setDelegate(app);
      loader->loadRequest();
      // An error ends the wait as well, so a failed load is reported straight away with its
      // message in the assertion below.
      ASSERT_TRUE(runUntil([&] { return !app->ads.empty() || !app->errors.empty(); }, 30));
      // Gives the network's second delivery time to arrive before the ads are counted; without it,
      // a duplicate could slip in after the check.
      runUntilIdle();
      ASSERT_EQ(app->ads.size(), 1u) << (app->errors.empty() ? "" : app->errors[0]->localizedDescription());
      EXPECT_TRUE(app->errors.empty());
      auto ad = app->ads[0];
      EXPECT_EQ(ad->headline(), std::optional<std::string>(tvx::testing::kFakeLegacyNativeHeadline));
      EXPECT_EQ(ad->advertiser(), std::optional<std::string>("Fake Advertiser"));
      EXPECT_EQ(ad->responseInfo()->loadedAdNetworkResponseInfo()->adNetworkClassName(),
                std::optional<std::string>(customEvent ? "TVXMAdapterCustomEvents" : fake->className()));
      std::vector<std::shared_ptr<tvx::testing::FakeLegacyNativeAd>> delivered;
      if (customEvent) {
        ASSERT_TRUE(fake->lastNative());
        delivered = fake->lastNative()->nativeAds;
        EXPECT_THAT(fake->calls()->calls(), ElementsAre("requestNativeAd:server-parameter:6"));
        // The view controller given to the ad loader travels with the request to the custom event.
        EXPECT_EQ(fake->lastNative()->rootViewController, keyWindow_.root);
        EXPECT_EQ(fake->lastNative()->options.size(), 3u);
      } else {
        ASSERT_TRUE(fake->lastAdapter());
        delivered = fake->lastAdapter()->nativeAds;
        EXPECT_THAT(fake->calls()->calls(), ElementsAre("getNativeAdWithAdTypes:6"));
        EXPECT_EQ(fake->lastAdapter()->nativeOptions.size(), 3u);
      }
      // Proves that the fake really delivered twice, so the single ad seen by the app is the
      // result of dropping the second one.
      ASSERT_EQ(delivered.size(), 2u);

      ad->setDelegate(app);
      auto adView = TVXNativeAdView::create(tvx::Rect{{0, 200}, {390, 300}});
      auto headline = tvx::View::create(tvx::Rect{{10, 10}, {370, 40}});
      adView->addSubview(headline);
      // The headline view is registered before the ad is set, so that the SDK can tie taps on it
      // to the headline asset when it renders the ad in the view.
      adView->setHeadlineView(headline);
      keyWindow_.root->view()->addSubview(adView);
      adView->setNativeAd(ad);
      // The network has to hear that its ad was rendered before events are reported or the view is
      // tapped.
      ASSERT_TRUE(runUntil([&] { return fake->calls()->count("didRenderInView") == 1; }, 10));
      if (networkCounts) {
        // The first delivery is the one the SDK adopted, so events must be reported on it. The
        // reference is captured by value because the blocks run later on another queue.
        tvx::ObjectRef first = delivered[0];
        // Each event is reported twice on purpose; the counts of 1 at the end of the pass show
        // that the repeats do not reach the app.
        for (int i = 0; i < 2; ++i) {
          offMain_->async([first] {
            TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordImpression(first);
            TVXMediatedUnifiedNativeAdNotificationSource::mediatedNativeAdDidRecordClick(first);
          });
        }
        ASSERT_TRUE(runUntil([&] { return app->count("impression") > 0 && app->count("click") > 0; }, 10));
      } else {
        // The SDK must see the ad on screen and count the impression before the tap, so that the
        // click is made on an ad already shown.
        ASSERT_TRUE(runUntil([&] { return fake->calls()->count("didRecordImpression") > 0; }, 10));
        // The headline sits at (10, 10) inside a view placed at (0, 200), so in the root view it
        // covers x from 10 to 380 and y from 210 to 250. The point (100, 225) falls inside it, and
        // the click is reported for the headline asset.
        keyWindow_.app->tapForTesting(tvx::Point{100, 225});
        ASSERT_TRUE(runUntil(
            [&] { return fake->calls()->count(std::string("didRecordClickOnAssetWithName:") + TVXNativeHeadlineAsset) > 0; }, 10));
        ASSERT_TRUE(runUntil([&] { return app->count("impression") > 0 && app->count("click") > 0; }, 10));
      }
      // The waits above stop at the first impression and click. Draining the loop lets any
      // duplicate arrive, so the exact counts below mean something.
      runUntilIdle();
      // The network hears of the impression only when the SDK counted it.
      EXPECT_EQ(fake->calls()->count("didRecordImpression"), networkCounts ? 0u : 1u);
      EXPECT_EQ(app->count("impression"), 1u);
      EXPECT_EQ(app->count("click"), 1u);
      adView->removeFromSuperview();
      runUntilIdle();
    }
  }
}

// A legacy banner adapter's later view replaces the shown one inside the same SDK ad (the same
// view again only posts the refresh); a custom event's later view is ignored.
TEST_F(LegacyMediationRenderersTest, ALaterBannerViewIsAnInnerRefreshForAdaptersAndIgnoredForCustomEvents) {
  for (bool customEvent : {false, true}) {
    SCOPED_TRACE(customEvent ? "custom event" : "legacy adapter");
    FakeLegacyScript script;
    script.reports = 2;
    script.callbackQueue = offMain_;
    auto fake = tvx::testing::registerFakeLegacyAdapter(customEvent ? tvx::testing::kFakeCustomEventBanner
                                                                    : tvx::testing::kFakeLegacyAdapter,
                                                        customEvent ? Kind::CustomEventBanner : Kind::Adapter, script);
    auto rendered = render(mediatedConfiguration(customEvent ? "CustomEventRendererBanner" : "ThirdPartyRendererBanner",
                                                 fake->className(), customEvent));
    ASSERT_TRUE(runUntil([&] { return rendered->done; }));
    // The render is done after the first view. The second is still on its way from the network's
    // queue and has to be handled before the views are inspected.
    runUntilIdle();
    ASSERT_EQ(rendered->ads.size(), 1u);
    auto ad = std::dynamic_pointer_cast<TVXBannerAd>(rendered->ads[0]);
    ASSERT_TRUE(ad);
    // The fake keeps its views in the order it delivered them: index 0 was shown first and index 1
    // is the later one.
    auto views = customEvent ? fake->lastBanner()->views : fake->lastAdapter()->views;
    ASSERT_EQ(views.size(), 2u);
    if (customEvent) {
      // The first view stays where it was shown; the second is never placed.
      EXPECT_TRUE(std::dynamic_pointer_cast<TVXSizedAdView>(views[0]->superview()));
      EXPECT_FALSE(views[1]->superview());
      // What follows is about refreshing the shown view, which only legacy adapters do.
      continue;
    }
    // The later view now sits in the sized view and the first has no parent left, so it was
    // replaced, not stacked on top.
    auto sized = std::dynamic_pointer_cast<TVXSizedAdView>(views[1]->superview());
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->view(), views[1]);
    EXPECT_FALSE(views[0]->superview());

    tvx::testing::NotificationLog log(ad);
    auto adapter = fake->lastAdapter();
    auto again = views[1];
    // Reports the view that is already showing. The notification must still be posted, while the
    // sized view goes on holding the same view.
    adapter->report([again](auto& c, auto* a) { c.adapterDidReceiveAdView(a, again); });
    ASSERT_TRUE(runUntil([&] { return countOf(log.names(), TVXNotificationMediationBannerDidRefresh) == 1; }));
    EXPECT_EQ(sized->view(), views[1]);
  }
}

// A legacy adapter that takes size changes hears of its container's; the shown view follows.
TEST_F(LegacyMediationRenderersTest, ALegacyBannerAdapterThatAsksHearsOfContainerSizeChanges) {
  // The pass with false is the control: the same resize happens, but an adapter that did not ask
  // for size changes must hear nothing.
  for (bool takes : {false, true}) {
    SCOPED_TRACE(takes);
    FakeLegacyScript script;
    script.takesSizeChanges = takes;
    auto fake = tvx::testing::registerFakeLegacyAdapter(tvx::testing::kFakeLegacyAdapter, Kind::Adapter, script);
    auto rendered = render(mediatedConfiguration("ThirdPartyRendererBanner", fake->className(), false));
    ASSERT_TRUE(runUntil([&] { return rendered->done; }));
    auto ad = std::dynamic_pointer_cast<TVXBannerAd>(rendered->ads.at(0));
    ASSERT_TRUE(ad);
    // The change is noticed on layout, so the frame is set and layout forced at once. 300 by 250
    // is the medium rectangle, which the adapter is expected to receive below.
    ad->adView()->setFrame(tvx::Rect(0, 0, 300, 250));
    ad->adView()->layoutIfNeeded();
    runUntilIdle();
    auto adapter = fake->lastAdapter();
    if (!takes) {
      EXPECT_TRUE(adapter->sizes.empty());
      continue;
    }
    // Exactly one size: the banner's original 320x50 is not reported as a change.
    ASSERT_EQ(adapter->sizes.size(), 1u);
    EXPECT_TRUE(TVXAdSizeEqualToSize(adapter->sizes[0], TVXAdSizeMediumRectangle));
  }
}

// Interstitials through both protocols: loaded once although the network reports twice from its
// own queue, presented through the network, its screens, impression and clicks told to the app.
TEST_F(LegacyMediationRenderersTest, AnInterstitialIsServedThroughEachProtocolAndRelaysItsEventsInOrder) {
  for (bool customEvent : {false, true}) {
    SCOPED_TRACE(customEvent ? "custom event" : "legacy adapter");
    FakeLegacyScript script;
    script.reports = 2;
    script.callbackQueue = offMain_;
    auto fake = tvx::testing::registerFakeLegacyAdapter(customEvent ? tvx::testing::kFakeCustomEventInterstitial
                                                                    : tvx::testing::kFakeLegacyAdapter,
                                                        customEvent ? Kind::CustomEventInterstitial : Kind::Adapter, script);
    serve(mediatedConfiguration(customEvent ? "CustomEventRendererInterstitial" : "ThirdPartyRendererInterstitial",
                                fake->className(), customEvent));
    std::shared_ptr<TVXInterstitialAd> loaded;
    tvx::ErrorRef loadError;
    // Counts completions instead of just noting one, because the network reports its ad twice and
    // a second completion would otherwise go unnoticed.
    int loads = 0;
    TVXInterstitialAd::loadWithAdUnitID("/123/interstitial", nullptr,
                                        [&](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error) {
                                          ++loads;
                                          loaded = ad;
                                          loadError = error;
                                        });
    ASSERT_TRUE(runUntil([&] { return loads > 0; }, 30));
    // Lets the network's second report arrive before the number of completions is checked.
    runUntilIdle();
    ASSERT_TRUE(loaded) << (loadError ? loadError->localizedDescription() : "");
    EXPECT_EQ(loads, 1);
    auto recorder = std::make_shared<tvx::testing::RecordingContentDelegate>();
    loaded->setFullScreenContentDelegate(recorder);
    loaded->presentFromRootViewController(keyWindow_.root);
    // Presenting goes through the network, so the events below are reported only after the fake
    // has been asked to present.
    ASSERT_TRUE(runUntil([&] { return fake->calls()->count("present") == 1; }));
    auto event = fake->lastInterstitial();
    auto adapter = fake->lastAdapter();
    EXPECT_EQ(customEvent ? event->presentedFrom : adapter->presentedFrom, keyWindow_.root);
    // Each event from the network's queue, then the app's callbacks it gives.
    auto expectNext = [&](const std::function<void()>& report, std::vector<std::string> calls) {
      // One report may give several callbacks. The wait ends once enough have come, the loop is
      // drained, and the new part of the list is compared as a whole: with 2 events before, it
      // starts at index 2. An extra or misplaced callback therefore fails too.
      const size_t before = recorder->events.size();
      report();
      ASSERT_TRUE(runUntil([&] { return recorder->events.size() >= before + calls.size(); }, 10)) << calls.back();
      runUntilIdle();
      EXPECT_EQ(std::vector<std::string>(recorder->events.begin() + before, recorder->events.end()), calls);
    };
    // The network reports no impression of its own here: its will-present alone gives the app both
    // callbacks, in this order.
    expectNext([&] {
      if (customEvent) event->report([](auto& d, auto* e) { d.customEventInterstitialWillPresent(e); });
      else adapter->report([](auto& c, auto* a) { c.adapterWillPresentInterstitial(a); });
    }, {"willPresent", "impression"});
    // Repeated clicks are each passed on to the app, one callback per report.
    for (int i = 0; i < 2; ++i) {
      expectNext([&] {
        if (customEvent) event->report([](auto& d, auto* e) { d.customEventInterstitialWasClicked(e); });
        else adapter->report([](auto& c, auto* a) { c.adapterDidGetAdClick(a); });
      }, {"click"});
    }
    expectNext([&] {
      if (customEvent) event->report([](auto& d, auto* e) { d.customEventInterstitialWillDismiss(e); });
      else adapter->report([](auto& c, auto* a) { c.adapterWillDismissInterstitial(a); });
    }, {"willDismiss"});
    expectNext([&] {
      if (customEvent) event->report([](auto& d, auto* e) { d.customEventInterstitialDidDismiss(e); });
      else adapter->report([](auto& c, auto* a) { c.adapterDidDismissInterstitial(a); });
    }, {"didDismiss"});
  }
}

// A custom event gets the configuration's parameter and label (nil without one), and each render
// prints the deprecation notice once with the custom event's class name.
TEST_F(LegacyMediationRenderersTest, ACustomEventGetsItsServerParametersAndEachRenderPrintsTheNoticeOnce) {
  struct Case {
    const char* key;
    Kind kind;
    // The fake's record of the request. After the slash, nil stands for the missing label. The
    // native call ends with no ad types, since render() makes its request without an ad loader;
    // the served native ad above gets 6 in that place.
    std::string call;
    // The middle of the notice, from the interface's name to its replacement, which the text built
    // below completes.
    std::string protocol;
  };
  const std::vector<Case> cases = {
      {"CustomEventRendererBanner", Kind::CustomEventBanner, "requestBannerAd:320x50:server-parameter/nil",
       "TVXCustomEventBanner protocol. Use TVXMediationBannerAd"},
      {"CustomEventRendererInterstitial", Kind::CustomEventInterstitial, "requestInterstitialAd:server-parameter/nil",
       "TVXCustomEventInterstitial protocol. Use TVXMediationInterstitialAd"},
      {"CustomEventRendererNative", Kind::CustomEventNative, "requestNativeAd:server-parameter:",
       "TVXCustomEventNativeAd protocol. Use TVXMediationNativeAd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto fake = tvx::testing::registerFakeLegacyAdapter("TVXFakeNoticeEvent", c.kind);
    // These are copies: the label is removed from the inner dictionary, which must then be put
    // back into the outer one for the change to reach the render.
    auto configuration = mediatedConfiguration(c.key, fake->className(), true).dictionaryValue();
    auto data = configuration["data"].dictionaryValue();
    data.erase("label");
    configuration["data"] = Value(data);
    // Capture starts before the render, because the notice is printed while the custom event is
    // being made, and the output is read before capture stops.
    tvx::startConsoleCapture();
    auto rendered = render(Value(configuration));
    ASSERT_TRUE(runUntil([&] { return rendered->done; }));
    const std::string console = tvx::consoleCapturedOutput();
    tvx::stopConsoleCapture();
    EXPECT_THAT(fake->calls()->calls(), ElementsAre(c.call));
    const std::string notice = "<Tavrix> " + fake->className() + " is utilizing the deprecated " + c.protocol +
                               " and TVXMediationAdapter instead.";
    size_t found = 0;
    // Counts each occurrence by searching again one character after the last hit, so a notice
    // printed twice gives 2 and fails.
    for (size_t at = console.find(notice); at != std::string::npos; at = console.find(notice, at + 1)) ++found;
    EXPECT_EQ(found, 1u);
    ASSERT_TRUE(rendered->metadata);
    EXPECT_EQ(rendered->metadata->adNetworkClassName(), std::optional<std::string>("TVXMAdapterCustomEvents"));
  }
}

// What each renderer completes with when its network misbehaves or is missing.
TEST_F(LegacyMediationRenderersTest, MisbehavingNetworksFailTheRenderOnce) {
  const std::string internal = TVXErrorDomainInternal;
  const std::string kForeign = "Mediated native ad does not conform to any expected protocol.";
  struct Case {
    const char* key;
    Kind kind;
    Script result;
    std::string domain;
    long code;
    std::string description;  // empty: not checked
  };
  // Three outcomes repeat across the formats. An error from the network passes through unchanged,
  // with its own domain and code 7. A failure without an error, or a throw, becomes internal error
  // 1 "Mediation error.". A success that carries no ad, or a native ad of an unknown kind, becomes
  // internal error 1 with a text that names the problem.
  const std::vector<Case> cases = {
      {"ThirdPartyRendererBanner", Kind::Adapter, Script::Fail, tvx::testing::kFakeLegacyErrorDomain, 7, ""},
      {"ThirdPartyRendererBanner", Kind::Adapter, Script::FailWithoutError, internal, 1, "Mediation error."},
      {"ThirdPartyRendererBanner", Kind::Adapter, Script::NoAd, internal, 1, "Invalid mediation view."},
      {"ThirdPartyRendererBanner", Kind::Adapter, Script::Throw, internal, 1, "Mediation error."},
      {"ThirdPartyRendererInterstitial", Kind::Adapter, Script::FailWithoutError, internal, 1, "Mediation error."},
      {"ThirdPartyRendererInterstitial", Kind::Adapter, Script::Throw, internal, 1, "Mediation error."},
      {"CustomEventRendererBanner", Kind::CustomEventBanner, Script::Fail, tvx::testing::kFakeLegacyErrorDomain, 7, ""},
      {"CustomEventRendererBanner", Kind::CustomEventBanner, Script::NoAd, internal, 1, "Invalid mediation view."},
      {"CustomEventRendererBanner", Kind::CustomEventBanner, Script::Throw, internal, 1, "Mediation error."},
      {"CustomEventRendererInterstitial", Kind::CustomEventInterstitial, Script::FailWithoutError, internal, 1,
       "Mediation error."},
      {"CustomEventRendererInterstitial", Kind::CustomEventInterstitial, Script::Throw, internal, 1, "Mediation error."},
      {"ThirdPartyRendererNative", Kind::Adapter, Script::FailWithoutError, internal, 1, "Mediation error."},
      {"ThirdPartyRendererNative", Kind::Adapter, Script::NoAd, internal, 1, "Invalid mediated native ad."},
      {"ThirdPartyRendererNative", Kind::Adapter, Script::Throw, internal, 1, "Mediation error."},
      {"ThirdPartyRendererNative", Kind::Adapter, Script::ForeignAd, internal, 1, kForeign},
      {"CustomEventRendererNative", Kind::CustomEventNative, Script::Fail, tvx::testing::kFakeLegacyErrorDomain, 7, ""},
      {"CustomEventRendererNative", Kind::CustomEventNative, Script::NoAd, internal, 1, "Invalid mediated native ad."},
      {"CustomEventRendererNative", Kind::CustomEventNative, Script::Throw, internal, 1, "Mediation error."},
      {"CustomEventRendererNative", Kind::CustomEventNative, Script::ForeignAd, internal, 1, kForeign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " result " + std::to_string(static_cast<int>(c.result)));
    FakeLegacyScript script;
    script.result = c.result;
    script.callbackQueue = offMain_;
    auto fake = tvx::testing::registerFakeLegacyAdapter("TVXFakeMisbehaving", c.kind, script);
    // The kind also decides the shape of the configuration: everything but a legacy adapter is
    // looked up as a custom event.
    auto rendered = render(mediatedConfiguration(c.key, fake->className(), c.kind != Kind::Adapter));
    ASSERT_TRUE(runUntil([&] { return rendered->done; }));
    EXPECT_TRUE(rendered->ads.empty());
    ASSERT_EQ(rendered->errors.size(), 1u);
    EXPECT_EQ(rendered->errors[0]->domain(), c.domain);
    EXPECT_EQ(rendered->errors[0]->code(), c.code);
    if (!c.description.empty()) {
      EXPECT_EQ(rendered->errors[0]->localizedDescription(), c.description);
    }
  }
  // A class that is not registered, or does not speak the renderer's interface (a legacy adapter
  // without the native load, a custom event of another format): request error 8.
  auto banner = tvx::testing::registerFakeLegacyAdapter("TVXFakeBannerOnly", Kind::CustomEventBanner);
  // This adapter is registered and can be found, but does not answer the native load, so only the
  // native renderer has reason to refuse it.
  FakeLegacyScript noNative;
  noNative.answersNative = false;
  auto adapter = tvx::testing::registerFakeLegacyAdapter("TVXFakeNoNative", Kind::Adapter, noNative);
  // For the two custom-event rows the class exists but speaks the banner interface. The lookup by
  // interface name refuses it, and the renderer passes that error to failLoad without making the
  // event.
  for (const Value& configuration : {mediatedConfiguration("ThirdPartyRendererBanner", "TVXNoSuchAdapter", false),
                                     mediatedConfiguration("ThirdPartyRendererNative", adapter->className(), false),
                                     mediatedConfiguration("CustomEventRendererInterstitial", banner->className(), true),
                                     mediatedConfiguration("CustomEventRendererNative", banner->className(), true)}) {
    auto rendered = render(configuration);
    ASSERT_TRUE(runUntil([&] { return rendered->done; }));
    ASSERT_EQ(rendered->errors.size(), 1u);
    EXPECT_EQ(rendered->errors[0]->code(), 8);
  }
}

// A legacy interstitial failure after its ad loaded invalidates that ad and completes nothing more.
TEST_F(LegacyMediationRenderersTest, AFailureAfterTheInterstitialLoadedInvalidatesIt) {
  auto fake = tvx::testing::registerFakeLegacyAdapter(tvx::testing::kFakeLegacyAdapter, Kind::Adapter);
  auto rendered = render(mediatedConfiguration("ThirdPartyRendererInterstitial", fake->className(), false));
  ASSERT_TRUE(runUntil([&] { return rendered->done; }));
  ASSERT_EQ(rendered->ads.size(), 1u);
  // Attached after the load, so the single notification expected below can only come from the late
  // failure.
  tvx::testing::NotificationLog log(rendered->ads[0]);
  // The adapter fails without an error; the loaded ad must be invalidated all the same.
  fake->lastAdapter()->report([](auto& c, auto* a) { c.adapterDidFailAd(a, nullptr); });
  ASSERT_TRUE(runUntil([&] { return !log.names().empty(); }));
  EXPECT_THAT(log.names(), ElementsAre(TVXNotificationAdInvalidated));
}

// An adapter that throws from its present has shown nothing: the app hears of a present failure
// and the process goes on.
TEST_F(LegacyMediationRenderersTest, AnInterstitialAdapterThatThrowsFromPresentReportsAPresentFailure) {
  // Two kinds of throw take separate passes, because a handler that names one exception type does
  // not catch the others.
  for (auto thrown : {FakeLegacyScript::PresentThrow::Exception, FakeLegacyScript::PresentThrow::Other}) {
    SCOPED_TRACE(static_cast<int>(thrown));
    FakeLegacyScript script;
    script.presentThrow = thrown;
    auto fake = tvx::testing::registerFakeLegacyAdapter(tvx::testing::kFakeLegacyAdapter, Kind::Adapter, script);
    serve(mediatedConfiguration("ThirdPartyRendererInterstitial", fake->className(), false));
    std::shared_ptr<TVXInterstitialAd> loaded;
    // Kept apart from loaded, which is also null when the load fails: the wait ends on any answer,
    // and the next assertion tells success from failure.
    bool answered = false;
    TVXInterstitialAd::loadWithAdUnitID("/123/interstitial", nullptr,
                                        [&](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef&) {
                                          answered = true;
                                          loaded = ad;
                                        });
    ASSERT_TRUE(runUntil([&] { return answered; }, 30));
    ASSERT_TRUE(loaded);
    auto recorder = std::make_shared<tvx::testing::RecordingContentDelegate>();
    loaded->setFullScreenContentDelegate(recorder);
    loaded->presentFromRootViewController(keyWindow_.root);
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }, 10));
    runUntilIdle();
    // Shows that the failure came from the adapter's own present and not from an earlier refusal
    // by the SDK, and that the present was not tried again.
    EXPECT_EQ(fake->calls()->count("present"), 1u);
    // Presentation error 22: the adapter failed to present.
    EXPECT_THAT(recorder->events, ElementsAre("fail 22"));
  }
}

// The metadata names the network also when the adapter answers within the render call (the
// render's main-queue step runs at once on the main thread).
TEST_F(LegacyMediationRenderersTest, TheMetadataNamesTheNetworkWhenTheAdapterAnswersWithinTheRender) {
  auto fake = tvx::testing::registerFakeLegacyAdapter(tvx::testing::kFakeLegacyAdapter, Kind::Adapter);
  for (const char* key : {"ThirdPartyRendererBanner", "ThirdPartyRendererInterstitial", "ThirdPartyRendererNative"}) {
    SCOPED_TRACE(key);
    auto rendered = render(mediatedConfiguration(key, fake->className(), false));
    // There is deliberately no wait: done must already be true when render() returns, or the test
    // would not cover an answer given within the call. Custom events are left out because their
    // renderer always queues its start for a later main-queue turn.
    ASSERT_TRUE(rendered->done);
    EXPECT_EQ(rendered->ads.size(), 1u);
    ASSERT_TRUE(rendered->metadata);
    EXPECT_EQ(rendered->metadata->adNetworkClassName(), std::optional<std::string>(fake->className()));
  }
}

// Whatever thread the network answers on, the ad is built and the render completes on the main
// queue.
TEST_F(LegacyMediationRenderersTest, EveryRendererBuildsItsAdOnTheMainQueueWhateverThreadTheNetworkAnswersOn) {
  const std::vector<std::pair<const char*, Kind>> cases = {
      {"ThirdPartyRendererBanner", Kind::Adapter},
      {"ThirdPartyRendererInterstitial", Kind::Adapter},
      {"ThirdPartyRendererNative", Kind::Adapter},
      {"CustomEventRendererBanner", Kind::CustomEventBanner},
      {"CustomEventRendererInterstitial", Kind::CustomEventInterstitial},
      {"CustomEventRendererNative", Kind::CustomEventNative},
  };
  for (const auto& [key, kind] : cases) {
    SCOPED_TRACE(key);
    FakeLegacyScript script;
    // Each network answers from this queue, so a renderer that completed directly from the
    // callback would record onMainThread as false.
    script.callbackQueue = offMain_;
    auto fake = tvx::testing::registerFakeLegacyAdapter("TVXFakeOffMain", kind, script);
    auto rendered = render(mediatedConfiguration(key, fake->className(), kind != Kind::Adapter));
    ASSERT_TRUE(runUntil([&] { return rendered->done; }));
    EXPECT_EQ(rendered->ads.size(), 1u);
    // Recorded inside the completion itself, so it tells the thread the completion ran on and not
    // the one the test runs on.
    EXPECT_TRUE(rendered->onMainThread);
  }
}

// The connector's answers about the request, and the callbacks meant for other formats.
TEST_F(LegacyMediationRenderersTest, TheConnectorAnswersForTheRequestAndAbsorbsOtherFormatsCallbacks) {
  auto fake = tvx::testing::registerFakeLegacyAdapter(tvx::testing::kFakeLegacyAdapter, Kind::Adapter);
  Value configuration = mediatedConfiguration("ThirdPartyRendererInterstitial", fake->className(), false);
  auto dictionary = configuration.dictionaryValue();
  // Set on the served configuration, not on the app, and read back through the connector's
  // testMode.
  dictionary["test_mode_enabled"] = true;
  configuration = Value(dictionary);
  TVXMobileAds::sharedInstance()->setApplicationVolume(1);
  auto rendered = render(configuration);
  ASSERT_TRUE(runUntil([&] { return rendered->done; }));
  auto connector = fake->lastAdapter()->connector();
  ASSERT_TRUE(connector);
  EXPECT_TRUE(connector->testMode());
  EXPECT_EQ(connector->credentials().count("pubid"), 1u);
  // Only the range is checked: the volume the connector reports need not equal the 1 set by the
  // app.
  EXPECT_LE(connector->adVolume(), 1.0f);
  EXPECT_GE(connector->adVolume(), 0.0f);

  // "max_ad_content_rating" from the server overrides the app's rating; the empty default does not.
  TVXMobileAds::sharedInstance()->requestConfiguration()->setMaxAdContentRating(std::string("G"));
  EXPECT_EQ(connector->maxAdContentRating(), std::optional<std::string>("G"));
  // The same connector is asked again after the setting changes and answers T instead of G, so the
  // rating is worked out at each call and not fixed when the render starts.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"max_ad_content_rating", "T"}});
  EXPECT_EQ(connector->maxAdContentRating(), std::optional<std::string>("T"));

  // A data string gives no credentials.
  dictionary["data"] = "not a dictionary";
  auto stringData = render(Value(dictionary));
  ASSERT_TRUE(runUntil([&] { return stringData->done; }));
  auto second = fake->lastAdapter()->connector();
  EXPECT_TRUE(second->credentials().empty());
  EXPECT_EQ(second->publisherId(), std::nullopt);

  // Callbacks of another format reach the interstitial renderer as error events only; the
  // deprecated interstitial callback is logged and acts as the current one (a second result,
  // dropped).
  tvx::testing::EventRecorder events;
  // Watches the ad of the first render, whose connector receives the callbacks below. None of them
  // may change an ad that has already loaded.
  tvx::testing::NotificationLog log(rendered->ads.at(0));
  auto* adapter = fake->lastAdapter().get();
  // A banner callback, a native callback and the deprecated interstitial one, each giving one of
  // the three messages expected below.
  connector->adapterWillPresentFullScreenModal(adapter);
  connector->adapterDidReceiveMediatedUnifiedNativeAd(adapter, nullptr);
  connector->adapterDidReceiveInterstitialObject(adapter, nullptr);
  // Callbacks are handled on the main queue and the error events are recorded after that, so both
  // have to settle before the messages are read.
  runUntilIdle();
  events.settle();
  EXPECT_TRUE(log.names().empty());
  const std::string name = adapter->description();
  // Exactly three messages, in any order. The first two name the adapter by its description, the
  // deprecation message by its class name.
  EXPECT_THAT(events.errorMessages(),
              UnorderedElementsAre("Adapter calling banner callback. Adapter: " + name + ", Renderer: TVXMediationInterstitialAdRenderer.",
                          "Adapter calling native callback. Adapter: " + name + ", Renderer: TVXMediationInterstitialAdRenderer.",
                          "Mediation adapter " + fake->className() +
                              " is using deprecated API -[TVXMediatedAdRenderer adapter:didReceiveInterstitial:]"));
}

}  // namespace
