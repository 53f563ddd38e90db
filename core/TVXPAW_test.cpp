// Publisher web views end to end: a page of our own (testing/pages/publisher.html) with a partner
// widget of another origin, served by the local ad server, registered through the public call,
// asking the real handlers and getting its answers as window messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "core/TVXApplication.h"
#include "core/TVXPAWAppLevelSignalsController.h"
#include "core/TVXPAWController.h"
#include "core/TVXPAWScriptMessageHandler.h"
#include "core/TVXPAWSignalCollector.h"
#include "core/TVXQueryInfoCollection.h"
#include "core/TVXSDKCoreContext.h"
#include "core/TVXServerRequestTest.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNotificationCenter.h"
#include "interaction_signals/SignalTouchTracking.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Device.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::Value;

// Two hosts make two origins, so a reply sent to the wrong frame or origin shows up. SetUp routes
// both to the local server.
constexpr char kPublisherHost[] = "www.publisher.example";
constexpr char kWidgetHost[] = "widgets.partner.example";
constexpr char kPublisherOrigin[] = "http://www.publisher.example";
constexpr char kWidgetOrigin[] = "http://widgets.partner.example";

// What the pages report to the host's "pageLog" handler.
class PageLog : public tvx::ScriptMessageHandler {
 public:
  // Keeps the bodies in arrival order. Entries differ in kind: some say that the page has loaded,
  // others carry a reply with the frame and origin it reached.
  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<tvx::UserContentController>&,
                                                    const tvx::ScriptMessage& message) override {
    entries.push_back(message.body);
  }
  // The replies that reached a frame ("main" or "widget") for the paw ID.
  std::vector<Value> replies(const std::string& frame, const std::string& pawID) const {
    // An entry without a reply, such as the one for loading, has no paw ID to compare equal and is
    // passed over.
    std::vector<Value> found;
    for (const Value& entry : entries) {
      if (entry["frame"] == Value(frame) && entry["reply"]["paw_id"] == Value(pawID)) found.push_back(entry);
    }
    return found;
  }
  std::vector<Value> entries;
};

// The signals the stand-in page encoded into a query string.
Value decodeSignal(const std::string& signal) {
  // Text that is not base64 or not JSON gives a null value, so a test fails on its comparison
  // instead of on the decoding.
  auto data = tvx::base64Decode(signal);
  if (!data) return Value();
  return tvx::parseJSON(data->toString()).value_or(Value());
}

class PAWTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    ServerRequestTest::SetUp();
    // The routes and pages have to be in place before a test loads the publisher page, whose
    // widget comes from the second host.
    routeHostToServer(kPublisherHost);
    routeHostToServer(kWidgetHost);
    server().respond("/publisher/index.html", tvx::adserver::Response::html(pageFile("publisher.html")));
    server().respond("/publisher/frame.html", tvx::adserver::Response::html(pageFile("publisher_frame.html")));
  }
  void TearDown() override {
    // The web view goes first and the queues are drained, so that work it left behind ends while
    // the server and the rest of the base fixture still exist.
    webView_.reset();
    runUntilIdle();
    ServerRequestTest::TearDown();
  }

  static std::string pageFile(const std::string& name) { return tvx::testing::creativeFile("../pages/" + name); }

  static void setSettings(const tvx::Dictionary& values) {
    TVXSettings::sharedInstance()->addEntriesFromDictionary(values);
    // The wait makes the new values visible to the registration or the collector that reads them
    // next.
    TVXSettings::sharedInstance()->waitForPendingWrites();
  }

  // A web view with the page log, registered through the public call, showing the publisher page
  // once its widget has loaded.
  std::shared_ptr<tvx::WebView> openPublisherPage(bool registerFirst = true) {
    // The order matters: the log handler is in the configuration before the web view is made from
    // it, and registration comes before loading, because the widget asks for signals as soon as it
    // loads.
    auto configuration = tvx::WebViewConfiguration::create();
    configuration->userContentController->addScriptMessageHandler(log_, "pageLog");
    webView_ = tvx::WebView::create(320, 480, configuration);
    if (registerFirst) TVXMobileAds::sharedInstance()->registerWebView(webView_);
    webView_->loadRequest(tvx::WebRequest(std::string(kPublisherOrigin) + "/publisher/index.html"));
    // An entry with a true "loaded" value ends the wait; until then scripts could run before the
    // widget is there.
    EXPECT_TRUE(runUntil([&] {
      for (const Value& entry : log_->entries) {
        if (entry["loaded"] == Value(true)) return true;
      }
      return false;
    }));
    return webView_;
  }

  // Runs a script and blocks until its result is back, which is why the callback can write to
  // locals by reference. Many callers end the script with 0, so that the result is a plain number
  // whatever the page's own function returns.
  Value evaluate(const std::string& script) {
    bool done = false;
    Value out;
    webView_->evaluateJavaScript(script, [&](const Value& v, const tvx::ErrorRef& error) {
      // The message after the check is built only when the check fails, that is when there is an
      // error to describe.
      EXPECT_FALSE(error) << script << ": " << error->description();
      out = v;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out;
  }

  // Waits for the reply to the paw ID in the frame and returns it.
  Value waitForReply(const std::string& frame, const std::string& pawID) {
    EXPECT_TRUE(runUntil([&] { return !log_->replies(frame, pawID).empty(); }, 20)) << frame << " " << pawID;
    // The newest reply is returned when an ID was answered more than once, and a null value after
    // a failed wait, so the caller's own checks still run.
    auto replies = log_->replies(frame, pawID);
    return replies.empty() ? Value() : replies.back();
  }

  std::shared_ptr<PageLog> log_ = std::make_shared<PageLog>();
  std::shared_ptr<tvx::WebView> webView_;
};

// The experiment IDs are an intersection: 3, 1 and 9 are active, 1, 2 and 3 are allowed, so the
// page must see 1 and 3. The 9 is not allowed and the 2 is not active.
TEST_F(PAWTest, PageAndPartnerWidgetGetSignalsEachAtItsOwnOrigin) {
  // The active experiment IDs come with the SDK core constants.
  configurePage(Value::dictionary({{"sdkConstants", Value::dictionary({{"a_experiment_id", "3,1,9"}})}}));
  // A script from the server is never run in the page; it only may switch the feature on.
  setSettings({{TVXSettingsKeyPAWAppLevelSignalsEnabled, "1"},
               {TVXSettingsKeyPAWAppLevelSignalsExperimentIDsAllowList, Value::array({"1", "2", "3"})},
               {TVXSettingsKeyPAWAppLevelSignalsScript, "window.serverScript = '@PAW_APP_LEVEL_SIGNALS_BASE_64@';"}});
  openPublisherPage();

  // The widget asked on load; its answers reached its own frame at its own origin.
  Value widgetQuery = waitForReply("widget", "frame-query");
  EXPECT_EQ(widgetQuery["origin"], Value(kWidgetOrigin));
  // No success keep time is set in this test, so nothing is cached and the page is told to keep
  // the signal for 0 ms.
  EXPECT_EQ(widgetQuery["reply"]["sdk_ttl_ms"], Value(0));
  Value widgetSignals = decodeSignal(widgetQuery["reply"]["signal"].stringValue());
  EXPECT_EQ(widgetSignals["signal_type"], Value(TVXSCARRequestTypePAW)) << tvx::describeValue(widgetQuery["reply"]);
  Value widgetView = waitForReply("widget", "frame-view");
  EXPECT_EQ(widgetView["origin"], Value(kWidgetOrigin));
  // A search from position 0 that finds the text at 0 means the signal starts with "ms=".
  EXPECT_EQ(widgetView["reply"]["signal"].stringValue().rfind("ms=", 0), 0u) << tvx::describeValue(widgetView["reply"]);
  // App-level signals go to main frames only.
  EXPECT_EQ(widgetView["hasAppLevelSignals"], Value(false));
  // The widget's answer must not have reached the page around it.
  EXPECT_TRUE(log_->replies("main", "frame-query").empty());

  // The publisher's own page.
  evaluate("askQueryInfo('main-query'); askViewSignals('main-view'); askClickSignals('main-click', 'click-abc'); 0");
  Value query = waitForReply("main", "main-query");
  EXPECT_EQ(query["origin"], Value(kPublisherOrigin));
  Value signals = decodeSignal(query["reply"]["signal"].stringValue());
  ASSERT_TRUE(signals.isDictionary()) << tvx::describeValue(query["reply"]);
  EXPECT_EQ(signals["signal_type"], Value(TVXSCARRequestTypePAW));
  EXPECT_NE(signals["request_id"], widgetSignals["request_id"]);  // a generation per message
  tvx::ErrorRef error;
  // The request ID inside the signal must lead back to a stored query info, which ties what the
  // page received to what the SDK kept.
  EXPECT_TRUE(TVXQueryInfoCollection::sharedInstance()->queryInfoForRequestID(signals["request_id"].stringValue(), "", 0, &error));
  EXPECT_EQ(waitForReply("main", "main-view")["reply"]["signal"].stringValue().rfind("ms=", 0), 0u);
  Value click = waitForReply("main", "main-click")["reply"];
  EXPECT_EQ(click["signal"].stringValue().rfind("ms=", 0), 0u) << tvx::describeValue(click);
  EXPECT_EQ(click["sdk_ttl_ms"], Value(0));

  // App-level signals, decoded by the page: only the allowed active experiment IDs (the globals
  // are rewritten when the constants brought them).
  EXPECT_TRUE(runUntil([&] { return evaluate("appLevelSignals().eid") == Value(R"(["1","3"])"); }));
  // The object is turned into text in the page and parsed here, so that the whole dictionary is
  // compared and an extra key fails as well. The "eid" entry is itself a string that holds a JSON
  // array.
  Value appLevel = tvx::parseJSON(evaluate("JSON.stringify(appLevelSignals())").stringValue()).value_or(Value());
  EXPECT_EQ(appLevel, Value::dictionary({{"eid", R"(["1","3"])"},
                                         {"js", "zeph-sdk-i-v11.8.0"},
                                         {"pn", tvx::testing::kTestBundleIdentifier},
                                         {"vc", TVXApplication::sharedInstance()->version()}}))
      << tvx::describeValue(appLevel);
  EXPECT_EQ(evaluate("typeof window.serverScript"), Value("undefined"));

  // A change of experiment IDs, announced from any thread, rewrites the registered page's globals.
  setSettings({{TVXSettingsKeyExperimentIDs, Value::array({"2"})}});
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([] {
    TVXPostNotification(TVXNotificationDidUpdateSDKCoreExperimentIDs, TVXEventContext::rootContext());
  });
  EXPECT_TRUE(runUntil([&] { return evaluate("appLevelSignals().eid") == Value(R"(["2"])"); }));
}

TEST_F(PAWTest, RepliesCarryTheKeepTimeThatApplies) {
  // Whole seconds of the success keep time.
  setSettings({{TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, "2.7"}});
  openPublisherPage();
  evaluate("askQueryInfo('cached'); 0");
  Value reply = waitForReply("main", "cached")["reply"];
  EXPECT_TRUE(reply["signal"].isString());
  EXPECT_EQ(reply["sdk_ttl_ms"], Value(2000));
}

TEST_F(PAWTest, FailureRepliesCarryTheErrorsDescriptionAndItsKeepTime) {
  configure(Value::dictionary({{"failures", Value::dictionary({{"getSignals", "boom"}})}}));
  // The description the signal API gives for this failure.
  tvx::ErrorRef expected;
  bool done = false;
  // Going around the cache gives the plain error to compare with. This runs before the keep times
  // are set, so the page's request below is the one that meets the cache.
  TVXPAWSignalCollector::collectPAWSignalsWithCompletionHandlerNoCache([&](const std::shared_ptr<TVXSignal>&, const tvx::ErrorRef& e) {
    expected = e;
    done = true;
  });
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(expected);

  // The success time has to be positive for the cache to be on at all; the failure time of 5
  // seconds then applies to the error and gives 5000 ms in the reply.
  setSettings({{TVXSettingsKeyPAWSignalCacheRefreshIntervalSuccess, "30"}, {TVXSettingsKeyPAWSignalCacheRefreshIntervalFailure, "5"}});
  openPublisherPage();
  evaluate("askQueryInfo('failing'); 0");
  Value reply = waitForReply("main", "failing")["reply"];
  EXPECT_EQ(reply, Value::dictionary({{"paw_id", "failing"}, {"error", expected->localizedDescription()}, {"sdk_ttl_ms", 5000}}));
}

TEST_F(PAWTest, BadMessagesGetTheirErrorRepliesAndPageTextStaysText) {
  openPublisherPage();
  // A body with no usable paw ID is answered with an empty one, since there is nothing to echo.
  // The click cases with a good ID show that the ID is kept when the click string is missing or
  // empty.
  struct Case {
    const char* send;     // page script
    const char* pawID;    // the reply's paw_id
    const char* error;    // the reply's error text
  } cases[] = {
      {"sdk('getQrxViewSignals', 'main-v')", "", "Invalid message body format. Requires dictionary."},
      {"sdk('getQrxViewSignals', {paw_id: ''})", "", "Invalid paw_id format."},
      {"sdk('getQrxClickSignals', {paw_id: 7, click_string: 'c'})", "", "Invalid paw_id format."},
      {"sdk('getQrxClickSignals', {paw_id: 'click-1'})", "click-1", "Invalid click_string format."},
      {"sdk('getQrxClickSignals', {paw_id: 'click-2', click_string: ''})", "click-2", "Invalid click_string format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.send);
    // Three cases share the empty ID, so waiting for any reply would be satisfied by an earlier
    // case. Waiting for the count to grow makes sure the reply belongs to this script.
    size_t before = log_->replies("main", c.pawID).size();
    evaluate(std::string(c.send) + "; 0");
    ASSERT_TRUE(runUntil([&] { return log_->replies("main", c.pawID).size() > before; }));
    Value reply = log_->replies("main", c.pawID).back()["reply"];
    EXPECT_EQ(reply, Value::dictionary({{"paw_id", c.pawID}, {"error", c.error}, {"sdk_ttl_ms", 0}}));
  }

  // Bodies of the wrong kind for query info and touches are dropped: no reply for them, one for
  // the good message after them.
  evaluate("sdk('getQrxQueryInfo', {paw_id: 'dropped'}); sdk('reportQrxTouchEvent', 'dropped');"
           "askViewSignals('after'); 0");
  waitForReply("main", "after");
  EXPECT_EQ(log_->replies("main", "after").size(), 1u);
  EXPECT_TRUE(log_->replies("main", "dropped").empty());
  // The check before this one looks at the main frame; this one covers the entries of both frames.
  for (const Value& entry : log_->entries) EXPECT_NE(entry["reply"]["paw_id"], Value("dropped"));

  // A paw ID that tries to end the literal, line separators and markup come back unchanged.
  const std::string hostile = "x\"}); window.hacked = 1; ({\"a\": \"\xE2\x80\xA8\xE2\x80\xA9</script>\\";
  evaluate("askViewSignals(" + tvx::writeJSON(Value(hostile)).value() + "); 0");
  Value reply = waitForReply("main", hostile)["reply"];
  EXPECT_EQ(reply["paw_id"], Value(hostile));
  EXPECT_EQ(evaluate("typeof window.hacked"), Value("undefined"));
}

TEST_F(PAWTest, TouchesReachTheInteractionSignalsOrAreRefused) {
  openPublisherPage();
  tvx::testing::EventRecorder recorder;
  evaluate("reportTouch(10.5, 20.4, 99.5); 0");
  runUntilIdle();
  // Values are rounded to whole numbers on the way in: 10.5 becomes 11, 20.4 becomes 20 and 99.5
  // becomes 100.
  int32_t x = 0, y = 0, duration = 0;
  tvxts_gtis(&x, &y, &duration);
  EXPECT_EQ(std::vector<int32_t>({x, y, duration}), std::vector<int32_t>({11, 20, 100}));

  // Three ways to be refused: a missing duration, an x beyond 32 bits, and an x that is text. The
  // missing and the text value both show as (null) in the message.
  evaluate("reportTouch(1, 2); reportTouch(1e12, 2, 3); sdk('reportQrxTouchEvent', {x: '1', y: 2, duration_ms: 3}); 0");
  runUntilIdle();
  recorder.settle();
  auto errors = recorder.errorMessages();  // delivered from a global queue, in any order
  std::sort(errors.begin(), errors.end());
  // The list is in sorted order to match: "(" sorts before "1", and the space in "1 2" sorts
  // before the 0 in "1000000000000".
  EXPECT_EQ(errors, (std::vector<std::string>{"Invalid touch info (null) 2 3", "Invalid touch info 1 2 (null)",
                                              "Invalid touch info 1000000000000 2 3"}));
  tvxts_gtis(&x, &y, &duration);
  EXPECT_EQ(std::vector<int32_t>({x, y, duration}), std::vector<int32_t>({11, 20, 100}));  // unchanged
}

TEST(PAWMessageParsing, TouchValuesRoundHalfAwayFromZeroWithinInt32) {
  // The range is checked on the rounded value: 2147483647.4 rounds down to the largest 32-bit
  // number and passes, while 2147483647.5 rounds up to 2147483648 and is refused. A boolean counts
  // as a number, so true is 1; NaN, infinity and a missing field are refused.
  struct Case {
    Value body;
    bool valid;
    int32_t x, y, duration;
  } cases[] = {
      {Value::dictionary({{"x", 10.5}, {"y", 20.4}, {"duration_ms", 99.5}}), true, 11, 20, 100},
      {Value::dictionary({{"x", -10.5}, {"y", -0.4}, {"duration_ms", 0}}), true, -11, 0, 0},
      {Value::dictionary({{"x", true}, {"y", 2147483647.4}, {"duration_ms", -2147483648.0}}), true, 1, 2147483647, -2147483648},
      {Value::dictionary({{"x", 2147483647.5}, {"y", 0}, {"duration_ms", 0}}), false, 0, 0, 0},
      {Value::dictionary({{"x", std::nan("")}, {"y", 0}, {"duration_ms", 0}}), false, 0, 0, 0},
      {Value::dictionary({{"x", HUGE_VAL}, {"y", 0}, {"duration_ms", 0}}), false, 0, 0, 0},
      {Value::dictionary({{"x", 1}, {"y", 2}}), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tvx::describeValue(c.body));
    auto message = tvx::parsePAWScriptMessage("reportQrxTouchEvent", c.body);
    ASSERT_EQ(message.kind, c.valid ? tvx::PAWMessage::Kind::Touch : tvx::PAWMessage::Kind::InvalidTouch);
    // The zeros in the refused rows are fillers and are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(message.x, c.x);
    EXPECT_EQ(message.y, c.y);
    EXPECT_EQ(message.durationMs, c.duration);
  }
}

TEST(PAWReplies, GoToTheFramesNetworkOriginOnly) {
  // An origin is the scheme, host and port: path, query and fragment are dropped, upper case is
  // lowered, and a port or IPv6 brackets stay. Addresses without a network host have no origin, so
  // there is nowhere to send a reply.
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://www.publisher.example/a/b?c#d", "https://www.publisher.example"},
      {"HTTP://Widgets.Partner.example:8080/", "http://widgets.partner.example:8080"},
      {"http://[::1]:81/x", "http://[::1]:81"},
      {"about:blank", std::nullopt},
      {"data:text/html,<p>x</p>", std::nullopt},
      {"file:///var/page.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TVXPAWReplyTargetOrigin(c.url), c.origin) << c.url;
  std::string script = TVXPAWJavaScriptSignalResponseFailedSnippet("id", "e", 5000, "https://a.example");
  // The text is compared whole, so the keys have to come out in a fixed order, here alphabetical.
  // The second argument of postMessage is the target origin, which the browser checks before it
  // delivers.
  EXPECT_EQ(script, R"(window.postMessage({"error":"e","paw_id":"id","sdk_ttl_ms":5000}, "https://a.example");)");
}

TEST_F(PAWTest, RepliesAddressedToAnotherOriginAreNotDelivered) {
  openPublisherPage();
  // The misaddressed message is posted first. Window messages arrive in the order they were
  // posted, so once "here" has arrived, "elsewhere" would have been seen too. Each snippet ends in
  // a semicolon, which lets them be joined.
  evaluate(TVXPAWJavaScriptSignalResponseSuccessSnippet("elsewhere", "s", 0, kWidgetOrigin) +
           TVXPAWJavaScriptSignalResponseSuccessSnippet("here", "s", 0, kPublisherOrigin) + "0");
  waitForReply("main", "here");
  EXPECT_TRUE(log_->replies("main", "elsewhere").empty());
}

TEST_F(PAWTest, RegistrationOncePerContentControllerAndOnlyWhenAllowed) {
  // Both web views are made from one configuration and so share its content controller, the object
  // that holds the handlers.
  auto shared = tvx::WebViewConfiguration::create();
  auto first = tvx::WebView::create(10, 10, shared);
  auto second = tvx::WebView::create(10, 10, shared);
  TVXMobileAds::sharedInstance()->registerWebView(first);
  TVXMobileAds::sharedInstance()->registerWebView(second);  // the same controller: no second handler (which would raise)
  TVXMobileAds::sharedInstance()->registerWebView(nullptr);
  for (const std::string& name : TVXPAWSignalHandlerNames()) EXPECT_TRUE(shared->userContentController->hasHandlerNamed(name)) << name;
  EXPECT_FALSE(shared->userContentController->hasHandlerNamed(TVXPAWAppLevelSignalHandlerName));  // off by default
  EXPECT_TRUE(TVXApplication::sharedInstance()->publisherInitiatedEarlyActivitiesCalled());

  setSettings({{TVXSettingsKeyPAWRegisterWebViewEnabled, "0"}});
  // A web view with a configuration of its own is needed here, since the shared controller already
  // has the handlers.
  auto refused = tvx::WebView::create(10, 10);
  TVXMobileAds::sharedInstance()->registerWebView(refused);
  EXPECT_FALSE(refused->configuration()->userContentController->hasHandlerNamed("getQrxQueryInfo"));

  // Registration is allowed again first, so that the system version is the one reason left for the
  // refusal below.
  setSettings({{TVXSettingsKeyPAWRegisterWebViewEnabled, "1"}});
  tvx::Device::setSystemVersionForTesting("13.7");
  auto old = tvx::WebView::create(10, 10);
  TVXMobileAds::sharedInstance()->registerWebView(old);
  EXPECT_FALSE(old->configuration()->userContentController->hasHandlerNamed("getQrxQueryInfo"));
}

}  // namespace
