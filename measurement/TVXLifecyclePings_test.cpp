/*
 * Checks which lifecycle events of an ad send pings, how often, and with which macro values filled
 * in. A test attaches a configuration of URL lists to an ad, posts notifications or reports
 * clicks, and reads the requests that arrive at the local server, to which the ad hosts are
 * routed. The received() helper waits for the expected number and then drains, so a surplus ping
 * makes the size checks fail. Time is not mocked by the fixture, so timestamps are compared with a
 * tolerance.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/TVXApplication.h"
#include "diagnostics/TVXAnalytics.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXPresenting.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdLifecycleEventPingMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMeasurementTestSupport.h"
#include "platform/analytics/AppAnalytics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "testing/AdServerTest.h"

namespace tvx {
namespace {

using adserver::RecordedRequest;

// The impression test expects the extra "ms" parameter on pings to this host and not on those to
// the other one.
constexpr char kAdHost[] = "pagead.tavrix-ads.example";
constexpr char kOtherHost[] = "track.partner.example";

class TVXLifecyclePingsTest : public testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    setSetting(settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    routeHostToServer(kAdHost);
    routeHostToServer(kOtherHost);
    // Answers any path with an empty body, so a test sets up a reply of its own only where the
    // reply matters, as for the redirects.
    server().handlePrefix("/", [](const adserver::RecordedRequest&) { return adserver::Response::text(""); });
    window = Window::create(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    adView = View::create(Rect(0, 0, 320, 50));
    window->addSubview(adView);
    ad = std::make_shared<testing::MeasuredAd>();
  }
  void attach(const Value& configuration) { TVXAdLifecycleEventPingMonitor::addMonitorToAd(ad, adView, configuration); }
  // Waits for `count` requests for the path and returns them, then lets stray pings arrive.
  std::vector<RecordedRequest> received(const std::string& path, size_t count) {
    EXPECT_TRUE(runUntil([&] { return server().requestCount(path) >= count; })) << path;
    runUntilIdle();
    return server().requestsForPath(path);
  }
  static std::string url(const char* host, const std::string& pathAndQuery) { return hostURL(host, pathAndQuery); }

  std::shared_ptr<Window> window;
  std::shared_ptr<View> adView;
  std::shared_ptr<testing::MeasuredAd> ad;
};

// The repeated attach event must add no pings, while a banner refresh sends the list again. Three
// of the five entries can arrive: 7 is not a string and myapp is not a web scheme. That gives
// three requests after the load and six after the refresh.
TEST_F(TVXLifecyclePingsTest, AdLoadPingsOnceWithMacrosAndAgainAfterABannerRefresh) {
  attach(Value::dictionary(
      {{"ad_load_urls",
        Value::array({url(kOtherHost, "/load?sid=@qz_sessid@&seq=@qz_seqnum@&r=@qz_adnetrefresh@"), url(kOtherHost, "/plain"),
                      url(kOtherHost, "/lit?a=@@qz_sessid@@&b=@@@qz_sessid@@@"), 7, "myapp://load"})}}));
  TVXPostNotification(TVXNotificationAdAttachedToFormat, ad);
  TVXPostNotification(TVXNotificationAdAttachedToFormat, ad);
  ASSERT_TRUE(runUntil([&] { return server().requests().size() >= 3; }));
  auto loads = received("/load", 1);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].queryValue("sid"), TVXSessionIdentifier());
  EXPECT_EQ(loads[0].queryValue("r"), "0");
  EXPECT_EQ(server().requestCount("/plain"), 1u);
  auto literal = server().requestsForPath("/lit");
  ASSERT_EQ(literal.size(), 1u);
  // A name between doubled at signs is left as it stands. With three on each side the inner pair
  // is replaced and two remain on each side.
  EXPECT_EQ(literal[0].queryValue("a"), "@@qz_sessid@@");
  EXPECT_EQ(literal[0].queryValue("b"), "@@" + TVXSessionIdentifier() + "@@");
  // Every string of the list (not the number) draws one sequence number.
  const int64_t first = std::stoll(*loads[0].queryValue("seq"));
  EXPECT_EQ(TVXNextRequestSequenceNumber(), first + 4);

  TVXPostNotification(TVXNotificationMediationBannerDidRefresh, ad);
  ASSERT_TRUE(runUntil([&] { return server().requests().size() >= 6; }));
  loads = received("/load", 2);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1].queryValue("r"), "1");
  EXPECT_EQ(loads[1].queryValue("seq"), std::to_string(first + 5));
  EXPECT_EQ(server().requests().size(), 6u);  // the custom scheme never leaves
}

TEST_F(TVXLifecyclePingsTest, ImpressionPingsOfTheAdServerGainTheViewSignalsBeforeAdurl) {
  attach(Value::dictionary(
      {{"one_px_urls", Value::array({url(kAdHost, "/imp?ai=1&adurl=https://shop.example/x"), url(kOtherHost, "/imp?ai=2"),
                                     // A look-alike host is not the ad server's.
                                     url("pagead.tavrix-ads.example.partner.example", "/imp?ai=3")})}}));
  // Routed before the event is posted, so that the look-alike's ping also reaches the local server
  // and can be checked.
  routeHostToServer("pagead.tavrix-ads.example.partner.example");
  TVXPostNotification(TVXNotificationAdDidOnePixelImpression, ad);
  TVXPostNotification(TVXNotificationAdDidOnePixelImpression, ad);
  auto pings = received("/imp", 3);
  ASSERT_EQ(pings.size(), 3u);
  // The pings are told apart by "ai", since their order of arrival is not relied on.
  for (auto& ping : pings) {
    SCOPED_TRACE(ping.url);
    if (ping.queryValue("ai") == "1") {
      ASSERT_TRUE(ping.queryValue("ms"));
      EXPECT_FALSE(ping.queryValue("ms")->empty());
      // The value of adurl is itself a URL and has to stay the tail of the query, so the added
      // parameter goes in front of it.
      EXPECT_LT(ping.target.find("&ms="), ping.target.find("&adurl=https://shop.example/x"));
      EXPECT_TRUE(ping.target.ends_with("&adurl=https://shop.example/x"));
    } else {
      EXPECT_EQ(ping.queryValue("ms"), std::nullopt);
    }
  }
}

// Three ads share one configuration and one path, so the totals carry over: one ping from the
// first ad, none from the one that has presented, and one from the native ad make two.
TEST_F(TVXLifecyclePingsTest, PresentationErrorsPingOnceAndNotAfterPresenting) {
  const Value configuration =
      Value::dictionary({{"presentation_error_urls", Value::array({url(kOtherHost, "/perr?e=@qz_mpe@")})}});
  attach(configuration);
  TVXPostNotification(TVXNotificationAdDidFailToPresent, ad,
                      Value::dictionary({{"error", Error::make("com.tavrix.test", 5)}}));
  TVXPostNotification(TVXNotificationAdDidFailToPresent, ad, Value::dictionary({{"error", Error::make("com.tavrix.test", 6)}}));
  auto errors = received("/perr", 1);
  ASSERT_EQ(errors.size(), 1u);
  // The digit after the dot is the code of the first error, 5. The second failure, with code 6,
  // must not be pinged.
  EXPECT_EQ(errors[0].queryValue("e"), "2.5");

  // Another ad that has presented (posted by the ad itself; the presenter's post does not count).
  auto presented = std::make_shared<testing::MeasuredAd>();
  TVXAdLifecycleEventPingMonitor::addMonitorToAd(presented, adView, configuration);
  auto presenter = std::make_shared<testing::MeasuredAd>();
  TVXPostNotification(TVXNotificationPresenterDidPresent, presenter);
  TVXPostNotification(TVXNotificationPresenterDidPresent, presented);
  TVXPostNotification(TVXNotificationAdDidFailToPresent, presented);
  auto native = std::make_shared<testing::MeasuredAd>();
  TVXAdLifecycleEventPingMonitor::addMonitorToAd(native, adView, configuration);
  // The asset error uses up the ad's one error ping, so the failure posted right after it adds
  // nothing.
  TVXPostNotification(TVXNotificationNativeAdRequiredAssetError, native);
  TVXPostNotification(TVXNotificationAdDidFailToPresent, native);
  errors = received("/perr", 2);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].queryValue("e"), "1.0");
}

// The sequence counts pinged interactions only: three are ignored first, yet the first one that is
// sent carries 1 and the next 2.
TEST_F(TVXLifecyclePingsTest, OverlayInteractionsOfListedTypesCountTheirSequence) {
  attach(Value::dictionary(
      {{"overlay_urls_map",
        Value::dictionary({{"123", Value::array({url(kOtherHost, "/ov?t=@skt@&l=@label@&s=@seq@&sid=@qz_sessid@")})}})},
       {"overlay_interaction_types", Value::array({"skoverlay_touched", "skoverlay_dismissed_user"})}}));
  auto interact = [&](const char* appID, const char* type) {
    TVXPostNotification(TVXNotificationAdOverlayDidInteract, ad,
                        Value::dictionary({{"app_id", appID}, {"interaction_type", type}}));
  };
  interact("123", "skoverlay_triggered");  // not listed
  interact("999", "skoverlay_touched");    // no list for the app
  interact("123", "");                     // no type
  interact("123", "skoverlay_touched");
  interact("123", "skoverlay_dismissed_user");
  auto pings = received("/ov", 2);
  ASSERT_EQ(pings.size(), 2u);
  std::map<std::string, std::string> sequenceByLabel;
  // Keyed by label because the two pings may arrive in either order.
  for (auto& ping : pings) sequenceByLabel[*ping.queryValue("l")] = *ping.queryValue("s");
  EXPECT_EQ(sequenceByLabel, (std::map<std::string, std::string>{{"skoverlay_touched", "1"}, {"skoverlay_dismissed_user", "2"}}));
  const double now = Clock::shared().secondsSince1970();
  EXPECT_NEAR(std::stod(*pings[0].queryValue("t")), now, 60);
  // The session macro is not filled in for overlay URLs; it is sent as written.
  EXPECT_EQ(pings[0].queryValue("sid"), "@qz_sessid@");
}

// Two pings are expected from three clicks. A click with empty parameters does ping, as the banner
// refresh test also shows, so one of the two clicks that carry a parameter sends none.
TEST_F(TVXLifecyclePingsTest, EveryClickPingsTheClickList) {
  attach(Value::dictionary({{"click_urls", Value::array({url(kOtherHost, "/clk?seq=@qz_seqnum@")})}}));
  TVXDidClickURLFromAd(URL::parse("https://shop.example/"), ad, Value::dictionary());
  TVXDidClickURLFromAd(URL::parse("https://shop.example/"), ad, Value::dictionary({{"ig_cl", true}}));
  TVXDidClickURLFromAd(URL::parse("https://shop.example/"), ad, Value::dictionary({{"sc", false}}));
  auto clicks = received("/clk", 2);
  EXPECT_EQ(clicks.size(), 2u);
}

// A banner refresh reaches the pings of an ad whose only list is one that the refresh does not
// ping itself.
TEST_F(TVXLifecyclePingsTest, ABannerRefreshSetsTheRefreshMacroOfAnAdWithOnlyClickOrErrorURLs) {
  // One row per list: the configuration key, a path of its own so that requests of the two cases
  // do not mix, and the action that makes the ad ping that list.
  struct Case {
    const char* key;
    const char* path;
    std::function<void(const std::shared_ptr<testing::MeasuredAd>&)> trigger;
  };
  const Case cases[] = {
      {"click_urls", "/rclk",
       [](const auto& ad) { TVXDidClickURLFromAd(URL::parse("https://shop.example/"), ad, Value::dictionary()); }},
      {"presentation_error_urls", "/rperr", [](const auto& ad) { TVXPostNotification(TVXNotificationAdDidFailToPresent, ad); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new ad per case starts without a refresh, so the single refresh posted below makes the
    // macro 1 and not 2.
    auto refreshed = std::make_shared<testing::MeasuredAd>();
    TVXAdLifecycleEventPingMonitor::addMonitorToAd(
        refreshed, adView, Value::dictionary({{c.key, Value::array({url(kOtherHost, std::string(c.path) + "?r=@qz_adnetrefresh@")})}}));
    // Must come before the trigger, because the macro in the ping shows the refreshes seen up to
    // then.
    TVXPostNotification(TVXNotificationMediationBannerDidRefresh, refreshed);
    c.trigger(refreshed);
    auto pings = received(c.path, 1);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].queryValue("r"), "1");
  }
}

TEST_F(TVXLifecyclePingsTest, ClickPingsGoThroughTheAnalyticsBridge) {
  analytics::AppAnalytics framework;
  analytics::registerAppAnalytics(framework);
  // The value "evt-1" is the one to follow: it must replace the macro in the click URL and also
  // appear as the event ID in the notification, so that both name the same event.
  framework.identifiers->setValuesForTesting({std::nullopt, "1:app", "instance", "evt-1", std::nullopt});
  testing::BusRecorder asked({TVXNotificationAdShouldPostAnalyticsEvent}, ad);
  // The macro stands in the URL with its square brackets percent-encoded as %5B and %5D, and has
  // to be recognised in that form.
  attach(Value::dictionary({{"click_urls", Value::array({url(kOtherHost, "/aclk?nqv_aeid=%5Bqz_nqvaeid%5D")})}}));
  // A click without a URL still pings the list.
  TVXDidClickURLFromAd(std::nullopt, ad, Value::dictionary());
  auto clicks = received("/aclk", 1);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].queryValue("nqv_aeid"), "evt-1");
  ASSERT_EQ(asked.count(TVXNotificationAdShouldPostAnalyticsEvent), 1u);
  const Value info = asked.all()[0].userInfo;
  EXPECT_EQ(info[TVXAnalyticsEventParameterName], Value("_ac"));
  EXPECT_EQ(info[TVXAnalyticsEventParameterID], Value("evt-1"));
  analytics::unregisterAppAnalytics();
}

TEST_F(TVXLifecyclePingsTest, RedirectsAreFollowedOnlyToWebURLs) {
  server().respond("/to-web", adserver::Response::redirect(url(kOtherHost, "/landed")));
  server().respond("/to-file", adserver::Response::redirect("file:///etc/hosts"));
  server().respond("/to-app", adserver::Response::redirect("myapp://open"));
  attach(Value::dictionary(
      {{"click_urls", Value::array({url(kOtherHost, "/to-file"), url(kOtherHost, "/to-app"), url(kOtherHost, "/to-web")})}}));
  // Shared with the completion blocks by value, so the vector outlives the test body if a
  // completion runs late.
  auto finals = std::make_shared<std::vector<std::string>>();
  for (const char* path : {"/to-file", "/to-app"}) {
    // These two are also pinged directly, because a click gives the test no completion in which to
    // see where the redirect ended.
    TVXPinger::sharedInstance()->pingURL(URL::parse(url(kOtherHost, path)), nullptr, DispatchQueue::main(),
                                         [finals](const std::optional<URL>& final, const ErrorRef&) {
                                           // A missing final URL is recorded as an empty string,
                                           // so the count reaches 2 whether or not the ping ended
                                           // at a URL.
                                           finals->push_back(final ? final->absoluteString() : "");
                                         });
  }
  TVXDidClickURLFromAd(std::nullopt, ad, Value::dictionary());
  // Only the click list contains /to-web, so exactly one request lands here.
  EXPECT_EQ(received("/landed", 1).size(), 1u);
  ASSERT_TRUE(runUntil([&] { return finals->size() == 2; }));
  for (const std::string& final : *finals) EXPECT_TRUE(final.empty() || final.starts_with("http://")) << final;
}

// Needs neither the server nor an ad, hence no fixture. A null list stays null, and the number 3
// is dropped, which leaves two of three entries.
TEST(TVXLifecycleURLsWithReplacedMacros, FillsSessionSequenceAndRefreshZero) {
  EXPECT_TRUE(TVXAdLifecycleURLsWithReplacedMacros(Value()).isNull());
  Value out = TVXAdLifecycleURLsWithReplacedMacros(Value::array({"a?s=@qz_sessid@&r=@qz_adnetrefresh@&q=@qz_seqnum@", 3, "b"}));
  ASSERT_EQ(out.arrayValue().size(), 2u);
  const std::string& first = out[0].stringValue();
  // Searching backwards from position 0 can match at the start only, so this is a prefix test. The
  // sequence number after "q=" is left out because it depends on how many were drawn earlier in
  // the process.
  EXPECT_EQ(first.rfind("a?s=" + TVXSessionIdentifier() + "&r=0&q=", 0), 0u) << first;
  EXPECT_EQ(out[1], Value("b"));
}

}  // namespace
}  // namespace tvx
