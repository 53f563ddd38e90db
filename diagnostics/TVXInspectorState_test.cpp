/*
 * Checks the inspector's state object, from single records up to the page that shows it. Hand-made
 * records go straight through TVXInspectorAdSlotDictionary to test budget, settings and errors;
 * records made through the shared TVXInspector test the limit that applies on recording. The whole
 * state is built once with a fixed adapter status, and a load against the local ad server follows
 * a response through to the inspector page. Settings, inspector and adapter initializer are shared
 * objects, so tests set what they need first, and work that ends on other queues is awaited with
 * runUntil.
 */
#include "diagnostics/TVXInspectorState.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "core/TVXAdSource.h"
#include "core/TVXAdapterInitializerSeam.h"
#include "core/TVXApplication.h"
#include "core/TVXServerRequestTest.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/Dispatch.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/Creatives.h"
#include "testing/EventRecorder.h"
#include "testing/FakeAdapters.h"
#include "testing/FakeRenderers.h"
#include "testing/KeyWindow.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;

// Makes a transaction without the inspector, so nothing is dropped on recording and only the
// dictionary's own budget is at work. The ad type "banner" and the request, with its body "q=1",
// are fixed; passing errors is what turns the record into a failed load.
TVXInspectorAdTransactionRef record(const std::string& body, std::vector<tvx::ErrorRef> errors = {},
                                    std::optional<tvx::Dictionary> headers = std::nullopt) {
  tvx::URLRequest request("https://mads.tavrix-ads.example/mads/gma?x=1");
  request.setHTTPBody(tvx::Data::fromString("q=1"));
  auto info = std::make_shared<TVXResponseInfo>(std::string("resp-1"), std::string("req-1"), std::nullopt, std::nullopt,
                                                std::vector<TVXAdNetworkResponseInfoRef>(), nullptr, std::nullopt, std::nullopt);
  return std::make_shared<TVXInspectorAdTransaction>(info, std::nullopt, request, headers, tvx::Data::fromString(body),
                                                     tvx::Array{Value("banner")}, tvx::Dictionary(), std::move(errors));
}

class InspectorStateTest : public tvx::testing::PlatformTest {
 protected:
  static void setSettings(const tvx::Dictionary& values) { TVXSettings::sharedInstance()->addEntriesFromDictionary(values); }
  // Returns a reference into `slots`, so the dictionary has to be a named variable that outlives
  // the result, not a temporary.
  static const Value& responseInfoOf(const tvx::Dictionary& slots, const std::string& unit, size_t index) {
    return slots.at(unit)[index]["responseInfo"];
  }
};

TEST_F(InspectorStateTest, ResponsesShareOneBudgetAndWhatDoesNotFitIsLeftOutWithAnEvent) {
  setSettings({{TVXSettingsKeyInspectorMaxAdResponseLogsLength, int64_t(100)}});
  tvx::testing::EventRecorder events;
  TVXInspector::AdTransactions transactions;
  // Walked in ad unit order: "a" takes 60, "b" 40 exactly fills the rest, "c" does not fit.
  transactions["a"] = {record(std::string(60, 'x'))};
  transactions["b"] = {record(std::string(40, 'y'))};
  // Under "c" the used total is already 100: the body "z" would make 101, and the headers of the
  // second record 114. That record's empty body costs 0 and would still fit.
  transactions["c"] = {record("z"), record("", {}, tvx::Dictionary{{"Server", Value("t")}})};
  auto slots = TVXInspectorAdSlotDictionary(transactions, nullptr);
  EXPECT_EQ(responseInfoOf(slots, "a", 0)["adResponseBody"], Value(std::string(60, 'x')));
  EXPECT_EQ(responseInfoOf(slots, "a", 0)["hasExceededMemoryLimit"], Value(false));
  EXPECT_EQ(responseInfoOf(slots, "b", 0)["adResponseBody"], Value(std::string(40, 'y')));
  EXPECT_EQ(responseInfoOf(slots, "b", 0)["hasExceededMemoryLimit"], Value(false));
  // A refused body is an empty string, not a missing key; only the flag tells it from a response
  // that was really empty.
  EXPECT_EQ(responseInfoOf(slots, "c", 0)["adResponseBody"], Value(""));
  EXPECT_EQ(responseInfoOf(slots, "c", 0)["hasExceededMemoryLimit"], Value(true));
  EXPECT_EQ(responseInfoOf(slots, "c", 1)["adResponseHeaders"], Value::dictionary());
  EXPECT_EQ(responseInfoOf(slots, "c", 1)["hasExceededMemoryLimit"], Value(true));
  events.settle();
  auto messages = events.errorMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Maximum ad response logs length exceeded. Ad response body length: 1"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Maximum ad response logs length exceeded. Ad response headers length: 14"),
            messages.end());
  // Lengths are UTF-16 code units: "é" counts once, "😀" twice.
  setSettings({{TVXSettingsKeyInspectorMaxAdResponseLogsLength, int64_t(3)}});
  TVXInspector::AdTransactions wide;
  wide["u"] = {record("é😀")};
  EXPECT_EQ(TVXInspectorAdSlotDictionary(wide, nullptr).at("u")[size_t(0)]["responseInfo"]["adResponseBody"], Value("é😀"));
}

TEST_F(InspectorStateTest, RequestAndResponseDetailsFollowTheirSettingsAndErrorsMarkAFailedLoad) {
  auto underlying = tvx::Error::withDescription("inner.domain", 5, "inner");
  // An outer error with one inner error: the dictionary nests twice and ends in {} where the inner
  // one has no underlying error.
  auto error = TVXErrorWithRequestCodeAndDescription(3, "No fill.")->withUserInfoValue(tvx::kErrorUnderlyingErrorKey, Value(underlying));
  TVXInspector::AdTransactions transactions;
  transactions["u"] = {record("body", {error})};

  auto slot = TVXInspectorAdSlotDictionary(transactions, nullptr).at("u")[size_t(0)];
  EXPECT_EQ(slot["state"], Value("AD_LOAD_FAILED"));
  EXPECT_EQ(slot["format"], Value("banner"));
  EXPECT_EQ(slot["isOutOfContext"], Value(false));
  const Value& info = slot["responseInfo"];
  EXPECT_EQ(info["responseId"], Value("resp-1"));
  EXPECT_EQ(info["adRequestUrl"], Value("https://mads.tavrix-ads.example/mads/gma?x=1"));
  EXPECT_EQ(info["postBody"], Value("q=1"));
  EXPECT_EQ(info["adResponseBody"], Value("body"));
  ASSERT_EQ(info["errors"].size(), 1u);
  EXPECT_EQ(info["errors"][size_t(0)]["errorCode"], Value(int64_t(3)));
  EXPECT_EQ(info["errors"][size_t(0)]["errorDescription"], Value("No fill."));
  EXPECT_EQ(info["errors"][size_t(0)]["underlyingError"]["errorDomain"], Value("inner.domain"));
  EXPECT_EQ(info["errors"][size_t(0)]["underlyingError"]["underlyingError"], Value::dictionary());

  // The same records are used again, so what disappears depends on the settings at the time the
  // dictionary is built, not on what was recorded.
  setSettings({{TVXSettingsKeyInspectorShouldCollectServerRequestInfo, false},
               {TVXSettingsKeyInspectorShouldCollectServerResponseInfo, false}});
  const Value bare = TVXInspectorAdSlotDictionary(transactions, nullptr).at("u")[size_t(0)]["responseInfo"];
  for (const char* key : {"adRequestUrl", "postBody", "adResponseHeaders", "adResponseBody", "hasExceededMemoryLimit"}) {
    EXPECT_FALSE(bare.contains(key)) << key;
  }
  EXPECT_TRUE(bare.contains("errors"));
}

TEST_F(InspectorStateTest, RecordsKeepResponsesOnlyUpToTheBudget) {
  setSettings({{TVXSettingsKeyInspectorMaxAdResponseLogsLength, int64_t(100)}});
  auto inspector = TVXInspector::sharedInstance();
  auto info = std::make_shared<TVXResponseInfo>();
  // Two bodies of 60 against a limit of 100: the first is kept, and the second would make 120 and
  // is dropped as it is recorded.
  for (int i = 0; i < 2; ++i) {
    inspector->recordResponseInfo(info, "/1/unit", std::nullopt, std::nullopt, std::nullopt,
                                  tvx::Data::fromString(std::string(60, 'a' + i)), tvx::Array(), tvx::Dictionary(), {});
  }
  // Records can arrive later than the call that makes them. count() comes first because at()
  // throws for an ad unit that is not there yet.
  ASSERT_TRUE(runUntil([&] { return inspector->adTransactions().count("/1/unit") && inspector->adTransactions().at("/1/unit").size() == 2; }));
  const auto& records = inspector->adTransactions().at("/1/unit");
  EXPECT_FALSE(records[0]->responseDropped());
  EXPECT_TRUE(records[1]->responseDropped());
  EXPECT_FALSE(records[1]->adResponseBody());
  auto slots = TVXInspectorAdSlotDictionary(inspector->adTransactions(), nullptr);
  // The dictionary itself sees only 60 of 100 used here; the flag comes from the record's
  // responseDropped().
  EXPECT_EQ(slots.at("/1/unit")[size_t(1)]["responseInfo"]["hasExceededMemoryLimit"], Value(true));
  EXPECT_EQ(slots.at("/1/unit")[size_t(1)]["state"], Value("AD_LOADED"));
}

// Loads end on several queues at once while a server action stores the server data: the budget
// still keeps exactly what fits.
TEST_F(InspectorStateTest, RecordsFromTwoQueuesShareOneBudget) {
  setSettings({{TVXSettingsKeyInspectorMaxAdResponseLogsLength, int64_t(100)}});
  auto inspector = TVXInspector::sharedInstance();
  tvx::DispatchGroup group;
  // Two tasks with ten bodies of 10 each make 200, twice the limit. As the bodies are equally
  // long, exactly ten are kept whichever way the tasks interleave.
  for (int queue = 0; queue < 2; ++queue) {
    group.async(tvx::DispatchQueue::global(), [inspector, queue] {
      for (int n = 0; n < 10; ++n) {
        inspector->recordResponseInfo(std::make_shared<TVXResponseInfo>(), "/1/unit", std::nullopt, std::nullopt, std::nullopt,
                                      tvx::Data::fromString(std::string(10, 'a')), tvx::Array(), tvx::Dictionary(), {});
        inspector->setServerData(tvx::Dictionary{{"queue", queue}, {"n", n}});
      }
    });
  }
  // Reads the server data while both tasks may be writing it; the results do not matter, only that
  // reading and writing can overlap.
  for (int n = 0; n < 100; ++n) (void)inspector->serverData();
  // Waiting for the group ends the calls to the inspector, but the records may still be on their
  // way, so runUntil follows.
  ASSERT_TRUE(group.wait(tvx::kDispatchTimeForever));
  ASSERT_TRUE(runUntil([&] { return inspector->adTransactions().count("/1/unit") && inspector->adTransactions().at("/1/unit").size() == 20; }));
  const auto& records = inspector->adTransactions().at("/1/unit");
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return !r->responseDropped(); }), 10);
  ASSERT_TRUE(inspector->serverData());
  // Either task may write last, but each ends with n = 9, so the last write has it in both cases.
  EXPECT_EQ(tvx::Value(*inspector->serverData())["n"], Value(9));
}

// The start-up status that the state lists.
class FixedAdapterInitializer : public tvx::AdapterInitializerSeam {
 public:
  explicit FixedAdapterInitializer(std::shared_ptr<TVXInitializationStatus> status) : status_(std::move(status)) {}
  void start(bool, std::function<void(const std::shared_ptr<TVXInitializationStatus>&)> completion) override { completion(status_); }
  std::shared_ptr<TVXInitializationStatus> status() override { return status_; }

 private:
  std::shared_ptr<TVXInitializationStatus> status_;
};

TEST_F(InspectorStateTest, TheStateListsAdaptersAppAndDefaultsForWhatIsMissing) {
  tvx::testing::registerFakeAdapter("TVXFakeStateAdapter", tvx::testing::FakeMediationAdapterClass::SetUp::Succeed);
  TVXInitializationStatus::Statuses statuses;
  // One name has a registered class, the other has none; the latency of 0.25 must come out as 250
  // milliseconds.
  statuses["TVXFakeStateAdapter"] = std::make_shared<TVXAdapterStatus>(1, 0.25, std::string("Ready"), "TVXFakeStateAdapter");
  statuses["TVXNoSuchAdapter"] = std::make_shared<TVXAdapterStatus>(0, 0, std::nullopt, "TVXNoSuchAdapter");
  tvx::setAdapterInitializer(std::make_shared<FixedAdapterInitializer>(std::make_shared<TVXInitializationStatus>(statuses)));
  TVXSQLStorage::sharedInstance()->setStringForKey("not json", TVXStorageKeyInspectorUIStorage);

  // Inputs are left at their defaults, so that the fallback values show: no transactions, gesture,
  // open action or server data.
  TVXInspectorStateInputs inputs;
  Value state(TVXInspectorStateDictionary(inputs));
  // The state is finished by now; the fixed initializer is taken out before the checks so that it
  // does not stay for other tests.
  tvx::setAdapterInitializer(nullptr);

  EXPECT_EQ(state["platform"], Value("IOS"));
  EXPECT_EQ(state["adSlots"], Value::dictionary());
  EXPECT_EQ(state["gesture"], Value("NONE"));
  EXPECT_EQ(state["openAction"], Value("UNKNOWN"));
  EXPECT_EQ(state["serverData"], Value("{}"));
  EXPECT_EQ(state["networkExtras"], Value("{}"));
  EXPECT_EQ(state["uiStorage"], Value::dictionary());
  EXPECT_EQ(state["privacy"]["tfcd"], Value(int64_t(-1)));
  EXPECT_EQ(state["appInfo"]["packageName"], Value(tvx::testing::kTestBundleIdentifier));
  EXPECT_EQ(state["appInfo"]["morvikAppId"], Value(tvx::testing::kTestApplicationIdentifier));
  EXPECT_FALSE(state.contains("plist"));
  // Adapters are listed in order of class name, so the fake one is at 0 and the one without a
  // class at 1.
  ASSERT_EQ(state["adapters"].size(), 2u);
  const Value& fake = state["adapters"][size_t(0)];
  EXPECT_EQ(fake["adapterClassName"], Value("TVXFakeStateAdapter"));
  EXPECT_EQ(fake["initializationLatencyMillis"], Value(250.0));
  EXPECT_EQ(fake["version"], Value("1.2.3"));
  EXPECT_EQ(fake["supportsInitialization"], Value(true));
  EXPECT_EQ(fake["conformance"]["TVXMediationAdapter"], Value(true));
  const Value& missing = state["adapters"][size_t(1)];
  EXPECT_EQ(missing["supportsInitialization"], Value(false));
  EXPECT_EQ(missing["description"], Value(""));
  // One entry for each protocol name in the default setting, all false as there is no class to
  // ask.
  ASSERT_EQ(missing["conformance"].size(), 4u);
  for (const auto& [name, conforms] : missing["conformance"].dictionaryValue()) EXPECT_EQ(conforms, Value(false)) << name;
  // The whole object is valid JSON.
  EXPECT_TRUE(TVXJSONSerialize(state));
}

// A load against the local ad server while the inspector is enabled.
class InspectorRecordTest : public tvx::testing::ServerRequestTest {
 protected:
  void SetUp() override {
    // The base class goes first because the routing and the landing pages need its server.
    ServerRequestTest::SetUp();
    fakes_.emplace();
    routeHostToServer(tvx::kSettingsInspectorHost);
    tvx::testing::serveLandingPages(server());
    TVXSettings::sharedInstance()->addEntriesFromDictionary(
        {{TVXSettingsKeyAdInspectorURLString, std::string("https://") + tvx::kSettingsInspectorHost + "/pages/inspector.html"}});
    keyWindow_ = tvx::testing::makeKeyWindow();
  }
  void TearDown() override {
    fakes_.reset();
    ServerRequestTest::TearDown();
  }
  // Starts a banner load and runs the queues until its completion has been called. A failed ASSERT
  // here leaves only this helper, so the calling test goes on.
  void loadAndWait() {
    auto request = TVXRequest::request();
    request->setAdTypes(std::vector<std::string>{"banner"});
    bool done = false;
    TVXAdSource::create()->loadAdsWithTargeting(TVXTargeting::createWithRequest(request, std::string("/123/unit")),
                                               [&done](const auto&, const auto&, const auto&) {
                                                 // Sets the flag on the main queue, where runUntil
                                                 // polls it, whichever queue the completion comes on.
                                                 tvx::DispatchQueue::main()->async([&done] { done = true; });
                                               });
    ASSERT_TRUE(runUntil([&] { return done; }, 20));
    // Recording can trail the completion; this gives it time to finish.
    runUntilIdle();
  }
  std::optional<tvx::testing::FakeRendererClass> fakes_;
  tvx::testing::KeyWindow keyWindow_;
};

TEST_F(InspectorRecordTest, ALoadIsRecordedAndShownToThePage) {
  // Kept as a variable because the recorded body must later match it exactly; the extras in it are
  // expected under "transactionExtras".
  const std::string body = AdEndpoint::responseJSON(
      R"({"inspector_ad_transaction_extras":{"note":"first"}})",
      R"([{"renderers":["FakeRenderer"],"render_timeout_ms":10000,"allocation_id":"c0","ad_source_name":"c0"}])");
  endpoint().setResponseJSON(body);

  // Without test mode the inspector does not count as enabled, and the load must leave no record.
  TVXApplication::sharedInstance()->setAppLevelTestMode(false);
  loadAndWait();  // not enabled: no record
  auto inspector = TVXInspector::sharedInstance();
  runUntilIdle();
  EXPECT_TRUE(inspector->adTransactions().empty());

  TVXApplication::sharedInstance()->setAppLevelTestMode(true);
  loadAndWait();
  ASSERT_TRUE(runUntil([&] { return inspector->adTransactions().count("/123/unit") > 0; }));
  ASSERT_EQ(inspector->adTransactions().at("/123/unit").size(), 1u);

  bool closed = false;
  inspector->presentInspectorFromViewControllerOpenActionCompletionHandler(keyWindow_.root, std::string("API"),
                                                                           [&](const tvx::ErrorRef&) { closed = true; });
  const auto& webView = inspector->webViewController()->webView();
  auto evaluate = [&](const std::string& script) {
    bool done = false;
    Value out;
    webView->evaluateJavaScript(script, [&](const Value& v, const tvx::ErrorRef&) {
      out = v;
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out;
  };
  // The page's script creates window.states; until then the && avoids reading the length of
  // something undefined, and the wait goes on.
  ASSERT_TRUE(runUntil([&] { return !webView->isLoading() && evaluate("window.states && window.states.length").integerValue() > 0; }));
  // The object comes back as JSON text and is parsed here, so the checks see what the page
  // received.
  Value state = *tvx::parseJSON(evaluate("JSON.stringify(lastState())").stringValue());
  const Value& slot = state["adSlots"]["/123/unit"][size_t(0)];
  EXPECT_EQ(slot["state"], Value("AD_LOADED"));
  EXPECT_EQ(slot["format"], Value("banner"));
  EXPECT_EQ(slot["transactionExtras"], Value::dictionary({{"note", "first"}}));
  EXPECT_EQ(slot["responseInfo"]["adResponseBody"], Value(body));
  // rfind with position 0 tests for a prefix, which leaves open what follows the base URL.
  EXPECT_EQ(slot["responseInfo"]["adRequestUrl"].stringValue().rfind(tvx::testing::kServerRequestTestAdURL, 0), 0u)
      << slot["responseInfo"]["adRequestUrl"].stringValue();
  EXPECT_EQ(slot["responseInfo"]["adResponseHeaders"]["Content-Type"].stringValue().rfind("application/json", 0), 0u);
  // The page lists it for a person.
  EXPECT_NE(evaluate("document.getElementById('slots').textContent").stringValue().find("/123/unit: banner AD_LOADED"),
            std::string::npos);
  evaluate("closeInspector(); true");
  // The completion handler writes to the local `closed`, so the test must not end before it has
  // run.
  ASSERT_TRUE(runUntil([&] { return closed; }));
}

}  // namespace
