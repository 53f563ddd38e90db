// The out-of-context tester against the local ad server: each format loaded through the public
// ad classes with the inspector's request origin and shown, its refusals, the test screen and the
// native layout, and the inspector page driving it through its test messages.
#include "diagnostics/TVXOutOfContextTester.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TavrixMobileAds/TVXAppOpenAd.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXMediaContent.h"
#include "TavrixMobileAds/TVXRewardedAd.h"
#include "TavrixMobileAds/TVXRewardedInterstitialAd.h"
#include "core/TVXApplication.h"
#include "core/TVXServerRequestTest.h"
#include "diagnostics/TVXOutOfContextAdViewController.h"
#include "diagnostics/TVXOutOfContextNativeAdView.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXJSON.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/KeyWindow.h"
#include "testing/adserver/NativeAdUnit.h"
#include "web/TVXCloseButton.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDActionMonitor.h"
#include "web/TVXOpenActionMonitor.h"
#include "web/TVXVideoActionMonitor.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;

// SetUp routes this host to the local ad server, so whatever a creative loads relative to its base
// URL is answered there.
constexpr char kCreativeHost[] = "creatives.tavrix.example";

std::string creativeBase() { return std::string("https://") + kCreativeHost + "/creatives/"; }

// The one size fills both the ad sizes and the container sizes, so a test that asks for 300 x 250
// has to pass the matching size here as well.
Value bannerConfiguration(TVXAdSize size) {
  return Value(tvx::Dictionary{{"renderers", Value::array({"FirstPartyRendererBanner"})},
                               {"render_timeout_ms", 10000},
                               {"impression_type", 1},
                               {"ad", tvx::Dictionary{{"ad_html", "<div style='height:50px'>Test banner</div>"}, {"ad_base_url", creativeBase()}}},
                               {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(size)})},
                               {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(size)})}});
}

// Once shown, the creative closes itself.
Value fullScreenConfiguration(const std::string& adType) {
  // The `shown` flag lets only the first 'onshow' message act, so a repeated message posts no
  // second close. The close goes out 10 ms later, which ends the presentation without a tap from
  // the test.
  const char* html = R"(<!DOCTYPE html><html><body>Test ad<script>
var shown = false;
function ZEPH_ReceiveMessage(name) {
  if (name !== 'onshow' || shown) return;
  shown = true;
  setTimeout(function () { window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/close'); }, 10);
}
</script></body></html>)";
  tvx::Dictionary configuration{{"renderers", Value::array({"FirstPartyRendererInterstitial"})},
                                {"render_timeout_ms", 10000},
                                {"ad_type", adType},
                                {"impression_type", 1},
                                {"ad", tvx::Dictionary{{"ad_html", html}, {"ad_base_url", creativeBase()}}}};
  // rfind with position 0 matches only at the start of the string, so "rewarded" and
  // "rewarded_interstitial" both get the reward of 1 coin, while "interstitial" and "app_open_ad"
  // get none.
  if (adType.rfind("rewarded", 0) == 0) {
    configuration["rewards"] = Value::array({Value(tvx::Dictionary{{"rb_type", "coins"}, {"rb_amount", 1}})});
  }
  return Value(configuration);
}

// The local native ad with some of its assets changed.
std::string nativeConfigurations(const tvx::adserver::LocalAdServer& server, const nlohmann::json& changes) {
  // The server's JSON is a list of configurations, and the changes apply to its first element
  // only.
  auto configurations = nlohmann::json::parse(tvx::adserver::nativeAdConfigurationsJSON(server));
  for (const auto& [key, value] : changes.items()) {
    // A null removes the asset altogether instead of sending a JSON null: {"images", nullptr}
    // serves an ad without the images key, while {"body", ""} serves an ad whose body is present
    // but empty.
    if (value.is_null()) {
      configurations[0].erase(key);
    } else {
      configurations[0][key] = value;
    }
  }
  return configurations.dump();
}

template <class T>
bool isA(const tvx::ObjectRef& ad) {
  // The cast of a nil ad is null too, so a failed load counts as no class at all.
  return std::dynamic_pointer_cast<T>(ad) != nullptr;
}

// Records what a completion delivered and how often it ran. The handler captures this object's
// address, so a TestLoad has to stay in place and outlive the load it was passed to.
struct TestLoad {
  int calls = 0;
  tvx::ObjectRef ad;
  tvx::ErrorRef error;
  TVXOutOfContextTester::CompletionHandler handler() {
    return [this](const tvx::ObjectRef& a, const tvx::ErrorRef& e) {
      ++calls;
      ad = a;
      error = e;
    };
  }
};

// Gives each test a fresh tester wired to the local ad server. A test queues a response with
// serve, starts a load, which consumes it, and then examines the ad kept in its TestLoad.
class OutOfContextTesterTest : public tvx::testing::ServerRequestTest {
 public:
  using ServerRequestTest::server;
  void SetUp() override {
    // The base fixture goes first because the steps below serve content from its server and route
    // hosts to it. The tester comes last, when the factories, singletons and routes are in place.
    ServerRequestTest::SetUp();
    TVXInstallRefreshMonitorFactory();
    TVXInstallOpenMonitorFactories();
    TVXInstallMRAIDActionMonitorFactory();
    TVXInstallVideoActionMonitorFactory();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    tvx::testing::serveCreatives(server());
    tvx::adserver::serveNativeAdImages(server());
    routeHostToServer(kCreativeHost);
    routeHostToServer(tvx::kSettingsAdServerHost);
    tester = TVXOutOfContextTester::create();
  }
  void TearDown() override {
    // The fixture's hold on the tester is dropped while the base fixture is still up, so nothing
    // the tester releases outlives the server and session set up there.
    tester.reset();
    ServerRequestTest::TearDown();
  }

  // Queues one response for one ad request, so it has to be called before each load that is
  // expected to reach the server. A refused load needs none.
  void serve(const std::string& configurationsJSON) {
    endpoint().enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", configurationsJSON)));
  }
  // Wraps the single configuration in a JSON array, since the server is given a list. A value that
  // cannot be written becomes "[{}]".
  void serve(const Value& configuration) { serve("[" + tvx::writeJSON(configuration).value_or("{}") + "]"); }
  // Runs one load to its end. After the first completion the queue is drained, so that a second,
  // unwanted completion would raise the count to 2 and fail the check. A failed ASSERT here leaves
  // only this helper, which is why callers still check the loaded ad themselves.
  void load(const std::string& adUnitID, const std::string& adType, TestLoad& loaded,
            const std::optional<tvx::Dictionary>& configuration = std::nullopt) {
    tester->loadOutOfContextAdWithAdUnitIDAdTypeConfigurationDictionaryCompletionHandler(adUnitID, adType, configuration,
                                                                                        loaded.handler());
    ASSERT_TRUE(runUntil([&] { return loaded.calls > 0; }, 30));
    runUntilIdle();
    EXPECT_EQ(loaded.calls, 1);
  }
  // Returns an empty string for a nil ad, a missing response info or a missing ID. Callers assert
  // that it is not empty before using it, because the tester answers false for an empty ID and the
  // "not yet shown" check would then prove nothing.
  static std::string serverRequestID(const tvx::ObjectRef& ad) {
    TVXResponseInfoRef info;
    if (auto banner = std::dynamic_pointer_cast<TVXBannerView>(ad)) info = banner->responseInfo();
    if (auto native = std::dynamic_pointer_cast<TVXNativeAd>(ad)) info = native->responseInfo();
    if (auto fullScreen = std::dynamic_pointer_cast<tvx::FullScreenFormat>(ad)) info = fullScreen->responseInfo();
    return info && info->serverRequestID() ? *info->serverRequestID() : "";
  }

  std::shared_ptr<TVXOutOfContextTester> tester;
};

// Takes six formats through the same steps: load, check the stored ad and the request, show, then
// dismiss. The cases share one key window, so each has to leave its root controller with nothing
// presented before the next one starts.
TEST_F(OutOfContextTesterTest, EachFormatLoadsWithTheInspectorsOriginAndIsShownFromTheTopController) {
  auto keyWindow = tvx::testing::makeKeyWindow();
  struct Case {
    const char* adType;
    std::function<void(OutOfContextTesterTest&)> serveAd;
    bool (*isOfClass)(const tvx::ObjectRef&);
    bool onTestScreen;
  };
  // The lambda keeps only the pointer, which stays valid because the arguments are string
  // literals.
  auto fullScreen = [](const char* adType) {
    return [adType](OutOfContextTesterTest& t) { t.serve(fullScreenConfiguration(adType)); };
  };
  const Case cases[] = {
      {"banner", [](OutOfContextTesterTest& t) { t.serve(bannerConfiguration(TVXAdSizeBanner)); }, &isA<TVXBannerView>, true},
      {"native", [](OutOfContextTesterTest& t) { t.serve(tvx::adserver::nativeAdConfigurationsJSON(t.server())); },
       &isA<TVXNativeAd>, true},
      {"interstitial", fullScreen("interstitial"), &isA<TVXInterstitialAd>, false},
      {"rewarded", fullScreen("rewarded"), &isA<TVXRewardedAd>, false},
      {"rewarded_interstitial", fullScreen("rewarded_interstitial"), &isA<TVXRewardedInterstitialAd>, false},
      {"app_open_ad", fullScreen("app_open_ad"), &isA<TVXAppOpenAd>, false},
  };
  // The endpoint's request list grows over the whole test, so this running count proves that each
  // load sent exactly one request and that back() is the request of the current case.
  size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adType);
    const std::string adUnitID = std::string("/1/") + c.adType;
    c.serveAd(*this);
    TestLoad loaded;
    load(adUnitID, c.adType, loaded);
    ASSERT_TRUE(loaded.ad) << (loaded.error ? loaded.error->localizedDescription() : "");
    EXPECT_FALSE(loaded.error);
    EXPECT_TRUE(c.isOfClass(loaded.ad));
    EXPECT_EQ(tester->outOfContextAdForAdUnitID(adUnitID), loaded.ad);
    EXPECT_FALSE(tester->isLoadingAdUnitID(adUnitID));
    auto adRequests = endpoint().requests();
    ASSERT_EQ(adRequests.size(), ++requests);
    // The target and the body are searched together, so the check holds wherever the request
    // carries its parameters.
    EXPECT_NE((adRequests.back().http.target + adRequests.back().http.body).find("inspector_ooct"), std::string::npos);

    const std::string id = serverRequestID(loaded.ad);
    ASSERT_FALSE(id.empty());
    // Checked on both sides of the show call with no queue run in between: the response is
    // recorded as shown within the call itself, before the presentation has been waited for.
    EXPECT_FALSE(tester->didShowOutOfContextAdWithServerRequestID(id));
    tester->showOutOfContextAdWithAdUnitID(adUnitID);
    EXPECT_TRUE(tester->didShowOutOfContextAdWithServerRequestID(id));
    auto screen = tester->outOfContextAdViewController();
    if (c.onTestScreen) {
      ASSERT_TRUE(runUntil([&] { return keyWindow.root->presentedViewController() == screen; }));
      if (auto banner = std::dynamic_pointer_cast<TVXBannerView>(loaded.ad)) {
        EXPECT_EQ(banner->superview(), screen->view());
        // The banner's root controller has to be the test screen, which is on top while the banner
        // is visible, and not the window's root controller beneath it.
        EXPECT_EQ(banner->rootViewController(), screen);
      } else {
        ASSERT_TRUE(screen->nativeAdView());
        EXPECT_EQ(screen->nativeAdView()->nativeAd(), loaded.ad);
        EXPECT_EQ(screen->nativeAdView()->headlineTextLabel()->text(), tvx::adserver::kNativeAdHeadline);
      }
      // Its close button dismisses the screen, which lets go of what it showed.
      screen->closeButton()->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
      ASSERT_TRUE(runUntil([&] { return keyWindow.root->presentedViewController() == nullptr; }));
      // Dismissal is visible to the test before the queue is necessarily empty, so the remaining
      // work is run before checking that both views are gone.
      runUntilIdle();
      EXPECT_FALSE(screen->bannerView());
      EXPECT_FALSE(screen->nativeAdView());
    } else {
      // The controller is awaited by class, as the full-screen format creates its own. Waiting for
      // it to appear first matters: the next wait, for nothing presented, would otherwise succeed
      // before the ad had even come up.
      ASSERT_TRUE(runUntil([&] {
        return std::dynamic_pointer_cast<TVXFullScreenAdViewController>(keyWindow.root->presentedViewController()) != nullptr;
      }));
      ASSERT_TRUE(runUntil([&] { return keyWindow.root->presentedViewController() == nullptr; }, 30));  // the creative closes
    }
    // The ad stays stored after showing.
    EXPECT_EQ(tester->outOfContextAdForAdUnitID(adUnitID), loaded.ad);
  }
}

// Loads through the configuration dictionary and reads the size back from the banner itself. Each
// served size equals the expected one, so the response fits the banner that asked for it.
TEST_F(OutOfContextTesterTest, ABannerTakesTheConfiguredSizeElse320By50) {
  struct Case {
    std::optional<tvx::Dictionary> configuration;
    TVXAdSize servedSize;
    tvx::Size expected;
  };
  const Case cases[] = {
      {std::nullopt, TVXAdSizeBanner, {320, 50}},
      {tvx::Dictionary{{"width", Value(300.0)}}, TVXAdSizeBanner, {320, 50}},  // a width alone is not a size
      {tvx::Dictionary{{"width", Value(300.0)}, {"height", Value(250.0)}}, TVXAdSizeMediumRectangle, {300, 250}},
  };
  // Gives every case its own ad unit, "/1/banner0" to "/1/banner2", so no case can meet an ad
  // stored by an earlier one.
  int n = 0;
  for (const auto& c : cases) {
    serve(bannerConfiguration(c.servedSize));
    TestLoad loaded;
    load("/1/banner" + std::to_string(n++), "banner", loaded, c.configuration);
    auto banner = std::dynamic_pointer_cast<TVXBannerView>(loaded.ad);
    ASSERT_TRUE(banner) << (loaded.error ? loaded.error->localizedDescription() : "");
    EXPECT_EQ(banner->adSize().size.width, c.expected.width);
    EXPECT_EQ(banner->adSize().size.height, c.expected.height);
  }
}

// Covers the refusals, a result that belongs to no load, and the loss of the earlier ad when a new
// load starts.
TEST_F(OutOfContextTesterTest, ALoadInFlightAnEmptyUnitOrAnUnknownTypeIsRefusedAndAStrayResultIsDropped) {
  // One response is enough for the four calls below, since only the first is to reach the server.
  serve(bannerConfiguration(TVXAdSizeBanner));
  TestLoad first, second, empty, unknown;
  // The four calls follow each other without running the queue, so the first is still in flight
  // when the second arrives. The second asks for another format and is refused all the same,
  // because loads in flight are keyed by ad unit ID alone.
  tester->loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler("/1/unit", "banner", first.handler());
  tester->loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler("/1/unit", "native", second.handler());
  tester->loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler("", "banner", empty.handler());
  tester->loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler("/1/other", "video", unknown.handler());
  // At once, and the first load goes on.
  const std::pair<const TestLoad*, long> refused[] = {{&second, 11}, {&empty, 12}, {&unknown, 12}};
  for (const auto& [loaded, code] : refused) {
    EXPECT_EQ(loaded->calls, 1);
    EXPECT_FALSE(loaded->ad);
    ASSERT_TRUE(loaded->error);
    EXPECT_EQ(loaded->error->domain(), "com.tavrix.morvik");
    EXPECT_EQ(loaded->error->code(), code);
  }
  EXPECT_TRUE(tester->isLoadingAdUnitID("/1/unit"));
  // A refused ad unit must not stay marked as loading, or every later load of it would be refused
  // with 11 as well.
  EXPECT_FALSE(tester->isLoadingAdUnitID("/1/other"));
  ASSERT_TRUE(runUntil([&] { return first.calls > 0; }, 30));
  EXPECT_TRUE(std::dynamic_pointer_cast<TVXBannerView>(first.ad));

  // A load result for an ad unit with no load in flight.
  tvx::testing::EventRecorder events;
  // The banner was never requested through the tester, so calling the delegate method directly
  // gives it a result with no matching load. It has to be reported and dropped, not stored.
  auto stray = TVXBannerView::create(TVXAdSizeBanner);
  stray->setAdUnitID(std::string("/1/stray"));
  tester->bannerViewDidReceiveAd(stray);
  events.settle();
  // The whole list is compared, so exactly one error message is allowed, and the refusals above
  // are not in it because recording began after them.
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Out-of-context tester failed to finish loading ad."});
  EXPECT_FALSE(tester->outOfContextAdForAdUnitID("/1/stray"));

  // A new load forgets the ad loaded before; a failed one leaves nothing to show.
  endpoint().enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", "[]")));
  TestLoad failed;
  tester->loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler("/1/unit", "banner", failed.handler());
  // Read before the queue runs: the earlier banner is already gone when the load starts, not only
  // once it has failed. Otherwise a show during the load would present the old ad.
  EXPECT_FALSE(tester->outOfContextAdForAdUnitID("/1/unit"));
  ASSERT_TRUE(runUntil([&] { return failed.calls > 0; }, 30));
  EXPECT_FALSE(failed.ad);
  EXPECT_TRUE(failed.error);
  EXPECT_FALSE(tester->outOfContextAdForAdUnitID("/1/unit"));
}

// Shows in three situations: an ad unit without an ad, a loaded ad without a window, and the same
// ad once a window exists.
TEST_F(OutOfContextTesterTest, NothingToShowOrNoControllerToShowFromShowsAndRecordsNothing) {
  tester->showOutOfContextAdWithAdUnitID("/1/none");  // before any load
  serve(bannerConfiguration(TVXAdSizeBanner));
  TestLoad loaded;
  load("/1/banner", "banner", loaded);
  const std::string id = serverRequestID(loaded.ad);
  ASSERT_FALSE(id.empty());

  // No window yet: nothing to present from, so the ad is not counted as shown.
  tester->showOutOfContextAdWithAdUnitID("/1/banner");
  runUntilIdle();
  EXPECT_FALSE(tester->didShowOutOfContextAdWithServerRequestID(id));
  // The controller is there although nothing was presented, and it must not have taken the banner,
  // which would otherwise sit in a screen that is not visible.
  EXPECT_FALSE(tester->outOfContextAdViewController()->bannerView());

  auto keyWindow = tvx::testing::makeKeyWindow();
  // No new load is needed: the attempt without a window left the ad stored, so the same response
  // can still be shown and recorded.
  tester->showOutOfContextAdWithAdUnitID("/1/banner");
  EXPECT_TRUE(tester->didShowOutOfContextAdWithServerRequestID(id));
  EXPECT_FALSE(tester->didShowOutOfContextAdWithServerRequestID(""));
  ASSERT_TRUE(runUntil([&] { return keyWindow.root->presentedViewController() == tester->outOfContextAdViewController(); }));
}

// Shows a full native ad and one reduced to its edge cases, then checks the texts, the registered
// asset views and the layout of the screen.
TEST_F(OutOfContextTesterTest, TheNativeViewShowsEachSectionAndKeepsItsMediaWithinBounds) {
  struct Case {
    const char* name;
    nlohmann::json changes;
    std::string body;
    bool hasAspectRatio;
  };
  const Case cases[] = {
      {"full", nlohmann::json::object(), "Fresh beans at your door every week.", true},
      // An empty body shows the placeholder; without images the media has no aspect ratio.
      {"empty", {{"body", ""}, {"images", nullptr}}, "<Empty>", false},
  };
  auto keyWindow = tvx::testing::makeKeyWindow();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(nativeConfigurations(server(), c.changes));
    TestLoad loaded;
    const std::string adUnitID = "/1/native" + std::to_string(n++);
    load(adUnitID, "native", loaded);
    auto ad = std::dynamic_pointer_cast<TVXNativeAd>(loaded.ad);
    ASSERT_TRUE(ad) << (loaded.error ? loaded.error->localizedDescription() : "");
    tester->showOutOfContextAdWithAdUnitID(adUnitID);
    auto screen = tester->outOfContextAdViewController();
    ASSERT_TRUE(runUntil([&] { return keyWindow.root->presentedViewController() == screen; }));
    auto view = screen->nativeAdView();
    ASSERT_TRUE(view);
    // Forces the pending layout, since the frames read below are only meaningful after it.
    screen->view()->layoutIfNeeded();
    EXPECT_EQ(view->bodyTextLabel()->text(), c.body);
    // The asset view registered for the body is the section around the label, not the label
    // itself; the same holds for the headline.
    EXPECT_EQ(view->bodyView(), view->bodyTextLabel()->superview());
    EXPECT_EQ(view->headlineView(), view->headlineTextLabel()->superview());
    EXPECT_EQ(view->mediaView()->mediaContent(), ad->mediaContent());

    // Below the close button, inside the safe area's margins.
    const tvx::Rect frame = view->frame();
    const tvx::Rect close = screen->closeButton()->frame();
    const tvx::Rect safe = screen->view()->safeAreaLayoutGuide()->layoutFrame();
    // The view starts 10 points below the close button and keeps 15 points to each side of the
    // safe area. With a safe area from x = 0 to 390 it would span 15 to 375, 360 points wide.
    EXPECT_DOUBLE_EQ(frame.origin.y, close.origin.y + close.size.height + 10);
    EXPECT_DOUBLE_EQ(frame.origin.x, safe.origin.x + 15);
    EXPECT_DOUBLE_EQ(frame.origin.x + frame.size.width, safe.origin.x + safe.size.width - 15);
    // Only an upper limit at the bottom, because the height follows the content: the view is
    // exactly as tall as sizeThatFits asks for at its width.
    EXPECT_LE(frame.origin.y + frame.size.height, safe.origin.y + safe.size.height - 15);
    EXPECT_DOUBLE_EQ(frame.size.height, view->sizeThatFits({frame.size.width, 0}).height);

    const tvx::Size media = view->mediaView()->frame().size;
    // Each side of the media stays between 120 and 400 points, and the width also within its
    // container, whose height in turn follows the media.
    EXPECT_GE(media.width, 120);
    EXPECT_GE(media.height, 120);
    EXPECT_LE(media.width, std::min(400.0, view->mediaContainerView()->frame().size.width));
    EXPECT_LE(media.height, 400);
    EXPECT_EQ(view->mediaContainerView()->frame().size.height, media.height);
    const double ratio = ad->mediaContent()->aspectRatio();
    EXPECT_EQ(ratio > 0, c.hasAspectRatio) << ratio;
    if (c.hasAspectRatio) {
      // The media keeps the ad's ratio of width to height down to 120 / 400 = 0.3, the narrowest
      // shape the bounds allow. A ratio of 0.2 would need 600 points of height at the minimum
      // width of 120; cut to 400, it ends at 0.3.
      EXPECT_NEAR(media.width / media.height, std::max(ratio, 120.0 / 400.0), 0.01);
    } else {
      // With no ratio to follow, the media falls back to its minimum of 120 x 120.
      EXPECT_EQ(media.width, 120);
      EXPECT_EQ(media.height, 120);
    }
    // Both cases use the same root controller, so the screen has to be gone before the next ad is
    // shown.
    screen->closeButton()->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
    ASSERT_TRUE(runUntil([&] { return keyWindow.root->presentedViewController() == nullptr; }));
  }
}

}  // namespace

namespace {

// The inspector's own page drives the tester that the library installs: a test load is recorded
// as out of context and reaches the page, and its show turns the record to shown.
class InspectorOutOfContextTest : public OutOfContextTesterTest {
 protected:
  // Adds what the inspector needs to the base set-up: its page served locally, the settings entry
  // that points to that page, app-level test mode and a window. All of it is in place before the
  // test presents the inspector.
  void SetUp() override {
    OutOfContextTesterTest::SetUp();
    routeHostToServer(tvx::kSettingsInspectorHost);
    tvx::testing::serveLandingPages(server());
    TVXSettings::sharedInstance()->addEntriesFromDictionary(
        {{TVXSettingsKeyAdInspectorURLString, std::string("https://") + tvx::kSettingsInspectorHost + "/pages/inspector.html"}});
    TVXApplication::sharedInstance()->setAppLevelTestMode(true);
    keyWindow = tvx::testing::makeKeyWindow();
  }
  // Turns the asynchronous script call into a direct one by running the queue until the callback
  // arrives. The script's error is ignored, so a failing script shows up only through the value it
  // returns.
  Value evaluate(const std::string& script) {
    bool done = false;
    Value out;
    TVXInspector::sharedInstance()->webViewController()->webView()->evaluateJavaScript(script, [&](const Value& v, const tvx::ErrorRef&) {
      out = v;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out;
  }
  // The page's state crosses over as a JSON string and is parsed here; text that does not parse
  // gives an empty value.
  Value lastState() { return tvx::parseJSON(evaluate("JSON.stringify(lastState())").stringValue()).value_or(Value()); }
  // Waits for a state whose record of the ad unit says this.
  bool waitForRecord(const std::string& adUnitID, const std::string& key, const Value& value) {
    // Asks the page again on each turn and looks at the first record of the ad unit only.
    return runUntil([&] { return lastState()["adSlots"][adUnitID][size_t(0)][key] == value; }, 30);
  }

  tvx::testing::KeyWindow keyWindow;
};

// Drives a load and a show from the page's script and follows them on both sides, in the page's
// state and in the native objects. It closes the test screen first and the inspector after it, the
// reverse of the order they opened in.
TEST_F(InspectorOutOfContextTest, ThePagesTestLoadIsRecordedAsOutOfContextAndItsShowAsShown) {
  auto inspector = TVXInspector::sharedInstance();
  bool closed = false;
  inspector->presentInspectorFromViewControllerOpenActionCompletionHandler(keyWindow.root, std::string("API"),
                                                                           [&](const tvx::ErrorRef&) { closed = true; });
  // The conditions are tested in this order so that no script runs before the page has loaded. The
  // last one waits for a first state, without which lastState() would have nothing to return.
  ASSERT_TRUE(runUntil([&] {
    return keyWindow.root->presentedViewController() == inspector->fullScreenViewController() &&
           !inspector->webViewController()->webView()->isLoading() && evaluate("window.states.length").integerValue() > 0;
  }));

  serve(bannerConfiguration(TVXAdSizeMediumRectangle));
  // The trailing `true` makes the script's result a plain value whatever testLoad returns. The
  // page names the format in upper case, while the record below carries it as "banner".
  evaluate("testLoad('/1/banner', 'BANNER', 300, 250); true");
  ASSERT_TRUE(waitForRecord("/1/banner", "isOutOfContext", Value(true)));
  // This local hides the fixture's tester on purpose of the checks below: the page's load went to
  // the tester the inspector holds, so the ad has to be looked up there.
  auto tester = std::dynamic_pointer_cast<TVXOutOfContextTester>(inspector->outOfContextTester());
  ASSERT_TRUE(tester);  // the library's own
  auto banner = std::dynamic_pointer_cast<TVXBannerView>(tester->outOfContextAdForAdUnitID("/1/banner"));
  ASSERT_TRUE(banner);
  // A height of 250 proves that the page's size reached the load, as the default would have given
  // 50.
  EXPECT_EQ(banner->adSize().size.height, 250);
  const Value record = lastState()["adSlots"]["/1/banner"][size_t(0)];
  EXPECT_EQ(record["state"], Value("AD_LOADED"));
  EXPECT_EQ(record["format"], Value("banner"));
  EXPECT_EQ(record["shown"], Value(false));

  // Shown on the test screen over the inspector.
  evaluate("testShow('/1/banner'); true");
  ASSERT_TRUE(waitForRecord("/1/banner", "shown", Value(true)));
  // The inspector is already presented on the root controller, so the test screen has to come from
  // the inspector's own controller, the topmost one.
  ASSERT_TRUE(runUntil([&] {
    return inspector->fullScreenViewController()->presentedViewController() == tester->outOfContextAdViewController();
  }));
  EXPECT_NE(evaluate("document.getElementById('slots').textContent").stringValue().find("(test, shown)"), std::string::npos);

  tester->outOfContextAdViewController()->closeButton()->sendActionsForControlEvents(tvx::kControlEventTouchUpInside);
  ASSERT_TRUE(runUntil([&] { return inspector->fullScreenViewController()->presentedViewController() == nullptr; }));
  evaluate("closeInspector(); true");
  // The completion writes to a local variable, so the test waits for it before that variable goes
  // out of scope.
  ASSERT_TRUE(runUntil([&] { return closed; }));
}

}  // namespace
