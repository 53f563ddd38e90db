/*
 * Checks the follow-up request and the depth count as plain functions, then the renderer against a
 * scripted ad endpoint. The fixture listens for finished server requests and records each one's ad
 * unit, nesting depth and origin, which lets a test see nested loads that the outer outcome does
 * not show. Most rendering tests queue endpoint answers first, start an outer load, wait for its
 * outcome and then compare requests, records and errors. Records are in order of completion, so a
 * nested load comes before the outer load that waits for it.
 */
#include "core/TVXRecursiveAdRenderer.h"

#include <gtest/gtest.h>

#include <mutex>

#include "TavrixMobileAds/TVXExtras.h"
#include "core/TVXAdSourceTest.h"
#include "core/TVXRendererTable.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "settings/TVXSettings.h"
#include "testing/FakeRenderers.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using tvx::adserver::AdEndpoint;
using tvx::adserver::Response;
using tvx::testing::FakeAdContent;
using tvx::testing::FakeRendererClass;

// Some other network's extras.
class OtherExtras : public TVXAdNetworkExtras {};

// Every source of a parameter is given a key that collides with another or stands alone, so the
// single comparison of the extras proves both the merge order and the filtering.
TEST(TVXRecursiveRequestTest, TheFollowUpRequestTakesTheOuterKeywordsAgentAndExtras) {
  auto outerRequest = TVXRequest::request();
  outerRequest->setKeywords(std::vector<std::string>{"k"});
  outerRequest->setRequestAgent(std::string("agent"));
  // The content URL and custom targeting are set so that the checks below can show they are not
  // carried over.
  outerRequest->setContentURL(std::string("https://content.example/"));
  outerRequest->setCustomTargeting(Dictionary{{"a", "b"}});
  auto outerExtras = std::make_shared<TVXExtras>();
  // Both "shared" and "num" also appear in the configuration, but there "num" is a number, so just
  // "shared" is replaced.
  outerExtras->setAdditionalParameters(Dictionary{{"shared", "outer"}, {"num", "outer"}, {"_mediationRequestUrl", "https://m.example/"}});
  outerRequest->registerAdNetworkExtras(outerExtras);
  auto other = std::make_shared<OtherExtras>();
  outerRequest->registerAdNetworkExtras(other);
  auto outer = TVXTargeting::createWithRequest(outerRequest, std::string("/1/outer"));

  auto configuration = *tvx::parseJSON(
      R"({"ad_type":"native","data":{"pubid":"/1/next","mad_hac":true},"extras":{"shared":"config","num":5,"added":"x"}})");
  auto request = TVXRecursiveRequestForAdConfiguration(outer.get(), configuration);
  EXPECT_EQ(request->keywords(), outerRequest->keywords());
  EXPECT_EQ(request->requestAgent(), "agent");
  EXPECT_FALSE(request->contentURL());
  EXPECT_FALSE(request->customTargeting());
  EXPECT_EQ(request->adTypes(), (std::vector<std::string>{"native"}));
  auto extras = request->adNetworkExtrasFor<TVXExtras>();
  ASSERT_TRUE(extras && extras->additionalParameters());
  EXPECT_EQ(Value(*extras->additionalParameters()),
            Value(Dictionary{{"shared", "config"},
                             {"num", "outer"},  // a configuration number is dropped
                             {"added", "x"},
                             {"qz", "1"},
                             {"_mediationRequestUrl", "https://m.example/"},
                             {"_requestUrl", "https://m.example/"},
                             {"mad_hac", true}}));
  // The follow-up has an extras object of its own, so its added parameters do not leak into the
  // outer request; the other network's extras are the same object in both.
  EXPECT_NE(extras, outerExtras);
  EXPECT_EQ(request->networkExtrasMap().size(), 2u);
  EXPECT_EQ(request->adNetworkExtrasFor<OtherExtras>(), other);

  // Without outer targeting or configuration keys: only "qz"; an extra may overwrite it.
  auto bare = TVXRecursiveRequestForAdConfiguration(nullptr, Value::dictionary({{"ad_type", ""}}));
  // An empty "ad_type" must read as no ad types at all, not as a list with one empty string.
  EXPECT_FALSE(bare->adTypes());
  EXPECT_EQ(Value(*bare->adNetworkExtrasFor<TVXExtras>()->additionalParameters()), Value(Dictionary{{"qz", "1"}}));
  auto overwritten = TVXRecursiveRequestForAdConfiguration(nullptr, *tvx::parseJSON(R"({"extras":{"qz":"0"}})"));
  EXPECT_EQ(overwritten->adNetworkExtrasFor<TVXExtras>()->additionalParameters()->at("qz"), Value("0"));
}

// The cases cover input that is no dictionary, a missing key, a value of the wrong type and an
// array that cuts a chain short after one level.
TEST(TVXRecursiveRequestTest, TheNestingDepthCountsTheParentSignalsChain) {
  const struct {
    const char* json;
    size_t depth;
  } cases[] = {
      {"null", 0},
      {"{}", 0},
      {R"({"parent_signals":"x"})", 0},
      {R"({"parent_signals":{}})", 1},
      {R"({"parent_signals":{"parent_signals":{"parent_signals":{}}}})", 3},
      {R"({"parent_signals":{"parent_signals":[{}]}})", 1},
  };
  // The JSON is printed on failure, since the loop would otherwise not tell which case broke.
  for (const auto& c : cases) EXPECT_EQ(TVXRecursiveNestingDepthOfSignals(*tvx::parseJSON(c.json)), c.depth) << c.json;
}

// Adds a log of finished server requests to the ad source test base. The observer writes it and
// the tests read it, so both sides take the mutex.
class RecursiveAdRendererTest : public tvx::testing::AdSourceTestBase {
 protected:
  void SetUp() override {
    AdSourceTestBase::SetUp();
    token_ = TVXNotificationCenter::sharedInstance()->addObserverForName(
        TVXNotificationServerRequestLoadDid, nullptr, nullptr, [this](const tvx::Notification& n) {
          auto request = std::dynamic_pointer_cast<TVXServerRequest>(n.object);
          // A notification whose object is not a server request is ignored.
          if (!request) return;
          std::lock_guard lock(mutex_);
          // A missing ad unit or origin is stored as "", which is how an outer load without an
          // origin appears in the expected records. The depth is counted from the signals of the
          // request itself, so it is 0 for the outer load.
          loads_.push_back({request->targeting()->adUnitID().value_or(""), TVXRecursiveNestingDepthOfSignals(request->signals()),
                            request->targeting()->requestOrigin().value_or("")});
        });
  }
  void TearDown() override {
    // The observer captures this fixture, so it is removed before the base class is torn down and
    // the members go away.
    TVXNotificationCenter::sharedInstance()->removeEventObserver(token_);
    AdSourceTestBase::TearDown();
  }

  // Builds a configuration that asks for another ad unit. The default time-out of 10 seconds
  // leaves the nested load room to finish; the time-out test passes a shorter one.
  static std::string recursiveJSON(const std::string& nextUnit, int timeoutMs = 10000) {
    return R"({"renderers":["RecursiveRenderer"],"render_timeout_ms":)" + std::to_string(timeoutMs) +
           R"(,"ad_source_name":"recursive","data":{"pubid":")" + nextUnit + R"("}})";
  }
  std::shared_ptr<Outcome> loadOuter(const TVXAdSourceRef& source) { return load(source, bannerTargeting("/1/outer")); }

  struct LoadRecord {
    std::string adUnitID;
    size_t depth;
    std::string origin;
    // Lets the tests compare whole vectors of records in one expectation.
    bool operator==(const LoadRecord&) const = default;
  };
  std::vector<LoadRecord> loads() {
    // A copy is returned, so the caller can inspect it without holding the lock while more loads
    // finish.
    std::lock_guard lock(mutex_);
    return loads_;
  }

 private:
  std::mutex mutex_;
  std::vector<LoadRecord> loads_;
  tvx::NotificationObserverTokenRef token_;
};

// The outer list starts with a configuration that gives no ad, so the recursive one gets its turn;
// in the nested list "n0" fails and "n1" fills. This shows the nested load walking its own list
// and its winner becoming the outer ad.
TEST_F(RecursiveAdRendererTest, TheFollowUpLoadsAdsAndItsResponseInfoStandsIn) {
  EXPECT_EQ(TVXRendererClassForKey("RecursiveRenderer")->className(), "TVXRecursiveAdRenderer");
  endpoint().enqueueResponse(Response::json(AdEndpoint::responseJSON(
      "{}", "[" + fakeConfigurationJSON("first", R"("fake_result":"empty")") + "," + recursiveJSON("/1/next") + "]")));
  // Answers are served in the order queued: the one above goes to the outer request, this one to
  // the follow-up.
  endpoint().enqueueResponse(Response::json(AdEndpoint::responseJSON(
      R"({"response_id":"nested"})", "[" + fakeConfigurationJSON("n0", R"("fake_result":"error")") + "," + fakeConfigurationJSON("n1") + "]")));
  auto outcome = loadOuter(TVXAdSource::create());
  ASSERT_TRUE(runUntil([outcome] { return outcome->done; }, 20));
  ASSERT_EQ(outcome->ads.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<FakeAdContent>(outcome->ads[0])->adConfiguration()["allocation_id"], Value("n1"));
  // The failure of "n0" is not reported, because a later configuration delivered an ad.
  EXPECT_TRUE(outcome->errors.empty());
  // The outer configurations first, the nested networks in place of the recursive one.
  EXPECT_EQ(networkNames(outcome->responseInfo), (std::vector<std::string>{"first", "n0", "n1"}));
  EXPECT_EQ(endpoint().requests().size(), 2u);
  // The follow-up is recorded first, since the outer load cannot finish before its recursive
  // configuration has a result.
  EXPECT_EQ(loads(), (std::vector<LoadRecord>{{"/1/next", 1, "recursive"}, {"/1/outer", 0, ""}}));
}

// Each answer asks for another follow-up, so nothing but the depth limit ends the chain. With the
// limit at 2, the outer load at depth 0 starts depth 1, which starts depth 2; depth 3 exceeds the
// limit and is refused, which makes three requests.
TEST_F(RecursiveAdRendererTest, FollowUpsStopAtTheDepthLimitWithAnError) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyMaxRecursiveAdRequestDepth, 2}});
  endpoint().setResponseJSON(AdEndpoint::responseJSON("{}", "[" + recursiveJSON("/1/again") + "]"));
  auto outcome = loadOuter(TVXAdSource::create());
  ASSERT_TRUE(runUntil([outcome] { return outcome->done; }, 20));
  // Gives a wrongly started fourth request time to show up before the requests are counted.
  runUntilIdle();
  EXPECT_TRUE(outcome->ads.empty());
  // The outer load and two follow-ups; the third is refused without a request.
  EXPECT_EQ(endpoint().requests().size(), 3u);
  auto records = loads();
  ASSERT_EQ(records.size(), 3u);
  // The deepest load finishes first and the outer load last, so the depths run 2, 1, 0.
  EXPECT_EQ(records[0].depth, 2u);
  EXPECT_EQ(records[1].depth, 1u);
  EXPECT_EQ(records[2].depth, 0u);
  ASSERT_FALSE(outcome->errors.empty());
  bool limitError = false;
  for (const auto& error : outcome->errors) {
    // The error raised at the deepest level has to come up through two nested loads, so it is
    // searched for among all errors by its text.
    limitError |= error->localizedDescription().find("the limit is 2") != std::string::npos;
    // Compares object identity: each error must point at the outermost response info, not at one
    // left from a nested level.
    EXPECT_EQ(error->userInfo()[TVXErrorUserInfoKeyResponseInfo].objectAs<TVXResponseInfo>(), outcome->responseInfo);
  }
  EXPECT_TRUE(limitError);
}

// Calls the renderer directly, since a full outer load would attach its own response info to the
// errors and hide whether the nested one was removed.
TEST_F(RecursiveAdRendererTest, NestedErrorsComeBackWithoutTheNestedResponseInfo) {
  endpoint().enqueueResponse(Response::json(AdEndpoint::responseJSON("{}", "[" + recursiveJSON("/1/next") + "]")));
  endpoint().enqueueResponse(Response::json(AdEndpoint::responseJSON("{}", "[" + fakeConfigurationJSON("n0", R"("fake_result":"error","fake_error_code":7)") + "]")));
  // The renderer by itself, on the outer load's transaction.
  struct Seen {
    std::vector<tvx::ErrorRef> errors;
    TVXAdRenderingMetadataRef metadata;
    bool done = false;
  };
  // Shared with the callback, so a completion that comes after a failed wait still writes to live
  // memory.
  auto seen = std::make_shared<Seen>();
  auto renderer = std::make_shared<TVXRecursiveAdRenderer>();
  // This request is not loaded; it provides the targeting and signals that the renderer reads from
  // its transaction.
  auto outer = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/outer")));
  auto response = std::make_shared<TVXServerResponse>(Dictionary{{"common", Value::dictionary()}}, nullptr, tvx::Data());
  renderer->renderWithServerTransaction(std::make_shared<TVXServerTransaction>(outer, response),
                                        *tvx::parseJSON(R"({"data":{"pubid":"/1/next"}})"),
                                        TVXAdRenderingCompletionHandler(onMain(
                                            [seen](const std::vector<TVXAdContentRef>&, const std::vector<tvx::ErrorRef>& errors,
                                                   const TVXAdRenderingMetadataRef& metadata) {
                                              seen->errors = errors;
                                              seen->metadata = metadata;
                                              seen->done = true;
                                            })));
  ASSERT_TRUE(runUntil([seen] { return seen->done; }, 20));
  ASSERT_FALSE(seen->errors.empty());
  // Reading the removed key yields a null value, which is what tells that the nested info is gone.
  for (const auto& error : seen->errors) EXPECT_TRUE(error->userInfo()[TVXErrorUserInfoKeyResponseInfo].isNull());
  // The nested response info is handed over through the metadata instead, and it lists the one
  // network that was tried.
  ASSERT_TRUE(seen->metadata && seen->metadata->responseInfoOverride());
  EXPECT_FALSE(seen->metadata->adNetworkClassName());
  ASSERT_EQ(seen->metadata->responseInfoOverride()->adNetworkInfoArray().size(), 1u);
  EXPECT_EQ(seen->metadata->responseInfoOverride()->adNetworkInfoArray()[0]->adSourceName(), "n0");
}

// The follow-up is still waiting for its answer when the outer render's 1000 ms run out. The outer
// load must end with an error at once, and the late answer must not lead to a render.
TEST_F(RecursiveAdRendererTest, TheOuterTimeOutInvalidatesTheFollowUp) {
  endpoint().enqueueResponse(Response::json(AdEndpoint::responseJSON("{}", "[" + recursiveJSON("/1/slow", 1000) + "]")));
  // The follow-up's answer comes back after the outer render has timed out.
  endpoint().enqueueResponse(Response::json(AdEndpoint::responseJSON("{}", "[" + fakeConfigurationJSON("late") + "]")).withDelay(1.0));
  ASSERT_TRUE(controllerContext());
  useMockTime();
  // Atomic because the notification may be posted on a thread other than the test's.
  std::atomic<int> renderWills{0};
  auto token = TVXNotificationCenter::sharedInstance()->addObserverForName(
      TVXNotificationServerRequestRenderWill, nullptr, nullptr, [&](const tvx::Notification&) { ++renderWills; });
  auto outcome = loadOuter(TVXAdSource::create());
  // Time moves on after the second request has arrived, so the time-out strikes while the
  // follow-up is in flight and not before it exists.
  ASSERT_TRUE(advanceUntil([&] { return endpoint().requests().size() == 2; }));
  advance(1.0);  // the outer render's time-out
  ASSERT_TRUE(advanceUntil([outcome] { return outcome->done; }));
  // The time-out is the single error; the cancelled follow-up adds none of its own.
  ASSERT_EQ(outcome->errors.size(), 1u);
  EXPECT_TRUE(outcome->ads.empty());
  // The follow-up ends at its render check, invalidated; nothing of it renders.
  ASSERT_TRUE(advanceUntil([&] { return loads().size() == 2; }));
  runUntilIdle();
  EXPECT_EQ(renderWills, 1);  // the outer load's only
  EXPECT_TRUE(fakes_->renders().empty());
  // The observer refers to a local counter, so it has to be gone before the test returns.
  TVXNotificationCenter::sharedInstance()->removeEventObserver(token);
}

}  // namespace
