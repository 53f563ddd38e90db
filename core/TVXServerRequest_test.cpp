/*
 * Drives a server request through its stages against a configurable script page and ad endpoint,
 * then checks what was sent, what came back and which notifications were posted. The load tests
 * follow one path: configure() sets the script's answers, makeRequest() builds the request,
 * prepare() runs the stages up to the URL build, and transact() sends and normalises. The adapter
 * fixture instead fills the settings cache and installs recording services, so adapter selection
 * is checked without an exchange. The cookie store and the settings are shared instances, so the
 * state a test relies on is put in place before the step that reads it.
 */
#include "core/TVXServerRequest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>

#include "core/TVXNetworkServerTransactionSource.h"
#include "core/TVXSDKCoreContext.h"
#include "core/TVXServerRequestTest.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNotificationCenter.h"
#include "mediation/TVXAdapterVersionSignalSource.h"
#include "mediation/TVXMediationAdapter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "settings/TVXCLDCache.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsValueConversion.h"
#include "signals/TVXRequestParameters.h"
#include "signals/TVXSignalSourceFactories.h"
#include "testing/EventRecorder.h"
#include "testing/FakeAdapters.h"
#include "testing/PlatformTest.h"
#include "testing/SDKCoreTest.h"
#include "testing/adserver/AdEndpoint.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;
using tvx::testing::expectError;
using tvx::testing::NotificationLog;
using tvx::testing::ServerRequestTest;
// Where a request goes when a test's "adRequest" gives no "url"; the script is also told this
// address as its base_url.
constexpr const char* kAdURL = tvx::testing::kServerRequestTestAdURL;

TEST_F(ServerRequestTest, LoadSendsTheScriptsRequestAndNormalisesTheAnswer) {
  // Each value set here is looked for again further down: the body and type in the received HTTP
  // request, the request id on the request and in its context.
  configure(Value::dictionary({{"adRequest", Value::dictionary({{"post_body", "{\"q\":1}"},
                                                                     {"content_type", "application/json"},
                                                                     {"cookies_include", true},
                                                                     {"request_id", "rid-7"}})}}));
  // Two ad configurations are given so that their order can be checked, and X-Extra is there only
  // to be found again in what the normalising script receives.
  endpoint().setResponse(tvx::adserver::Response::json(
                             AdEndpoint::responseJSON(R"({"prx_query_id":"q1"})", R"([{"ad_html":"<p>1</p>"},{"ad_html":"<p>2</p>"}])",
                                                      R"([{"action":"storeSetting","key":"k"}])"))
                             .withHeader("X-Extra", "e"));
  auto request = makeRequest(std::vector<std::string>{"banner", "native"});
  // The log has to exist before prepare(), because the first notifications compared at the end are
  // posted during that call.
  NotificationLog log(request);
  // prepare() returns the error of the stages, so a null result means success; nothing has reached
  // the endpoint's request list yet.
  ASSERT_FALSE(prepare(request));
  EXPECT_EQ(request->requestID(), "rid-7");
  EXPECT_EQ(request->context()->userInfo()["request_id"], Value("rid-7"));
  EXPECT_EQ(request->context()->userInfo()["ad_types"], Value("banner,native"));
  ASSERT_TRUE(request->baseURL());
  EXPECT_EQ(request->baseURL()->absoluteString(), kAdURL);
  EXPECT_EQ(request->signals()[TVXParameterAdSlotID], Value("/123/unit"));

  auto result = transact(request);
  ASSERT_FALSE(result->error);
  // A load may succeed without a transaction when the answer holds no response, so this is
  // asserted before the pointer is followed.
  ASSERT_TRUE(result->transaction);
  EXPECT_EQ(result->transaction->serverRequest(), request);
  const auto& response = result->transaction->serverResponse();
  EXPECT_EQ(Value(response->common()), Value::dictionary({{TVXCommonAdConfigKeyPRXQueryID, "q1"}}));
  ASSERT_EQ(response->adConfigurations().size(), 2u);
  EXPECT_EQ(response->adConfigurations()[1][TVXAdConfigKeyAdHTML], Value("<p>2</p>"));
  EXPECT_EQ(response->rawResponse()->statusCode(), 200);
  EXPECT_EQ(result->actions, Value::array({Value::dictionary({{"action", "storeSetting"}, {"key", "k"}})}));

  // What the server received: the built URL, the body and its type, the SDK's user agent.
  auto received = endpoint().requests();
  // Exactly one entry shows that the stages before the send made no request of their own to the
  // endpoint.
  ASSERT_EQ(received.size(), 1u);
  const auto& http = received[0].http;
  EXPECT_EQ(http.method, "POST");
  EXPECT_EQ(http.body, "{\"q\":1}");
  EXPECT_EQ(http.header("Content-Type"), "application/json");
  EXPECT_EQ(http.queryValue(TVXParameterAdSlotID), "/123/unit");
  EXPECT_EQ(http.header("User-Agent"), "TestAgent/1.0");
  // The page saw status, headers (each as an array of one value) and the body.
  Value argument = lastNormalizeArgument();
  EXPECT_EQ(argument["response"]["status"], Value(200));
  EXPECT_EQ(argument["response"]["headers"]["X-Extra"], Value::array({"e"}));
  EXPECT_EQ(argument["request"]["base_url"], Value(kAdURL));
  EXPECT_EQ(argument["request"]["signals"][TVXParameterAdSlotID], Value("/123/unit"));

  // The URL build's "did" is posted on another thread after the completion that starts the
  // exchange, and the exchange's "begin" follows the send that may already have answered, so
  // each of the two may come anywhere after its own stage's start (the "did" even after the whole
  // exchange); the rest keep their order.
  auto posted = [&log](const std::string& name) {
    // The names are read anew on each call, so that runUntil() notices a notification posted while
    // it is waiting.
    auto names = log.names();
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // The wait comes before the copy of the names below; a copy taken earlier could lack the late
  // "did" for good.
  ASSERT_TRUE(runUntil([&] { return posted(TVXNotificationServerRequestURLBuildDid); }));
  auto names = log.names();
  // Gives the position of the first occurrence, or names.size() for a name that is absent. An
  // absent name would therefore pass a "greater than" check, so presence has to be established
  // separately.
  auto at = [&names](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_GT(at(TVXNotificationServerRequestURLBuildDid), at(TVXNotificationServerRequestURLBuildWill));
  EXPECT_GT(at(TVXNotificationAdNetworkAdLoadBeginDid), at(TVXNotificationServerRequestNetworkRequestWill));
  // Proves that the "begin" notification was posted at all, as the comparison above would also
  // hold for a missing one. For the URL build's "did" the wait has already shown this.
  EXPECT_LT(at(TVXNotificationAdNetworkAdLoadBeginDid), static_cast<long>(names.size()));
  // With the two floating names taken out, what remains has one fixed order and can be compared as
  // a whole list.
  std::erase(names, std::string(TVXNotificationServerRequestURLBuildDid));
  std::erase(names, std::string(TVXNotificationAdNetworkAdLoadBeginDid));
  EXPECT_EQ(names, (std::vector<std::string>{
                       TVXNotificationServerRequestSignalsUpdateWill, TVXNotificationServerRequestSignalsUpdateDid,
                       TVXNotificationServerRequestSDKCoreLoadWill, TVXNotificationServerRequestSDKCoreLoadDid,
                       TVXNotificationServerRequestURLBuildWill, TVXNotificationServerRequestNetworkRequestWill,
                       TVXNotificationServerRequestNetworkResponseDid, TVXNotificationServerRequestNormalizeResponseWill,
                       TVXNotificationServerRequestNormalizeResponseDid}));
}

// Only an explicit false switches cookie handling off; a null "cookies_include" behaves like true.
TEST_F(ServerRequestTest, CookieRuleOfTheScript) {
  const auto url = *tvx::URL::parse(kAdURL);
  struct Case {
    const char* name;
    Value cookiesInclude;
    bool handled;
  };
  const Case cases[] = {{"null", Value(), true}, {"true", Value(true), true}, {"false", Value(false), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = tvx::HTTPCookieStorage::shared();
    // The store is shared by the passes of this loop. Without the clearing, "fresh" stored by the
    // null case would be sent in the true case, where only "old" is expected.
    for (const auto& cookie : store->cookiesForURL(url)) store->deleteCookie(cookie);
    store->setCookie({.name = "old", .value = "1", .domain = "mads.tavrix-ads.example"});
    configure(Value::dictionary({{"adRequest", Value::dictionary({{"cookies_include", c.cookiesInclude}})}}));
    // The answer sets a cookie of its own, so that storing can be told apart from sending.
    endpoint().setResponse(tvx::adserver::Response::json(AdEndpoint::responseJSON("{}", "[]")).withHeader("Set-Cookie", "fresh=2"));
    auto request = makeRequest();
    ASSERT_FALSE(prepare(request));
    ASSERT_TRUE(request->URLRequest());
    EXPECT_EQ(request->URLRequest()->httpShouldHandleCookies(), c.handled);
    // The endpoint's list grows over the passes, so the check is on the difference: one more entry
    // after this exchange.
    size_t before = endpoint().requests().size();
    ASSERT_FALSE(transact(request)->error);
    auto received = endpoint().requests();
    ASSERT_EQ(received.size(), before + 1);
    // Called on the spot, so it holds the cookie names as they are after the exchange; a set makes
    // the comparison independent of the store's order.
    auto names = [&] {
      std::set<std::string> n;
      for (const auto& cookie : store->cookiesForURL(url)) n.insert(cookie.name);
      return n;
    }();
    if (c.handled) {
      // "fresh" comes with the answer, too late to be sent, so the server sees "old" alone while
      // the store ends up with both.
      EXPECT_EQ(received.back().cookies, (std::map<std::string, std::string>{{"old", "1"}}));
      EXPECT_EQ(names, (std::set<std::string>{"fresh", "old"}));
    } else {
      // Cleared before the send, neither sent nor stored.
      EXPECT_TRUE(received.back().cookies.empty());
      EXPECT_TRUE(names.empty());
    }
  }
}

TEST_F(ServerRequestTest, OnlyAnHTTPURLOfTheScriptIsSent) {
  struct Case {
    Value url;
    bool sent;
  };
  // An absolute http URL passes, with or without a query. Other schemes, a path without a host, an
  // empty string and a value that is not a string all end the same way, without a request.
  const Case cases[] = {
      {Value(std::string(kAdURL) + "?a=1"), true},
      {Value(std::string("http://mads.tavrix-ads.example/mads/gma")), true},
      {Value("file:///etc/passwd"), false},
      {Value("javascript:alert(1)"), false},
      {Value("ftp://mads.tavrix-ads.example/mads/gma"), false},
      {Value("data:text/plain,x"), false},
      {Value("/mads/gma"), false},
      {Value(""), false},
      {Value(42), false},
  };
  for (const auto& c : cases) {
    // The last case is a number, so its label is written out instead of being read as a string.
    SCOPED_TRACE(c.url.isString() ? c.url.stringValue() : "number");
    configure(Value::dictionary({{"adRequest", Value::dictionary({{"url", c.url}})}}));
    auto request = makeRequest();
    // The build itself reports success; the send refuses.
    ASSERT_FALSE(prepare(request));
    // A refused URL shows after the build only as a missing URLRequest, so callers can't rely on
    // the null error of prepare() alone.
    EXPECT_EQ(request->URLRequest().has_value(), c.sent);
    // Taken after prepare(), so the difference counts what transact() sends and nothing else.
    size_t before = endpoint().requests().size();
    auto result = transact(request);
    if (c.sent) {
      EXPECT_FALSE(result->error);
      EXPECT_EQ(endpoint().requests().size(), before + 1);
    } else {
      // The refusal surfaces here, at the send, as internal error 8, with no transaction beside
      // it.
      expectError(result->error, TVXErrorDomainInternal, 8, "Invalid URL request.");
      EXPECT_FALSE(result->transaction);
      EXPECT_EQ(endpoint().requests().size(), before);
    }
  }
}

// Calls the request builder directly, then once through the script, to show that a content type or
// header value that could break the header lines yields no request instead of a shortened or
// altered one.
TEST_F(ServerRequestTest, HeaderValuesWithLineBreaksOrNulBuildNoRequest) {
  const auto url = tvx::URL::parse("https://pagead.tavrix-syndication.example/ping");
  // Three bytes long, which is the Content-Length of "3" expected below.
  const auto body = tvx::Data::fromString("x=1");
  struct Case {
    const char* name;
    std::optional<tvx::HTTPHeaders> headers;
    std::optional<std::string> type;
    bool built;
  };
  // The NUL case passes its length, 10 characters of "text/plain" plus the NUL and the x making
  // 12; without it the string would end at the NUL and be a valid type. The last case has no type,
  // so header values are checked even where no POST would result.
  const Case cases[] = {
      {"plain", tvx::HTTPHeaders{{"X-A", "1"}}, "text/plain", true},
      {"CR LF in the type", std::nullopt, "text/plain\r\nX-Evil: 1", false},
      {"LF in the type", std::nullopt, "text/plain\nX-Evil: 1", false},
      {"NUL in the type", std::nullopt, std::string("text/plain\0x", 12), false},
      {"CR in a value", tvx::HTTPHeaders{{"X-A", "1\rX-Evil: 1"}}, "text/plain", false},
      {"LF in a value", tvx::HTTPHeaders{{"X-A", "1\nX-Evil: 1"}}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto request = TVXRequestForURLWithDataHeadersAndType(url, body, c.headers, c.type);
    EXPECT_EQ(request.has_value(), c.built) << c.name;
  }
  // The caller's own User-Agent is given on purpose: it is replaced by the SDK's, while the method
  // and the length follow from the body.
  auto post = TVXRequestForURLWithDataHeadersAndType(url, body, tvx::HTTPHeaders{{"User-Agent", "mine"}}, "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->httpMethod(), "POST");
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Length"), "3");
  EXPECT_EQ(post->valueForHTTPHeaderField("User-Agent"), "TestAgent/1.0");
  // Without a type, or without a body, it stays a GET.
  for (auto get : {TVXRequestForURLWithDataHeadersAndType(url, body, std::nullopt, std::nullopt),
                   TVXRequestForURLWithDataHeadersAndType(url, std::nullopt, std::nullopt, "text/plain")}) {
    // Being built at all matters here: a missing type or body changes the method and drops the
    // body, but is not a failure.
    ASSERT_TRUE(get);
    EXPECT_EQ(get->httpMethod(), "GET");
    EXPECT_FALSE(get->httpBody());
  }
  // A missing URL is the one absent argument that leaves no request, even with a valid body and
  // type.
  EXPECT_FALSE(TVXRequestForURLWithDataHeadersAndType(std::nullopt, body, std::nullopt, "text/plain"));

  // A content type from the script holding a line break leaves the load without a request.
  configure(Value::dictionary({{"adRequest", Value::dictionary({{"post_body", "b"}, {"content_type", "a/b\r\nX-Evil: 1"}})}}));
  auto request = makeRequest();
  // As with a refused URL, the build reports no error; the absent URLRequest is the only sign.
  ASSERT_FALSE(prepare(request));
  EXPECT_FALSE(request->URLRequest());
}

TEST_F(ServerRequestTest, ScriptFailuresOfTheURLBuild) {
  tvx::testing::EventRecorder recorder;
  // The script refuses: its message becomes the public error and a console line.
  configure(Value::dictionary({{"failures", Value::dictionary({{"adDictionary", "{\"message\":\"Bad slot.\"}"}})}}));
  // The script's failure text is JSON, and its "message" is what reaches the caller, under the
  // public domain with code 0.
  auto refused = makeRequest();
  expectError(prepare(refused), TVXErrorDomain, 0, "Bad slot.");
  EXPECT_NE(consoleOutput().find("<Tavrix> Invalid Request. Bad slot."), std::string::npos);
  EXPECT_FALSE(refused->URLRequest());

  // Without a message, the table text.
  configure(Value::dictionary({{"failures", Value::dictionary({{"adDictionary", "not json"}})}}));
  // Text that can't be parsed as JSON yields no message, so the description comes from the table
  // entry for code 0 and the raw text is not passed on.
  expectError(prepare(makeRequest()), TVXErrorDomain, 0, TVXRequestErrorDescriptionForCode(0));

  // An error of code 2 from elsewhere than the script call is no time-out.
  auto request = makeRequest();
  auto error = std::make_shared<tvx::ErrorRef>();
  // Code 2 goes in and code 0 comes out, while the message is still taken from the JSON. The
  // result is read straight after the call, so the completion has to run before setAdReferences
  // returns.
  request->setAdReferences(Value(), tvx::Error::withDescription(TVXErrorDomain, 2, "{\"message\":\"Network.\"}"), nullptr,
                           [error](const tvx::ErrorRef& e) { *error = e; });
  expectError(*error, TVXErrorDomain, 0, "Network.");

  // No context handed over: internal error 22, once.
  auto calls = std::make_shared<int>(0);
  request->updateAdReferencesAfterSDKCoreLoad(nullptr, onMain([calls, error](const tvx::ErrorRef& e) {
    *error = e;
    ++*calls;
  }));
  ASSERT_TRUE(runUntil([calls] { return *calls > 0; }));
  // Gives a second, unwanted completion the chance to arrive; checking right after the first one
  // could not tell once from twice.
  runUntilIdle();
  EXPECT_EQ(*calls, 1);
  // Stops the test on a null error before the lines below follow the pointer.
  ASSERT_TRUE(*error);
  EXPECT_EQ((*error)->domain(), TVXErrorDomainInternal);
  EXPECT_EQ((*error)->code(), 22);
}

// Hands the context over directly, skipping the signals and core load stages, so that the time
// measured is that of the URL build alone.
TEST_F(ServerRequestTest, URLBuildTimesOutOnMockTime) {
  auto context = controllerContext();
  ASSERT_TRUE(context);
  // Makes the script leave the adDictionary call unanswered, so that only the time-out can
  // complete the build.
  configure(Value::dictionary({{"silent", Value::array({"adDictionary"})}}));
  useMockTime();
  auto request = makeRequest();
  auto done = std::make_shared<bool>(false);
  auto error = std::make_shared<tvx::ErrorRef>();
  // Set by hand because the stage that would gather the signals is not run here.
  request->setSignals(Value::dictionary({{"slotname", "/t"}}));
  request->updateAdReferencesAfterSDKCoreLoad(context, onMain([done, error](const tvx::ErrorRef& e) {
    *error = e;
    *done = true;
  }));
  double interval = TVXSettings::sharedInstance()->doubleForKey(TVXSettingsKeyJavaScriptTimeoutInterval);
  // Work already queued on the main queue runs before the clock is moved.
  drainMainQueue();
  // Stops half a second short and then adds that half. With an interval of 10, for example, the
  // clock stands at 9.5 with nothing done and reaches 10 with the second step.
  advance(interval - 0.5);
  EXPECT_FALSE(*done);
  advance(0.5);
  // The completion goes through the main queue, so reaching the deadline is not enough; the queue
  // has to run as well.
  ASSERT_TRUE(runUntil([done] { return *done; }));
  expectError(*error, TVXErrorDomainInternal, 2, "Building an ad URL timed out.");
  EXPECT_FALSE(request->URLRequest());
}

// The parsed form of an ad string, as the ad-string resolution hands it over.
class ParsedAdString : public tvx::Object, public TVXAdInfoQuerySource {
 public:
  // This dictionary is expected to become the request's signals unchanged, with nothing collected
  // and added to it.
  std::optional<tvx::Dictionary> queryDictionary() const override { return tvx::Dictionary{{"slotname", "/from/string"}}; }
};

TEST_F(ServerRequestTest, AdStringStagesUseItsQueryAndBuildNothing) {
  auto targeting = TVXTargeting::createWithAdResponseString("{}");
  // Attached directly, so the "{}" text is never relied on for the query.
  targeting->setAdInfo(std::make_shared<ParsedAdString>());
  auto request = TVXServerRequest::create(targeting);
  NotificationLog log(request);
  bool signalsDone = false;
  // Capturing a local by reference works because the handler has run by the time the call returns;
  // the same holds for the second stage below.
  request->updateSignalsWithCompletionHandler([&] { signalsDone = true; });
  EXPECT_TRUE(signalsDone);  // at once, on this thread
  EXPECT_EQ(request->signals(), Value::dictionary({{"slotname", "/from/string"}}));
  bool built = false;
  request->updateAdReferencesWithCompletionHandler([&](const tvx::ErrorRef& error) {
    EXPECT_FALSE(error);
    built = true;
  });
  EXPECT_TRUE(built);
  EXPECT_FALSE(request->URLRequest());
  // Lets notifications posted late reach the log, so the exact comparison also rules out a delayed
  // one.
  runUntilIdle();
  // The signals stage announces its start and nothing more: no "did", no core load and no URL
  // build is posted on this path.
  EXPECT_EQ(log.names(), std::vector<std::string>{TVXNotificationServerRequestSignalsUpdateWill});
}

TEST_F(ServerRequestTest, SequenceNumberFollowsParentSignals) {
  // Wraps the number in the nesting the lookup expects: quality_signals, then app, then seq_num.
  auto seq = [](int64_t n) { return Value::dictionary({{"quality_signals", Value::dictionary({{"app", Value::dictionary({{"seq_num", n}})}})}}); };
  struct Case {
    const char* name;
    Value signals;
    std::optional<int64_t> number;
  };
  // The lookup starts with the signals themselves and moves outwards through "parent_signals",
  // here up to two levels. In "own wins" the number 1 hides the parent's 2. A "quality_signals" of
  // another type, or signals that are no dictionary, give no number rather than an error.
  const Case cases[] = {
      {"own", seq(4), 4},
      {"parent", Value::dictionary({{"parent_signals", seq(7)}}), 7},
      {"grandparent", Value::dictionary({{"parent_signals", Value::dictionary({{"parent_signals", seq(9)}})}}), 9},
      {"own wins", [&] { Value v = seq(1); v.set("parent_signals", seq(2)); return v; }(), 1},
      {"none", Value::dictionary({{"quality_signals", "x"}}), std::nullopt},
      {"not a dictionary", Value::array({seq(3)}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(TVXSequenceNumberForSignals(c.signals), c.number) << c.name;
  auto request = makeRequest();
  request->setSignals(Value::dictionary({{"parent_signals", seq(12)}}));
  EXPECT_EQ(TVXSequenceNumberForRequest(*request), 12);
  // The context carries the number found in the parent signals as text, so 12 appears as the
  // string "12".
  EXPECT_EQ(request->context()->userInfo()["seq_num"], Value("12"));
}

}  // namespace

namespace {

// Deriving from TVXRTBAdapterClass is what makes an adapter registered with this class count as a
// bidding one.
class BiddingAdapterClass : public TVXRTBAdapterClass {
 public:
  // The name goes to TVXAdapterClass directly, since a virtual base is initialised by the most
  // derived class and not by the class in between.
  explicit BiddingAdapterClass(std::string name) : TVXAdapterClass(std::move(name)) {}
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {1, 0, 0}; }
};

// Sets up one adapter per selection rule and replaces the services that would look up platforms
// and build signal sources, keeping a record of what they were asked for.
class ServerRequestAdaptersTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // "Missing", "VarnelOnly" and "NotPermitted" appear in the settings below but get no class
    // here, so selection by permission can be told apart from finding a class.
    for (const char* name : {"Bidder", "Registered", "Raising"}) {
      TVXRegisterAdapterClass(std::make_shared<BiddingAdapterClass>(name), [] { return std::make_shared<TVXMediationAdapter>(); });
    }
    tvx::testing::registerFakeAdapter("Plain", tvx::testing::FakeMediationAdapterClass::SetUp::Succeed);
    auto permission = [](const char* platform, bool fullApp, bool collect, bool render) {
      return Value::dictionary({{"platform", platform},
                                {"collect_secure_signals_on_full_app", fullApp},
                                {"collect_secure_signals", collect},
                                {"enable_rendering", render}});
    };
    auto entry = [](const char* name, Value permissions) {
      return Value::dictionary({{"adapter_class_name", name}, {"permission_set", std::move(permissions)}});
    };
    auto storage = TVXSQLStorage::sharedInstance();
    storage->setStringForKey(tvx::settingsDescription(tvx::Clock::shared().secondsSinceReferenceDate()), TVXStorageKeyCLDCacheCreation);
    storage->setStringForKey("-1", TVXStorageKeyCLDCacheTTL);
    // Permissions count only for the platform MORVIK. "Bidder" is admitted by its second
    // permission, not its first; "VarnelOnly" has none that applies, and "NotPermitted" has one
    // with each flag false. The plain string at the end has to be skipped without losing the other
    // entries.
    TVXUpdateCLDCacheWithDictionary(
        {{TVXStorageKeyAdapterSettings,
          Value::array({entry("Bidder", Value::array({permission("VARNEL", false, false, false), permission("MORVIK", true, false, true)})),
                        entry("Plain", Value::array({permission("MORVIK", true, false, false)})),
                        // A name the server gives but no registered class bears.
                        entry("Missing", Value::array({permission("MORVIK", true, false, false)})),
                        entry("VarnelOnly", Value::array({permission("VARNEL", true, true, true)})),
                        entry("Registered", Value::array({permission("MORVIK", false, true, false)})),
                        entry("Raising", Value::array({permission("MORVIK", true, false, false)})),
                        entry("NotPermitted", Value::array({permission("MORVIK", false, false, false)})),
                        Value("not an entry")})}});
    tvx::ServerRequestAdapterServices services;
    // Fixes the platform for any ad unit, which decides which permission of an entry applies.
    services.platformForAdUnitID = [](const std::string&) { return std::string("MORVIK"); };
    // "Registered" needs this listing next to its collect_secure_signals flag; "NotPermitted" is
    // listed too, to show that a listing without a permission is not enough.
    services.registeredAdapterNames = [](const std::string&, const std::vector<std::string>&) {
      return std::vector<std::string>{"Registered", "NotPermitted"};
    };
    // Notes the reason and returns an empty source, so a failed adapter still has an entry among
    // the signal sources.
    services.makeFailingSignalSource = [this](const std::string& name, long reason) -> tvx::ObjectRef {
      std::lock_guard lock(mutex_);
      failures_[name] = reason;
      return TVXSignalSourceWithDictionary({});
    };
    // Counts the bidding sources asked for; the adapter object itself is not used.
    services.makeRTBAdapterSignalSource = [this](const std::string&, const tvx::ObjectRef&, const std::shared_ptr<TVXTargeting>&, bool collect) -> tvx::ObjectRef {
      std::lock_guard lock(mutex_);
      ++biddingSources_;
      return TVXSignalSourceWithDictionary({{"collect", collect}});
    };
    tvx::setServerRequestAdapterServices(std::move(services));
  }

  static TVXServerRequestRef makeRequest() {
    auto request = TVXRequest::request();
    request->setAdTypes(std::vector<std::string>{"banner"});
    return TVXServerRequest::create(TVXTargeting::createWithRequest(request, std::string("/1/unit")));
  }

  // Guards the two records below while the services write them; the test reads them after
  // updateAdapters() has returned.
  std::mutex mutex_;
  // Reason by adapter name; a later report for the same name replaces the earlier one.
  std::map<std::string, long> failures_;
  int biddingSources_ = 0;
};

TEST_F(ServerRequestAdaptersTest, AdapterDictionaryFromPermissionsAndRegistrations) {
  tvx::Dictionary adapters;
  // This step works from the settings alone: "Missing" is included though it has no class, and
  // "Raising" is included as well, since both are dealt with later, in updateAdapters().
  makeRequest()->insertAdapterSettingsIntoDictionary(adapters, "/1/unit");
  EXPECT_EQ(Value(adapters), Value::dictionary({
                                 {"Bidder", Value::dictionary({{"collect_secure_signals", true}, {"enable_rendering", true}})},
                                 {"Plain", Value::dictionary({{"collect_secure_signals", true}, {"enable_rendering", false}})},
                                 {"Missing", Value::dictionary({{"collect_secure_signals", true}, {"enable_rendering", false}})},
                                 {"Registered", Value::dictionary({{"collect_secure_signals", true}, {"enable_rendering", false}})},
                                 {"Raising", Value::dictionary({{"collect_secure_signals", true}, {"enable_rendering", false}})},
                             }));
}

TEST_F(ServerRequestAdaptersTest, SignalSourcesOnlyForRegisteredBiddingAdapters) {
  tvx::testing::EventRecorder recorder;
  // Has to be marked before updateAdapters(), which leaves a marked adapter out altogether instead
  // of giving it a failing source.
  TVXAdapterVersionSignalSource::sharedInstance()->registerAdapterClassNameRaisingException("Raising");
  auto request = makeRequest();
  request->updateAdapters();
  // "Missing" has no class and is reported with reason 1; "Plain" has one, yet gets reason 5 and
  // no bidding source.
  EXPECT_EQ(failures_, (std::map<std::string, long>{{"Missing", 1}, {"Plain", 5}}));
  // Of the five admitted adapters two fail and one is excluded, which leaves "Bidder" and
  // "Registered".
  EXPECT_EQ(biddingSources_, 2);
  auto sources = request->targeting()->signalSources();
  for (const char* key : {"Bidder", "Registered", "Missing", "Plain"}) EXPECT_TRUE(sources.count(key)) << key;
  EXPECT_FALSE(sources.count("Raising"));
  // Instances are kept for rendering only with cld_cache_adapters.
  EXPECT_TRUE(request->RTBAdapters().empty());
  // Lets pending events arrive before the list is compared as a whole.
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages(),
            std::vector<std::string>{"Adapter class raises exceptions. Excluding from signal collection. Adapter: Raising"});

  TVXSettings::sharedInstance()->addEntriesFromDictionary(
      {{TVXSettingsKeyCLDShouldAllowAdapterCaching, true}, {TVXSettingsKeyEnableAdapterFailsToInstantiateErrors, false}});
  // Drops the first run's entries, so that an empty map afterwards speaks for the second run only.
  failures_.clear();
  auto caching = makeRequest();
  caching->updateAdapters();
  EXPECT_TRUE(failures_.empty());
  auto kept = caching->RTBAdapters();
  // Both bidding adapters get a source, but only "Bidder" has enable_rendering in its MORVIK
  // permission, so it alone is kept.
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.count("Bidder"));
  caching->clearRTBAdapters();
  EXPECT_TRUE(caching->RTBAdapters().empty());
}

}  // namespace

namespace {

TEST(TVXIsResourceRequestTest, OnlyARequestOfAnotherDocumentIsAResource) {
  struct Case {
    const char* url;
    const char* mainDocument;
    bool resource;
  };
  // A request is a resource when its main document is a valid URL different from its own. An empty
  // or unparsable main document differs as text too, but counts as no document, so the answer is
  // false.
  const Case cases[] = {
      {"https://ads.example/img.png", "https://ads.example/creative.html", true},
      {"https://ads.example/creative.html", "https://ads.example/creative.html", false},
      {"https://ads.example/creative.html", "", false},
      {"https://ads.example/creative.html", "not a url", false},
  };
  for (const auto& c : cases) {
    tvx::WebRequest request(c.url);
    request.mainDocumentURL = c.mainDocument;
    EXPECT_EQ(TVXIsResourceRequest(request), c.resource) << c.url << " in " << c.mainDocument;
  }
}

// The signals stage stores on a global queue while later stages and the bidding adapters read.
TEST_F(ServerRequestTest, StoredSignalsAndKeptAdaptersAreReadFromAnotherThread) {
  // Carries no behaviour; the test needs only some object to store under many names.
  struct Adapter : tvx::Object {};
  auto request = makeRequest(std::vector<std::string>{"banner"});
  auto adapter = std::make_shared<Adapter>();
  tvx::DispatchGroup group;
  // The lambda holds its own references to the request and the adapter, so both live as long as
  // the writer does.
  group.async(tvx::DispatchQueue::global(), [request, adapter] {
    for (int n = 0; n < 200; ++n) {
      request->setSignals(Value::dictionary(
          {{"n", n}, {"quality_signals", Value::dictionary({{"app", Value::dictionary({{"seq_num", n}})}})}}));
      // Each pass uses a new name, A0 to A199, so entries add up and a lost one would show in the
      // final size.
      request->addRTBAdapters({{"A" + std::to_string(n), adapter}});
    }
  });
  // The values read here depend on timing and are discarded; these reads exist to overlap with the
  // writer's stores.
  for (int n = 0; n < 200; ++n) {
    (void)request->signals()["n"];
    (void)request->RTBAdapters();
    (void)request->context()->userInfo();
  }
  // The final checks need the writer to be finished; after that the last pass, with n at 199,
  // decides both the signals and the sequence number.
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  EXPECT_EQ(request->signals()["n"], Value(199));
  EXPECT_EQ(request->context()->userInfo()["seq_num"], Value("199"));
  EXPECT_EQ(request->RTBAdapters().size(), 200u);
}

}  // namespace
