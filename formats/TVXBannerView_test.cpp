// The public banner views through their public API, placed in a window of the host app and
// loaded from the local ad server with real creatives.
#include "TavrixMobileAds/TVXBannerView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "TavrixMobileAds/TVPBannerView.h"
#include "TavrixMobileAds/TVXAdLoader.h"
#include "TavrixMobileAds/TVXSearchBannerView.h"
#include "core/TVXAdSource.h"
#include "core/TVXApplication.h"
#include "core/TVXServerRequestTest.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXInternalBannerView.h"
#include "formats/TVXInternalSearchBannerView.h"
#include "formats/TVXRefreshMonitor.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXStrings.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoControllerState.h"
#include "platform/foundation/Console.h"
#include "settings/TVXSettings.h"
#include "testing/Creatives.h"
#include "testing/KeyWindow.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDActionMonitor.h"
#include "web/TVXOpenActionMonitor.h"
#include "web/TVXVideoActionMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;

// SetUp routes both hosts to the local server, so creatives and pings stay on the test machine.
constexpr char kCreativeHost[] = "creatives.tavrix.example";
constexpr char kTrackHost[] = "track.tavrix.example";

// Sends an app event as soon as it is on show.
const char kAppEventCreative[] =
    "<div style='height:50px'>Banner</div><script>"
    "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/appEvent?name=color&info=red');"
    "</script>";

// The part before the question mark becomes the path that waitForPing looks for: "click?id=b1"
// arrives as "/t/click" with the query value id set to b1.
std::string track(const std::string& path) { return std::string("http://") + kTrackHost + "/t/" + path; }

// One first-party banner configuration of the given size.
Value bannerConfiguration(const std::string& id, const std::string& html, TVXAdSize size,
                          const std::string& baseURL = std::string("https://") + kCreativeHost + "/creatives/") {
  // The id serves as allocation, source name and ping value, so a test can tell from
  // adSourceName() or a ping which ad was used. The size is the ad's own and may differ from that
  // of the banner that loads it.
  return Value(tvx::Dictionary{
      {"renderers", Value::array({"FirstPartyRendererBanner"})},
      {"render_timeout_ms", 10000},
      {"allocation_id", id},
      {"ad_source_name", id},
      {"impression_type", 1},
      {"one_px_urls", Value::array({track("imp?id=" + id)})},
      {"click_urls", Value::array({track("click?id=" + id)})},
      {"ad", tvx::Dictionary{{"ad_html", html}, {"ad_base_url", baseURL}}},
      {"ad_sizes", Value::array({TVXDictionaryFromTVXAdSize(size)})},
      {"container_sizes", Value::array({TVXDictionaryFromTVXAdSize(size)})}});
}

// Records what the app hears, by name, in order.
class Recorder : public TVXBannerViewDelegate, public TVXAdSizeDelegate, public TVXAppEventDelegate {
 public:
  // Answers for every method, or for those named.
  bool respondsToSelector(std::string_view selector) const override {
    // An empty set stands for every method, so a test that fills it in must name each one it wants
    // to hear.
    return implemented.empty() || implemented.count(std::string(selector)) > 0;
  }
  std::set<std::string> implemented;
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& banner) override {
    calls.push_back("received");
    // Read inside the callback, so it shows whether the new size was in place when the app was
    // told, not merely later.
    framesAtReceive.push_back(banner->frame().size);
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    calls.push_back("failed");
    errors.push_back(error);
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>&) override { calls.push_back("impression"); }
  void bannerViewDidRecordClick(const std::shared_ptr<TVXBannerView>&) override { calls.push_back("click"); }
  void bannerViewWillPresentScreen(const std::shared_ptr<TVXBannerView>&) override { calls.push_back("willPresent"); }
  void bannerViewWillDismissScreen(const std::shared_ptr<TVXBannerView>&) override { calls.push_back("willDismiss"); }
  void bannerViewDidDismissScreen(const std::shared_ptr<TVXBannerView>&) override { calls.push_back("didDismiss"); }
  void adViewWillChangeAdSizeTo(const std::shared_ptr<TVXBannerView>&, TVXAdSize size) override {
    // Kept in the same list as the other calls, so tests can check that the size notice comes
    // before "received".
    calls.push_back("willChangeTo " + NSStringFromTVXAdSize(size));
  }
  void adViewDidReceiveAppEventWithInfo(const std::shared_ptr<TVXBannerView>& banner, const std::optional<std::string>& name,
                                        const std::optional<std::string>& info) override {
    // A missing name or info is written as "-", which keeps it apart from an empty string.
    calls.push_back("appEvent " + name.value_or("-") + "=" + info.value_or("-"));
    appEventBanners.push_back(banner);
  }

  size_t count(const std::string& name) const { return std::count(calls.begin(), calls.end(), name); }
  std::vector<std::string> calls;
  std::vector<tvx::ErrorRef> errors;
  std::vector<tvx::Size> framesAtReceive;
  std::vector<std::shared_ptr<TVXBannerView>> appEventBanners;
};

// Sets up a window, a local server and one recorder for each test. The usual order is place,
// serve, loadRequest, then waitFor; the answer has to be queued before the load asks for it. The
// recorder is shared by the banners of a test, so its counts add up over all of them.
class BannerViewTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    // The test reset cleared the factories of start-up.
    TVXInstallRefreshMonitorFactory();
    TVXInstallOpenMonitorFactories();
    TVXInstallMRAIDActionMonitorFactory();
    TVXInstallVideoActionMonitorFactory();
    TVXApplication::sharedInstance();
    TVXIntermission::sharedInstance();
    tvx::testing::serveCreatives(server());
    tvx::testing::serveMRAIDScript(server());
    // Requests to these hosts would otherwise leave for the network and never show up in the
    // server's counts.
    routeHostToServer(kCreativeHost);
    routeHostToServer(kTrackHost);
    routeHostToServer(tvx::kSettingsAdServerHost);
    keyWindow_ = tvx::testing::makeKeyWindow();
    recorder_ = std::make_shared<Recorder>();
  }
  void TearDown() override {
    // A test may end with a full-screen controller still up; it is dismissed without animation
    // before the banners are released.
    if (auto presented = keyWindow_.root ? keyWindow_.root->presentedViewController() : nullptr) {
      keyWindow_.root->dismissViewControllerAnimated(false, nullptr);
    }
    banners_.clear();
    ServerRequestTest::TearDown();
  }

  // A banner of the type placed at (0, 100) in the root view, the recorder as its delegates.
  template <class Banner = TVXBannerView>
  std::shared_ptr<Banner> place(TVXAdSize size) {
    // Uses the type's own static create, so each banner class builds its matching internal view.
    // The ad unit, controller and delegates are set before the view enters the window, and the
    // layout pass settles its frame before a test loads.
    auto banner = Banner::create(size, {0, 100});
    banner->setAdUnitID(std::string("/123/banner"));
    banner->setRootViewController(keyWindow_.root);
    banner->setDelegate(recorder_);
    banner->setAdSizeDelegate(recorder_);
    keyWindow_.root->view()->addSubview(banner);
    keyWindow_.window->layoutIfNeeded();
    banners_.push_back(banner);
    return banner;
  }
  // Queues one answer holding a single configuration. Answers are used in order, one for each ad
  // request. The common part is JSON text for settings outside the configuration, such as the
  // refresh interval.
  void serve(const Value& configuration, const std::string& common = "{}") {
    endpoint().enqueueResponse(tvx::adserver::Response::json(
        AdEndpoint::responseJSON(common, "[" + tvx::writeJSON(configuration).value_or("{}") + "]")));
  }
  // An empty list of configurations is a valid answer without an ad, which the app hears as a
  // failure.
  void serveNoFill() { endpoint().enqueueResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", "[]"))); }
  // Counts from the start of the test, not from this call: to wait for a second ad, pass 2.
  bool waitFor(const std::string& name, size_t count = 1) {
    return runUntil([&] { return recorder_->count(name) >= count; }, 30);
  }
  bool waitForPing(const std::string& path) {
    return runUntil([&] { return server().requestCount(path) > 0; }, 30);
  }
  // The ad server's view of the i-th ad request: its parameters as the page sent them.
  std::string adRequest(size_t i) {
    // The target and body are joined so that a parameter is found in either. An index past the end
    // gives an empty string, so a check that a parameter is absent means something only once the
    // request is known to have been made.
    auto requests = endpoint().requests();
    return i < requests.size() ? requests[i].http.target + "\n" + requests[i].http.body : std::string();
  }
  static std::shared_ptr<TVXWebAdView> webAdViewIn(const tvx::ViewRef& view) {
    // Searches depth first and returns the first match, the view itself included, or null when
    // there is none.
    if (auto web = std::dynamic_pointer_cast<TVXWebAdView>(view)) return web;
    for (const auto& subview : view->subviews()) {
      if (auto web = webAdViewIn(subview)) return web;
    }
    return nullptr;
  }
  // Runs the script in the banner's creative.
  void runInCreative(const std::shared_ptr<TVXBannerView>& banner, const std::string& script) {
    auto web = webAdViewIn(banner);
    // A failed assertion here leaves this helper only; the calling test goes on.
    ASSERT_TRUE(web);
    bool done = false;
    // The wait covers the evaluation of the script. What the script posts to the app may arrive
    // later, so callers wait for that separately.
    web->webViewController()->webView()->evaluateJavaScript(script, [&](const Value&, const tvx::ErrorRef&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  tvx::testing::KeyWindow keyWindow_;
  // Moves the mock clock on in `steps` steps of `step` seconds while real work (HTTP, scripts)
  // runs in between, until `done` holds; the fixture's millisecond form stays too.
  using ServerRequestTest::advanceUntil;
  bool advanceUntil(const std::function<bool()>& done, double step, int steps) {
    for (int i = 0; i < steps; ++i) {
      // Gives real work 0.02 seconds before each step of the clock. The simulated time is at most
      // step times steps: 0.25 and 400 allow 100 seconds.
      if (runUntil(done, 0.02)) return true;
      advance(step);
    }
    // Checks once more, since the loop ends with a step of the clock that has not been looked at
    // yet.
    return done();
  }
  std::shared_ptr<Recorder> recorder_;
  // Keeps the placed views alive until TearDown, even when a test lets go of its own pointer.
  std::vector<tvx::ViewRef> banners_;
};

// Follows one ad from load to click and compares what the app hears with what the server receives.
// The final list is exact, so an extra or repeated callback fails the test too.
TEST_F(BannerViewTest, ABannerInTheWindowCallsBackInOrderAndItsPingsReachTheServer) {
  auto banner = place(TVXAdSizeBanner);
  serve(bannerConfiguration("b1", kAppEventCreative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  auto ad = banner->bannerView()->bannerAd();
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->adView()->window(), keyWindow_.window);
  EXPECT_FALSE(banner->bannerView()->isHidden());
  ASSERT_TRUE(banner->responseInfo() && banner->responseInfo()->loadedAdNetworkResponseInfo());
  EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adSourceName(), "b1");

  // On screen: the one-pixel impression, pinged and told.
  ASSERT_TRUE(waitForPing("/t/imp"));
  ASSERT_TRUE(waitFor("impression"));
  // Reads the newest request, which is the impression ping at this point. Anything that makes the
  // creative fetch more would need a search by path here.
  EXPECT_EQ(server().requests().back().queryValue("id"), std::optional<std::string>("b1"));

  // A click after a touch: pinged and told.
  auto app = keyWindow_.app;
  // The click opens a "shop" address, so the host app must first know a handler for that scheme.
  app->installAppForSchemeForTesting("shop");
  // The banner covers y from 100 to 150, so the point (10, 120) lies inside it.
  app->tapForTesting(tvx::Point{10, 120});
  runInCreative(banner, "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/open?a=app&u=" +
                            tvx::percentEncode("shop://item/1", tvx::CharacterSet::unreserved()) + "');");
  ASSERT_TRUE(waitForPing("/t/click"));
  ASSERT_TRUE(waitFor("click"));
  // Lets late callbacks arrive before the list is compared; without it an extra one could be
  // missed.
  runUntilIdle();
  // The creative's app event is dropped: a plain banner has no app event delegate.
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"received", "impression", "click"}));
  EXPECT_EQ(endpoint().requests().size(), 1u);
  EXPECT_EQ(adRequest(0).find("d_imp_hdr"), std::string::npos);  // no manual impressions asked
}

// Only the methods the delegate answers for are called and logged.
TEST_F(BannerViewTest, OnlyTheMethodsTheDelegateAnswersForAreCalledAndLogged) {
  struct UsageLog : tvx::EventReporter {
    void postErrorEvent(const TVXEventContextRef&, std::string) override {}
    void postGeneralEvent(const TVXEventContextRef&, std::string) override {}
    void logPublicAPIUsage(const std::string& name, const TVXEventContextRef&) override {
      std::lock_guard lock(mutex);
      // Keeps entries whose selector begins with "bannerView". The leading space matches the gap
      // after the class name, so "-[TVXBannerView setPaidEventHandler:]" is left out.
      if (name.find(" bannerView") != std::string::npos) names.push_back(name);
    }
    bool loggingEnabled() override { return true; }
    std::mutex mutex;
    std::vector<std::string> names;
  };
  // Leaves out the impression, which certainly happens in this test, so that its absence from both
  // lists proves the check on the delegate.
  recorder_->implemented = {"bannerViewDidReceiveAd:", "bannerViewDidRecordClick:"};
  auto usage = std::make_shared<UsageLog>();
  // The reporter is shared by the whole process, so the previous one is kept and put back before
  // the results are compared.
  auto previousReporter = tvx::setEventReporter(usage);
  auto banner = place(TVXAdSizeBanner);
  serve(bannerConfiguration("b1", kAppEventCreative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  // Waits for the ping because the recorder cannot show an impression it does not answer for.
  // Ending sooner would prove nothing.
  ASSERT_TRUE(waitForPing("/t/imp"));  // the impression, which the delegate does not answer for
  auto app = keyWindow_.app;
  app->installAppForSchemeForTesting("shop");
  app->tapForTesting(tvx::Point{10, 120});
  runInCreative(banner, "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/open?a=app&u=" +
                            tvx::percentEncode("shop://item/1", tvx::CharacterSet::unreserved()) + "');");
  ASSERT_TRUE(waitFor("click"));
  runUntilIdle();
  tvx::setEventReporter(previousReporter);
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"received", "click"}));
  std::lock_guard lock(usage->mutex);
  // The received callback is missing although the delegate answers for it: it goes through the
  // view's own method, which does not log, while the click goes through the logging relay.
  EXPECT_EQ(usage->names, std::vector<std::string>{"-[TVXBannerView bannerViewDidRecordClick:]"});
}

// A second load of the same size while one is in flight is ignored: the first load's ad is
// shown, with one callback and one request.
TEST_F(BannerViewTest, ARepeatedLoadOfTheSameSizeIsIgnored) {
  auto banner = place(TVXAdSizeBanner);
  // Two answers are queued so that a second request, if it were made, would succeed and show up as
  // b2 or as an extra callback.
  serve(bannerConfiguration("b1", kAppEventCreative, TVXAdSizeBanner));
  serve(bannerConfiguration("b2", kAppEventCreative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  auto source = banner->bannerView()->adSource();
  banner->loadRequest(nullptr);
  // The same source object after the second call shows that the load in flight was neither
  // replaced nor restarted.
  EXPECT_EQ(banner->bannerView()->adSource(), source);
  EXPECT_FALSE(source->invalidated());
  ASSERT_TRUE(waitFor("received"));
  runUntilIdle();
  EXPECT_EQ(recorder_->count("received"), 1u);
  EXPECT_EQ(recorder_->count("failed"), 0u);
  EXPECT_EQ(endpoint().requests().size(), 1u);
  EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adSourceName(), "b1");
}

// Covers what the publisher-console banner adds to the plain one: app events reach a delegate of
// their own, and manual impressions are asked for in the ad request.
TEST_F(BannerViewTest, APublisherConsoleBannerPassesAppEventsAndManualImpressionsOn) {
  auto banner = place<TVPBannerView>(TVXAdSizeBanner);
  banner->setAppEventDelegate(recorder_);
  banner->setEnableManualImpressions(true);
  tvx::startConsoleCapture();
  auto options = std::make_shared<TVPBannerViewOptions>();
  // Passes one option that this view refuses and one that it accepts. The first yields the console
  // message, and the second must be the one left.
  banner->setAdOptions({options, std::make_shared<TVXVideoOptions>()});
  std::string console = tvx::consoleCapturedOutput();
  tvx::stopConsoleCapture();
  EXPECT_NE(console.find("The TVPBannerViewOptions are not supported for TVPBannerView."), std::string::npos);
  ASSERT_EQ(banner->bannerView()->adOptions().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TVXVideoOptions>(banner->bannerView()->adOptions()[0]));

  serve(bannerConfiguration("p1", kAppEventCreative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  ASSERT_TRUE(waitFor("appEvent color=red"));
  ASSERT_EQ(recorder_->appEventBanners.size(), 1u);
  // The sender is the public view that the app placed, not the internal one that the event came
  // from.
  EXPECT_EQ(recorder_->appEventBanners[0], banner);
  // The setting was made before the load, so the request carries it. The plain banner in the first
  // test sends no such parameter.
  EXPECT_NE(adRequest(0).find("d_imp_hdr=1"), std::string::npos) << adRequest(0);
}

// Records the video events the app hears.
struct VideoRecorder : TVXVideoControllerDelegate {
  // Answers for every method, so a missing entry means that the event was not sent, not that it
  // was filtered.
  bool respondsToSelector(std::string_view) const override { return true; }
  void videoControllerDidPlayVideo(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("play"); }
  void videoControllerDidPauseVideo(const std::shared_ptr<TVXVideoController>&) override { calls.push_back("pause"); }
  std::vector<std::string> calls;
};

// A creative whose video starts at once, before the banner shows the ad: the app still hears it
// played, once.
TEST_F(BannerViewTest, AVideoThatPlaysAtOnceIsHeardAsPlayed) {
  auto banner = place<TVPBannerView>(TVXAdSizeBanner);
  auto video = std::make_shared<VideoRecorder>();
  // The controller exists before any ad does, so an app can set its delegate ahead of the load.
  banner->videoController()->setDelegate(video);
  // The script reports playback while the page is still loading, which can be before the ad's
  // video is tied to the banner's controller.
  const char* creative =
      "<div style='height:50px'>Video</div><script>"
      "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/videoMeta?playbackState=1&duration=10');"
      "</script>";
  serve(bannerConfiguration("v1", creative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  ASSERT_TRUE(runUntil([&] { return !video->calls.empty(); }, 10));
  // Waiting for idle makes the exact comparison meaningful: a report delivered both early and
  // again on show would give two entries.
  runUntilIdle();
  EXPECT_EQ(video->calls, std::vector<std::string>{"play"});
}

// The banner's one video controller follows the shown ad: the creative's video reports reach its
// delegate and its commands reach the creative, after the app's video options.
TEST_F(BannerViewTest, ThePublisherConsoleBannersVideoControllerFollowsTheShownAd) {
  auto banner = place<TVPBannerView>(TVXAdSizeBanner);
  auto controller = banner->videoController();
  ASSERT_TRUE(controller);
  auto video = std::make_shared<VideoRecorder>();
  controller->setDelegate(video);
  // The creative stands in for a video page. It stores the action of each video command it is
  // sent, which the test reads back to see what arrived and in what order.
  const char* creative =
      "<div style='height:50px'>Video</div><script>"
      "window.commands = [];"
      "function ZEPH_ReceiveMessage(name, p) { if (name === 'pubVideoCmd') window.commands.push(p.action); }"
      "</script>";
  // Starts from the common configuration and adds video options, which bannerConfiguration has no
  // parameter for.
  tvx::Dictionary configuration = bannerConfiguration("v1", creative, TVXAdSizeBanner).dictionaryValue();
  configuration["options"] = Value(tvx::Dictionary{{"video", tvx::Dictionary{{"startMuted", false}}}});
  serve(Value(configuration));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  // Looks behind the public controller for the ad's video it is tied to. Comparing objects shows
  // that the two are linked, which the events alone would not.
  auto internal = tvx::VideoControllerState::boundVideo(*controller);
  ASSERT_TRUE(internal);
  EXPECT_EQ(tvx::ObjectRef(internal), banner->bannerView()->bannerAd()->videoController());
  runInCreative(banner, "window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/videoMeta?playbackState=1&duration=10');");
  ASSERT_TRUE(runUntil([&] { return !video->calls.empty(); }, 10));
  EXPECT_EQ(video->calls[0], "play");

  controller->pause();
  auto web = webAdViewIn(banner);
  ASSERT_TRUE(web);
  Value commands;
  // The command reaches the page some time after pause() returns, so the script is run again until
  // the list contains it. The inner wait finishes each evaluation before its result is read.
  ASSERT_TRUE(runUntil([&] {
    bool done = false;
    web->webViewController()->webView()->evaluateJavaScript("JSON.stringify(window.commands)", [&](const Value& v, const tvx::ErrorRef&) {
      commands = v;
      done = true;
    });
    runUntil([&] { return done; });
    return commands.isString() && commands.stringValue().find("pause") != std::string::npos;
  }, 10)) << (commands.isString() ? commands.stringValue() : "");
  // The initial state comes from the configured video options and has to arrive before the app's
  // command.
  EXPECT_EQ(commands.stringValue(), R"(["initialState","pause"])");

  // The next ad's video takes its place.
  serve(bannerConfiguration("v2", kAppEventCreative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  // The count includes the first ad, so 2 means that the second one is on show.
  ASSERT_TRUE(waitFor("received", 2));
  // The app keeps the same controller and delegate across ads, while the video behind it changes.
  EXPECT_EQ(banner->videoController(), controller);
  EXPECT_NE(tvx::VideoControllerState::boundVideo(*controller), internal);
  EXPECT_EQ(tvx::ObjectRef(tvx::VideoControllerState::boundVideo(*controller)), banner->bannerView()->bannerAd()->videoController());
}

// The ad's size reaches the banner (and the size delegate) before the app hears of the ad.
TEST_F(BannerViewTest, TheBannerTakesTheAdsSizeBeforeItTellsTheApp) {
  // A 320 by 50 banner receives a 300 by 250 ad. The banner tells the size delegate, takes the new
  // frame and then reports the ad, all from the one answer.
  auto banner = place(TVXAdSizeBanner);
  serve(bannerConfiguration("b1", "<div style='height:250px'>Big</div>", TVXAdSizeMediumRectangle));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  runUntilIdle();
  // Guards the two indexes below. More calls may follow, since the impression can arrive before
  // the queue is idle.
  ASSERT_GE(recorder_->calls.size(), 2u);
  EXPECT_EQ(recorder_->calls[0], "willChangeTo TVXAdSizeMediumRectangle");
  EXPECT_EQ(recorder_->calls[1], "received");
  EXPECT_EQ(recorder_->framesAtReceive[0], (tvx::Size{300, 250}));
  EXPECT_TRUE(TVXAdSizeEqualToSize(banner->adSize(), TVXAdSizeMediumRectangle));
  EXPECT_EQ(banner->intrinsicContentSize(), (tvx::Size{300, 250}));
  EXPECT_EQ(endpoint().requests().size(), 1u);  // taking the ad's size is no reload
}

// Goes through a load, a size change without a fill and a new load. The view hides when the reload
// starts, stays hidden after the failure and shows again with the next ad.
TEST_F(BannerViewTest, ASizeChangeReloadsWithTheResizeOriginAndAFailureKeepsTheBannerHidden) {
  auto banner = place(TVXAdSizeBanner);
  serve(bannerConfiguration("b1", kAppEventCreative, TVXAdSizeBanner));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received"));
  EXPECT_EQ(adRequest(0).find("request_origin="), std::string::npos) << adRequest(0);

  // Queued before the size is set, because setAdSize sends the reload itself.
  serveNoFill();
  banner->setAdSize(TVXAdSizeLargeBanner);
  EXPECT_EQ(banner->frame().size, (tvx::Size{320, 100}));
  // Holds right after the call, with no waiting: the hiding belongs to setAdSize, not to the
  // answer.
  EXPECT_TRUE(banner->bannerView()->isHidden());
  ASSERT_TRUE(waitFor("failed"));
  ASSERT_TRUE(endpoint().waitForRequests(2));
  // The ampersand closes the value, so a longer one that starts with "resize" would not match.
  EXPECT_NE(adRequest(1).find("request_origin=resize&"), std::string::npos) << adRequest(1);
  runUntilIdle();
  // Checked again after the queue is idle, to show that nothing later in the failure path brings
  // the old ad back.
  EXPECT_TRUE(banner->bannerView()->isHidden());

  serve(bannerConfiguration("b2", kAppEventCreative, TVXAdSizeLargeBanner));
  banner->loadRequest(nullptr);
  ASSERT_TRUE(waitFor("received", 2));
  EXPECT_FALSE(banner->bannerView()->isHidden());
  EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adSourceName(), "b2");
}

// Runs three changes that must keep the shown ad: a resize, a new frame for a fluid banner and a
// size equal to the present one. Each row gives the starting size, the change and the frame
// expected after it.
TEST_F(BannerViewTest, SizeChangesThatDoNotReload) {
  struct Case {
    const char* name;
    TVXAdSize size;
    std::function<void(TVXBannerView&)> change;
    tvx::Size frame;
  };
  const std::vector<Case> cases = {
      {"resize", TVXAdSizeBanner, [](TVXBannerView& b) { b.resize(TVXAdSizeMediumRectangle); }, {300, 250}},
      {"fluid frame change", TVXAdSizeFluid, [](TVXBannerView& b) { b.setFrame(tvx::Rect(0, 100, 200, 120)); }, {200, 120}},
      {"the same size", TVXAdSizeBanner, [](TVXBannerView& b) { b.setAdSize(TVXAdSizeBanner); }, {320, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool fluid = TVXAdSizeIsFluid(c.size);
    auto banner = place(c.size);
    // A fluid banner takes its width from its frame, so it is given 320 by 50 before the ad is
    // laid out in it.
    if (fluid) banner->setFrame(tvx::Rect(0, 100, 320, 50));
    serve(bannerConfiguration(c.name, fluid ? tvx::testing::creativeFile("fluid_banner.html") : "<div style='height:50px'>Banner</div>",
                              fluid ? TVXAdSizeFluid : TVXAdSizeBanner));
    // Both counts run on over the rows, so each row measures from where the previous one stopped.
    size_t before = endpoint().requests().size();
    size_t received = recorder_->count("received");
    banner->loadRequest(nullptr);
    ASSERT_TRUE(waitFor("received", received + 1));
    c.change(*banner);
    runUntilIdle();
    EXPECT_EQ(banner->frame().size, c.frame);
    EXPECT_FALSE(banner->bannerView()->isHidden());
    // The one added request is the row's own load; a reload caused by the change would make it
    // two.
    EXPECT_EQ(endpoint().requests().size(), before + 1);
    // Clears the place at (0, 100) for the next row. The view itself lives on in banners_.
    banner->removeFromSuperview();
  }
}

// The string is not a valid ad, and that is enough: the rule depends on the request having an ad
// string, not on an ad being shown.
TEST_F(BannerViewTest, ABannerLoadedFromAnAdStringDoesNotReloadForANewSize) {
  auto banner = place(TVXAdSizeBanner);
  auto request = TVXRequest::request();
  request->setAdString(std::string("not-a-real-ad-string"));
  banner->loadRequest(request);
  // Waits for whichever callback comes first, so that the counts below are taken after the load
  // has ended.
  ASSERT_TRUE(runUntil([&] { return !recorder_->calls.empty(); }, 30));
  size_t requests = endpoint().requests().size();
  size_t calls = recorder_->calls.size();
  banner->setAdSize(TVXAdSizeLargeBanner);
  runUntilIdle();
  // The view would already be hidden if a reload had been started, so this holds even before the
  // request count is compared.
  EXPECT_FALSE(banner->bannerView()->isHidden());
  EXPECT_EQ(endpoint().requests().size(), requests);
  EXPECT_EQ(recorder_->calls.size(), calls);
}

// Uses views outside a window that have never loaded. With no stored request, the size changes
// here send nothing, and only the sizes themselves are tested.
TEST_F(BannerViewTest, SizesFollowTheFrameAndInvalidSizesAreRefused) {
  EXPECT_TRUE(TVXAdSizeEqualToSize(TVXBannerView::createWithFrame(tvx::Rect(0, 0, 320, 50))->adSize(), TVXAdSizeBanner));
  // One point wider than the standard banner matches no standard size, so the size becomes a
  // custom one with the same dimensions.
  auto custom = TVXBannerView::createWithFrame(tvx::Rect(0, 0, 321, 50));
  EXPECT_TRUE(TVXAdSizeIsCustom(custom->adSize()));
  EXPECT_EQ(custom->frame().size, (tvx::Size{321, 50}));

  auto banner = TVXBannerView::create(TVXAdSizeBanner);
  tvx::startConsoleCapture();
  banner->setAdSize(TVXAdSizeInvalid);
  std::string console = tvx::consoleCapturedOutput();
  tvx::stopConsoleCapture();
  EXPECT_NE(console.find("<Tavrix> Unable to set adSize property. Invalid ad size."), std::string::npos) << console;
  EXPECT_TRUE(TVXAdSizeEqualToSize(banner->adSize(), TVXAdSizeBanner));

  // A frame change gives a new size, kept by the internal view for the next load.
  banner->setFrame(tvx::Rect(0, 0, 300, 250));
  EXPECT_TRUE(TVXAdSizeEqualToSize(banner->adSize(), TVXAdSizeMediumRectangle));
  EXPECT_TRUE(TVXAdSizeEqualToSize(banner->bannerView()->adSize(), TVXAdSizeMediumRectangle));

  // The fluid size takes the current bounds and leaves the width open.
  banner->setAdSize(TVXAdSizeFluid);
  EXPECT_TRUE(TVXAdSizeIsFluid(banner->adSize()));
  EXPECT_EQ(banner->adSize().size, (tvx::Size{300, 250}));
  EXPECT_EQ(banner->intrinsicContentSize().width, tvx::kViewNoIntrinsicMetric);

  auto publisher = TVPBannerView::create(TVXAdSizeBanner);
  EXPECT_EQ(publisher->effectiveContentSize().width, 320);
  // Only the list of valid sizes changes. The banner's own size stays 320 by 50, yet the width
  // opens because one of the entries is fluid.
  publisher->setValidAdSizes({NSValueFromTVXAdSize(TVXAdSizeBanner), NSValueFromTVXAdSize(TVXAdSizeFluid)});
  EXPECT_EQ(publisher->effectiveContentSize().width, tvx::kViewNoIntrinsicMetric);
}

// An ad loaded ahead of time is shown when the refresh timer expires, and the app hears of it
// (after the size update) as of any shown ad.
TEST_F(BannerViewTest, AnAdShownAtTheRefreshIsToldWithItsSize) {
  // The clock is simulated, so the refresh interval passes in a moment. The second ad is a
  // different size, which makes the order of size notice and callback visible.
  useMockTime();
  auto banner = place(TVXAdSizeBanner);
  const std::string common = R"({"refresh_interval":30,"refresh_load_delay_time_interval":5})";
  serve(bannerConfiguration("b1", kAppEventCreative, TVXAdSizeBanner), common);
  banner->loadRequest(nullptr);
  ASSERT_TRUE(advanceUntil([&] { return recorder_->count("received") == 1; }, 0.25, 400));
  serve(bannerConfiguration("b2", "<div style='height:250px'>Big</div>", TVXAdSizeMediumRectangle), common);
  // Allows at most 100 steps of 0.25 seconds. That is 25 simulated seconds, less than the interval
  // of 30, so the request must go out ahead of the refresh.
  ASSERT_TRUE(advanceUntil([&] { return endpoint().requests().size() == 2; }, 0.25, 100));
  // The condition never holds, so this always spends 20 steps of 0.05, one simulated second. The
  // second ad gets time to load, and the next line shows that it is not shown yet.
  advanceUntil([] { return false; }, 0.05, 20);
  EXPECT_EQ(recorder_->count("received"), 1u);  // waits for the timer
  ASSERT_TRUE(advanceUntil([&] { return recorder_->count("received") == 2; }, 0.5, 200));
  auto second = std::find(recorder_->calls.begin(), recorder_->calls.end(), "willChangeTo TVXAdSizeMediumRectangle");
  ASSERT_NE(second, recorder_->calls.end());
  // Counts from the size notice onwards, so the first ad's callback is left out and exactly one
  // must follow.
  EXPECT_EQ(std::count(second, recorder_->calls.end(), "received"), 1);
  EXPECT_EQ(recorder_->framesAtReceive.back(), (tvx::Size{300, 250}));
  EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adSourceName(), "b2");
}

// When the refresh timer fires while the ahead-of-time load is still in flight, its ad is shown
// as soon as it arrives, not one refresh interval later.
TEST_F(BannerViewTest, AnAdLoadedAheadOfTimeThatArrivesAfterTheRefreshIsShownAtOnce) {
  // Uses the same intervals as the test above, but the second answer is held back until the
  // refresh timer has expired.
  useMockTime();
  auto banner = place(TVXAdSizeBanner);
  const std::string common = R"({"refresh_interval":30,"refresh_load_delay_time_interval":5})";
  serve(bannerConfiguration("b1", kAppEventCreative, TVXAdSizeBanner), common);
  banner->loadRequest(nullptr);
  ASSERT_TRUE(advanceUntil([&] { return recorder_->count("received") == 1; }, 0.25, 400));
  auto late = tvx::adserver::Response::json(
      AdEndpoint::responseJSON(common, "[" + tvx::writeJSON(bannerConfiguration("b2", kAppEventCreative, TVXAdSizeBanner)).value_or("") + "]"));
  // The delay keeps the answer out while the clock is moved past the refresh.
  late.delaySeconds = 1;
  endpoint().enqueueResponse(late);
  ASSERT_TRUE(advanceUntil([&] { return endpoint().requests().size() == 2; }, 0.25, 100));
  // The timer expires while the answer is held back.
  advance(30);
  // Lets real work run for a tenth of a second without moving the clock, so the expired timer is
  // dealt with before the count is checked.
  runUntil([] { return false; }, 0.1);
  EXPECT_EQ(recorder_->count("received"), 1u);
  // Allows 100 steps of 0.05, which is 5 simulated seconds. An ad that waited for another interval
  // of 30 would not make it.
  ASSERT_TRUE(advanceUntil([&] { return recorder_->count("received") == 2; }, 0.05, 100));
  EXPECT_EQ(banner->responseInfo()->loadedAdNetworkResponseInfo()->adSourceName(), "b2");
  // The expired timer must not send a request of its own while the early load is still open.
  EXPECT_EQ(endpoint().requests().size(), 2u);
}

TEST_F(BannerViewTest, AutoloadLoadsOnceWhenSwitchedOn) {
  auto banner = place(TVXAdSizeBanner);
  // One answer is queued, enough for a single load. The request count at the end shows that no
  // second one was tried.
  serve(bannerConfiguration("auto", kAppEventCreative, TVXAdSizeBanner));
  banner->setAutoloadEnabled(true);
  EXPECT_TRUE(banner->isAutoloadEnabled());
  EXPECT_TRUE(recorder_->calls.empty());  // posted to the main queue
  // Repeats the value while the first load is still waiting in the queue; the setter returns early
  // and posts nothing.
  banner->setAutoloadEnabled(true);
  ASSERT_TRUE(waitFor("received"));
  runUntilIdle();
  EXPECT_EQ(endpoint().requests().size(), 1u);
  EXPECT_EQ(recorder_->count("received"), 1u);
}

// A fluid search banner holds the search view and takes the height its page asks for; with
// another size it is a plain banner.
TEST_F(BannerViewTest, ASearchBannerFollowsTheHeightOfItsContent) {
  // The plain size comes first as the contrast: the internal view has the search type but holds no
  // view of dynamic height.
  auto plain = place<TVXSearchBannerView>(TVXAdSizeBanner);
  auto plainInternal = std::dynamic_pointer_cast<TVXInternalSearchBannerView>(plain->bannerView());
  ASSERT_TRUE(plainInternal);
  EXPECT_FALSE(plainInternal->dynamicHeightAdView());

  auto banner = place<TVXSearchBannerView>(TVXAdSizeFluid);
  // Fixes the width at 320, which the banner keeps when only the height is asked for.
  banner->setFrame(tvx::Rect(0, 100, 320, 50));
  auto internal = std::dynamic_pointer_cast<TVXInternalSearchBannerView>(banner->bannerView());
  ASSERT_TRUE(internal && internal->dynamicHeightAdView());
  // Calls the callback directly with the size a page would ask for, so the test needs neither a
  // load nor an answer from the server.
  internal->bannerViewDidUpdateDesiredContentSize(*internal->dynamicHeightAdView(), tvx::Size{320, 120});
  EXPECT_TRUE(TVXAdSizeIsFluid(banner->adSize()));
  // The height goes from 50 to 120 while the width stays at 320, the width of the bounds.
  EXPECT_EQ(banner->frame().size, (tvx::Size{320, 120}));
  ASSERT_FALSE(recorder_->calls.empty());
  // Checks just the start of the text, since the rest depends on how a fluid size is written out.
  EXPECT_EQ(recorder_->calls.back().rfind("willChangeTo ", 0), 0u);
  EXPECT_EQ(banner->intrinsicContentSize(), (tvx::Size{tvx::kViewNoIntrinsicMetric, 120}));
}

// MRAID creatives of the test server, loaded as banners.
class BannerViewMRAIDTest : public BannerViewTest {
 protected:
  void SetUp() override {
    BannerViewTest::SetUp();
    // Collects what the creatives report about themselves. The states tested below come from the
    // page's side, not from the banner's.
    observers_->addObserverForName("com.tavrix.ad.action.received.creativeReport", TVXObserverCollection::allObjects(), nullptr,
                                   [this](const tvx::Notification& n) {
                                     Value json = n.userInfo["parameters"]["json"];
                                     // A report whose payload is not a string is parsed as empty
                                     // text, so it matches no state.
                                     reports_.push_back(TVXJSONDeserializeDictionary(json.isString() ? json.stringValue() : ""));
                                   });
  }
  std::shared_ptr<TVXBannerView> loadCreative(const std::string& file, const std::string& options) {
    std::string html = tvx::testing::creativeFile("mraid/" + file);
    // The creative reads its options from its URL's fragment; a banner's HTML gets them inline.
    size_t at = html.find("options()");
    // Replaces the 9 characters of the first "options()" with the given object. The parentheses
    // make the script read the braces as an object and not as a block.
    if (at != std::string::npos) html.replace(at, 9, "(" + options + ")");
    auto banner = place(TVXAdSizeBanner);
    // The base address ends in the MRAID directory, so relative addresses in the creative resolve
    // there.
    serve(bannerConfiguration("m", html, TVXAdSizeBanner, std::string("https://") + kCreativeHost + "/creatives/mraid/"));
    banner->loadRequest(nullptr);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. On a timeout
    // the test goes on with a banner that has no ad.
    EXPECT_TRUE(waitFor("received"));
    return banner;
  }
  bool waitForState(const std::string& state) {
    // Looks through all reports since set-up, so a state that was reported earlier counts as well.
    return runUntil(
        [&] {
          return std::any_of(reports_.begin(), reports_.end(), [&](const Value& r) {
            return r["event"] == Value("stateChange") && r["state"] == Value(state);
          });
        },
        30);
  }
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::vector<Value> reports_;
};

// The creative asks for 300 by 250 with no offset. It must grow from the banner's own corner while
// the banner's frame stays as it was.
TEST_F(BannerViewMRAIDTest, ResizeFromABanner) {
  auto banner = loadCreative("resize.html", R"({"width":300,"height":250,"offsetX":0,"offsetY":0,"customClosePosition":"top-right","allowOffscreen":false})");
  keyWindow_.app->tapForTesting(tvx::Point{10, 120});
  ASSERT_TRUE(waitForState("resized"));
  // Searches from the window instead of the banner, so the web view is found wherever the resize
  // has placed it.
  auto web = webAdViewIn(banner->bannerView()->bannerAd()->adView()->window());
  ASSERT_TRUE(web);
  // Window coordinates: zero offsets leave the corner at (0, 100), where place put the banner, and
  // the extent is the one asked for.
  EXPECT_EQ(web->convertRectToView(web->bounds(), nullptr), tvx::Rect(0, 100, 300, 250));
  EXPECT_EQ(banner->frame().size, (tvx::Size{320, 50}));  // the banner keeps its place
}

// Follows the full-screen trip in both directions, checking the creative's own state reports
// against the callbacks the app gets.
TEST_F(BannerViewMRAIDTest, ExpandFromABannerTakesTheScreenAndGivesItBack) {
  auto banner = loadCreative("expand.html", "{}");
  keyWindow_.app->tapForTesting(tvx::Point{10, 120});
  ASSERT_TRUE(waitForState("expanded"));
  ASSERT_TRUE(waitFor("willPresent"));
  // The cast also checks that the expanded ad is presented from the root controller given to the
  // banner.
  auto controller = std::dynamic_pointer_cast<TVXFullScreenAdViewController>(keyWindow_.root->presentedViewController());
  ASSERT_TRUE(controller);
  // Closes through the controller's own handler for the button, so no touch position has to be
  // worked out.
  controller->handleCloseButtonPressed();
  ASSERT_TRUE(waitForState("default"));
  ASSERT_TRUE(waitFor("didDismiss"));
  std::vector<std::string> screen;
  // Keeps the three screen callbacks alone, since an impression or another call may fall between
  // them.
  for (const auto& call : recorder_->calls) {
    if (call == "willPresent" || call == "willDismiss" || call == "didDismiss") screen.push_back(call);
  }
  EXPECT_EQ(screen, (std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}));
}

// The ad loader's banners reach its delegate as publisher-console banner views on show.
class BannerLoaderDelegate : public TVPBannerAdLoaderDelegate {
 public:
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& e) override { error = e; }
  // The loader asks its delegate for the sizes to load; the single size returned here is the one
  // expected in validAdSizes() at the end.
  tvx::Array validBannerSizesForAdLoader(const std::shared_ptr<TVXAdLoader>&) override {
    return {NSValueFromTVXAdSize(TVXAdSizeBanner)};
  }
  void adLoaderDidReceiveTVPBannerView(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVPBannerView>& banner) override {
    banners.push_back(banner);
  }
  tvx::ErrorRef error;
  std::vector<std::shared_ptr<TVPBannerView>> banners;
};

// Loads without placing a view. The loader turns the ad into a banner view, and the checks below
// cover what it must carry over: the ad, its size, the root controller and the valid sizes.
TEST_F(BannerViewTest, TheAdLoaderHandsOverLoadedBannersAsBannerViews) {
  serve(bannerConfiguration("l1", kAppEventCreative, TVXAdSizeBanner));
  auto loader = TVXAdLoader::create("/123/banner", keyWindow_.root, {TVXAdLoaderAdTypeTVPBanner}, {});
  auto delegate = std::make_shared<BannerLoaderDelegate>();
  loader->setDelegate(delegate);
  loader->loadRequest(TVXRequest::request());
  // Stops on an error as well, so a failed load is reported with its message at once and not after
  // the full 30 seconds.
  ASSERT_TRUE(runUntil([&] { return !delegate->banners.empty() || delegate->error; }, 30));
  ASSERT_EQ(delegate->banners.size(), 1u) << (delegate->error ? delegate->error->localizedDescription() : "");
  auto banner = delegate->banners[0];
  ASSERT_TRUE(banner->bannerView()->bannerAd());
  EXPECT_TRUE(TVXAdSizeEqualToSize(banner->adSize(), TVXAdSizeBanner));
  EXPECT_EQ(banner->rootViewController(), keyWindow_.root);
  EXPECT_EQ(banner->validAdSizes().size(), 1u);
  // The ad's view already sits in the internal view, so the app has only to add the banner to its
  // own hierarchy.
  EXPECT_EQ(banner->bannerView()->bannerAd()->adView()->superview(), banner->bannerView());
}

}  // namespace
