/*
 * Runs whole passes of the pipeline under mock time, with fake renderers whose delay and result
 * come from the configuration itself. A test hands its configurations to render(), moves the clock
 * with step() and then compares start times, pinged URLs, errors and response info. Completions
 * and pings can arrive on other threads, so the fixture records them under a mutex and drains the
 * queues before reading them. In the expected URLs, s lists allocation, exit status and
 * milliseconds for each configuration, and t is the duration of the pass in milliseconds.
 */
#include "core/TVXRenderPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "core/TVXAdConfigurationRenderStatistics.h"
#include "core/TVXServerRequest.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXTime.h"
#include "testing/EventRecorder.h"
#include "testing/FakeAdapters.h"
#include "testing/FakeRenderers.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;
using tvx::testing::FakeAdContent;
using tvx::testing::FakeRendererClass;

// An ad configuration rendered by the fake renderer with a 10 s time-out, its allocation and fill
// URL named after `id`, plus `extra`.
Value configuration(const std::string& id, Dictionary extra = {}) {
  Dictionary c{{"renderers", Value::array({"FakeRenderer"})},
               {"render_timeout_ms", 10000},
               {"allocation_id", id},
               {"ad_source_name", id},
               {"fill_urls", Value::array({"https://fill.example/" + id + "?s=@qz_adnetstatus@&t=@qz_ttr@",
                                           "ftp://fill.example/" + id})}};
  // Entries of `extra` replace the defaults of the same name, so a test can shorten the time-out
  // to 500 or set it to a null value.
  for (auto& [key, value] : extra) c[key] = value;
  return Value(std::move(c));
}

// Keeps the state of one pass at a time. A test that renders several times has to reset outcome_
// itself, because the completion appends to adIDs and counts up calls.
class RenderPipelineTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    useMockTime();
    fakes_.emplace();
    // Records the URL in place of sending it. The finishing step pings from the lock queue, hence
    // the mutex.
    TVXSetRenderConversionPingHandlerForTesting([this](const tvx::URL& url) {
      std::lock_guard lock(mutex_);
      pings_.push_back(url.absoluteString());
    });
  }

  struct Outcome {
    bool done = false;
    // Counted besides `done`, since a flag alone would not show a second completion.
    int calls = 0;
    std::vector<TVXAdContentRef> ads;
    std::vector<std::string> adIDs;  // the allocation of each ad's configuration
    std::vector<tvx::ErrorRef> errors;
    TVXResponseInfoRef responseInfo;
    bool onGlobalQueue = false;  // the completion ran in a default global queue's own block
  };

  // Starts the pipeline on a transaction with these configurations and common configuration.
  void render(Value configurations, Dictionary common = {}) {
    auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/unit")));
    auto response = std::make_shared<TVXServerResponse>(Dictionary{{"common", common}, {"ad_configs", configurations}},
                                                        nullptr, tvx::Data());
    // Kept in the fixture because the start block reads it, possibly later on another queue, and
    // because a test looks at its request's context afterwards.
    transaction_ = std::make_shared<TVXServerTransaction>(request, response);
    auto start = [this] {
      TVXRenderServerTransaction(transaction_, [this](const std::vector<TVXAdContentRef>& ads,
                                                     const std::vector<tvx::ErrorRef>& errors,
                                                     const TVXResponseInfoRef& responseInfo) {
        std::lock_guard lock(mutex_);
        outcome_.done = true;
        ++outcome_.calls;
        // Asks for the current queue inside the completion, as this cannot be found out once it
        // has returned.
        outcome_.onGlobalQueue =
            !tvx::isMainThread() && tvx::DispatchQueue::current() == tvx::DispatchQueue::global(tvx::QoS::Default);
        outcome_.ads = ads;
        for (const auto& ad : ads) {
          // Goes from the ad back to the configuration it was rendered from, so tests can name the
          // winner by its allocation.
          outcome_.adIDs.push_back(std::dynamic_pointer_cast<FakeAdContent>(ad)->adConfiguration()["allocation_id"].stringValue());
        }
        outcome_.errors = errors;
        outcome_.responseInfo = responseInfo;
      });
    };
    if (startFromGlobalQueue_) {
      tvx::DispatchQueue::global(tvx::QoS::Default)->async(start);
    } else {
      start();
    }
    runUntilIdle();
  }
  void TearDown() override {
    // The fakes go before the base class is torn down, the reverse of the order in SetUp.
    fakes_.reset();
    PlatformTest::TearDown();
  }
  // Moves the clock first and then runs what has become due, including configurations that start
  // because an earlier one ended.
  void step(double seconds) {
    advance(seconds);
    runUntilIdle();
  }
  Outcome outcome() {
    runUntilIdle();
    std::lock_guard lock(mutex_);
    return outcome_;
  }
  // Empties the list as it reads it, so each check sees the pings since the one before.
  std::vector<std::string> takePings() {
    runUntilIdle();
    std::lock_guard lock(mutex_);
    return std::exchange(pings_, {});
  }
  // When each render started, by its configuration's allocation, sorted (renders start on a
  // global queue in any order).
  std::vector<std::string> startsOf(const FakeRendererClass& fakes) {
    std::vector<std::string> starts;
    for (const auto& r : fakes.renders()) {
      // Whole seconds since t0_, which the test has to set before render(). A start three seconds
      // into the pass reads "c1@3".
      starts.push_back(r->adConfiguration()["allocation_id"].stringValue() + "@" + std::to_string(int(r->startedAt() - t0_)));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
  }

  // Optional, so that the fakes can be made after the base class is set up and dropped before it
  // is torn down.
  std::optional<FakeRendererClass> fakes_;
  bool startFromGlobalQueue_ = false;
  double t0_ = 0;
  TVXServerTransactionRef transaction_;
  // Guards outcome_ and pings_, which the pipeline's threads write and the test reads.
  std::mutex mutex_;
  Outcome outcome_;
  std::vector<std::string> pings_;
};

// Timeline: c0, c2 and c3 start at 0 and fill the limit of three. c3 ends at 1, c2 at 2 and c0 at
// 3, without ads. c1 then takes key A, ends at 4 and wins as the lowest index with ads.
TEST_F(RenderPipelineTest, LowestIndexWinsOnceEveryEarlierEndedAndParallelKeysNeverOverlap) {
  t0_ = TVXTimeIntervalSinceBoot();
  render(Value::array({
             configuration("c0", {{"parallel_key", "A"}, {"fake_delay", 3}, {"fake_result", "empty"}}),
             configuration("c1", {{"parallel_key", "A"}, {"fake_delay", 1}}),
             configuration("c2", {{"parallel_key", "B"}, {"fake_delay", 2}}),
             configuration("c3", {{"fake_delay", 1}}),
             configuration("c4"),
         }),
         {{"max_parallel_renderers", 3}});
  // c1 waits for its key; the limit keeps c4 out.
  EXPECT_EQ(startsOf(*fakes_), (std::vector<std::string>{"c0@0", "c2@0", "c3@0"}));
  // The place freed by c3 goes to nobody: c1 still waits for key A, and the scan stops at c3's ads
  // before it reaches c4.
  step(1);
  step(1);
  // c3 and c2 filled, but c0 still renders.
  EXPECT_FALSE(outcome().done);
  step(1);
  // c0 ended without ads (an empty list does not win): c1 gets key A.
  EXPECT_EQ(startsOf(*fakes_), (std::vector<std::string>{"c0@0", "c1@3", "c2@0", "c3@0"}));
  // c2 and c3 have had ads for a while, but c1 comes before them and has just started, so the pass
  // has to wait for it.
  EXPECT_FALSE(outcome().done);
  step(1);
  auto result = outcome();
  ASSERT_TRUE(result.done);
  EXPECT_EQ(result.adIDs, std::vector<std::string>{"c1"});
  EXPECT_TRUE(result.errors.empty());
  // c4 was never rendered, though it still gets an entry in the network infos below.
  EXPECT_EQ(fakes_->renders().size(), 4u);
  EXPECT_EQ(fakes_->maxConcurrentRenders(), 3u);
  // The winner's fill URL carries every allocated configuration's statistics (c2 and c3 loaded but
  // lost) and the time to render; only the https URL goes out.
  EXPECT_EQ(takePings(), std::vector<std::string>{"https://fill.example/c1?s=c0.6.3000._c1.0.1000._c2.8.2000._c3.8.1000.&t=4000"});
  // The network infos: those up to the winner, then one fresh per configuration after it.
  ASSERT_TRUE(result.responseInfo);
  std::vector<std::string> networks;
  for (const auto& info : result.responseInfo->adNetworkInfoArray()) networks.push_back(info->adSourceName().value_or("?"));
  EXPECT_EQ(networks, (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
  EXPECT_EQ(result.responseInfo->loadedAdNetworkResponseInfo()->adSourceName(), "c1");
  // Four names for five configurations, as c4 never got as far as a renderer class.
  EXPECT_EQ(transaction_->serverRequest()->context()->userInfo()["renderers"].stringValue(),
            "FakeAdRenderer,FakeAdRenderer,FakeAdRenderer,FakeAdRenderer");
  EXPECT_EQ(result.calls, 1);
}

// c0 and c1 fail after two seconds and one second. The serial c2 may start only when both are
// gone, and c3 must neither overtake it nor run beside it.
TEST_F(RenderPipelineTest, SerialConfigurationWaitsForRunningOnesAndRendersAlone) {
  t0_ = TVXTimeIntervalSinceBoot();
  auto failing = [](double delay) {
    // The no-fill URL belongs to the configuration here, not to the common part, so a failed slot
    // pings it even though another configuration wins.
    return Dictionary{{"fake_delay", delay}, {"fake_result", "error"}, {"nofill_urls", Value::array({"https://nofill.example/?s=@qz_adnetstatus@"})}};
  };
  render(Value::array({
             configuration("c0", failing(2)),
             configuration("c1", failing(1)),
             configuration("c2", {{"render_serially", true}, {"fake_delay", 1}}),
             configuration("c3", {{"fake_delay", 1}}),
         }),
         {{"max_parallel_renderers", 3}});
  EXPECT_EQ(startsOf(*fakes_), (std::vector<std::string>{"c0@0", "c1@0"}));
  step(1);
  // c1 has ended and two of the three places are free, yet nothing starts: c0 keeps c2 waiting,
  // and the scan stops at c2 instead of going on to c3.
  EXPECT_EQ(startsOf(*fakes_), (std::vector<std::string>{"c0@0", "c1@0"}));
  step(1);
  // c2 starts when c0 ends. c3 has no delay of its own to wait for, but the serial flag keeps it
  // out.
  EXPECT_EQ(startsOf(*fakes_), (std::vector<std::string>{"c0@0", "c1@0", "c2@2"}));
  step(1);
  auto result = outcome();
  ASSERT_TRUE(result.done);
  EXPECT_EQ(result.adIDs, std::vector<std::string>{"c2"});
  // c3 is missing, since the ads of c2 ended the pass before it could start.
  EXPECT_EQ(fakes_->renders().size(), 3u);
  // Each failed configuration pings its own no-fill URLs with the allocated ones so far.
  EXPECT_EQ(takePings(), (std::vector<std::string>{"https://nofill.example/?s=c0.1.2000.",
                                                   "https://nofill.example/?s=c0.1.2000._c1.1.1000.",
                                                   "https://fill.example/c2?s=c0.1.2000._c1.1.1000._c2.0.1000.&t=3000"}));
}

// c0 wins after one second while c1 still renders until three. The finish closes c1 as not
// attempted, and its report then has to correct that without a second completion.
TEST_F(RenderPipelineTest, LateResultTurnsNotAttemptedIntoItsRealStatusAndPingsLateLoadURLs) {
  tvx::testing::registerFakeAdapter(tvx::testing::kFakeReadyAdapter, tvx::testing::FakeMediationAdapterClass::SetUp::Succeed);
  render(Value::array({
             configuration("c0", {{"fake_delay", 1}, {"fake_network_class_name", tvx::testing::kFakeReadyAdapter}}),
             configuration("c1", {{"fake_delay", 3},
                                  {"nofill_urls", Value::array({"https://nofill.example/c1?s=@qz_adnetstatus@"})},
                                  {"late_load_urls", Value::array({"https://late.example/c1?s=@qz_adnetstatus@", "javascript:x"})}}),
         }),
         {{"max_parallel_renderers", 2}});
  step(1);
  ASSERT_TRUE(outcome().done);
  EXPECT_EQ(outcome().adIDs, std::vector<std::string>{"c0"});
  // c1 stands at status 9 with 1000 ms, the moment the pass ended. Its no-fill ping precedes the
  // fill URL because the slots are marked before the winner's URLs are sent.
  EXPECT_EQ(takePings(), (std::vector<std::string>{"https://nofill.example/c1?s=c0.0.1000._c1.9.1000.",
                                                   "https://fill.example/c0?s=c0.0.1000._c1.9.1000.&t=1000"}));
  step(2);
  // The same allocation now reads status 0 after its full 3000 ms. The "javascript:" entry of the
  // list is not pinged.
  EXPECT_EQ(takePings(), std::vector<std::string>{"https://late.example/c1?s=c1.0.3000."});
  // The winner's ad carries its allocation and its adapter's version.
  auto ads = outcome().ads;
  ASSERT_EQ(ads.size(), 1u);
  auto info = ads[0]->context()->userInfo();
  EXPECT_EQ(info["allocation_id"].stringValue(), "c0");
  EXPECT_EQ(info["adapter_version"].stringValue(), "1.2.3");
  EXPECT_EQ(outcome().calls, 1);
}

// c0 never reports by itself, so its time-out alone can free the way for c1. The limit of -2 is
// raised to 1, which makes the two run one after the other.
TEST_F(RenderPipelineTest, TimedOutRenderIsCancelledOnceAndItsLateReportIgnored) {
  render(Value::array({
      configuration("c0", {{"render_timeout_ms", 500}, {"fake_result", "wait"}}),
      configuration("c1", {{"fake_delay", 1}}),
  }), {{"max_parallel_renderers", -2}});
  // One render at a time: c1 waits for c0's time-out.
  EXPECT_EQ(fakes_->renders().size(), 1u);
  // Reaches c0's 500 ms exactly. The time-out closes its slot, and the scan that follows starts c1
  // within the same step.
  step(0.5);
  auto renders = fakes_->renders();
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_TRUE(renders[0]->cancelled());
  step(1);
  auto result = outcome();
  ASSERT_TRUE(result.done);
  EXPECT_EQ(result.adIDs, std::vector<std::string>{"c1"});
  // c0 is recorded with its 500 ms, and the pass took 1500 ms: the time-out plus the second that
  // c1 needed.
  EXPECT_EQ(takePings(), std::vector<std::string>{"https://fill.example/c1?s=c0.2.500._c1.0.1000.&t=1500"});
  ASSERT_TRUE(result.responseInfo);
  // The configuration that timed out keeps its place at index 0 of the network infos and carries
  // an error there.
  auto timedOut = result.responseInfo->adNetworkInfoArray().at(0)->error();
  ASSERT_TRUE(timedOut);
  // The cancelled render now reports success after all. Its operation has already completed, so
  // neither a second completion nor another ping may follow.
  renders[0]->succeed();
  EXPECT_EQ(outcome().calls, 1);
  EXPECT_TRUE(takePings().empty());
}

TEST_F(RenderPipelineTest, FailuresGiveTheirErrorsAndPingNoFillURLs) {
  const Dictionary nofill{{"nofill_urls", Value::array({"https://nofill.example/common"})}};
  // Without an allocation the pass reports the configuration's own error. With one it turns to the
  // common configuration's error, which is what the last case checks.
  auto without = [](Value c) {
    c.erase("allocation_id");
    return c;
  };
  struct Case {
    const char* name;
    Value configurations;
    Dictionary common;
    long code;
    std::string description;
  };
  // A copy of the common configuration with a public error. It shows in the case without
  // configurations and in the one with an allocated failure, where it replaces the renderer's code
  // 2.
  Dictionary withPublicError = nofill;
  withPublicError["public_error"] = Value::dictionary({{"code", 3}, {"description", "No fill."}});
  const Case cases[] = {
      {"no configurations", Value::array(), nofill, 1, TVXErrorWithRequestCodeAndDescription(1)->localizedDescription()},
      {"no configurations, public error", Value::array(), withPublicError, 3, "No fill."},
      {"error string", Value::array({without(configuration("c0", {{"error_string", "Blocked."}}))}), nofill, 1, "Blocked."},
      {"no time-out", Value::array({without(configuration("c0", {{"render_timeout_ms", Value()}}))}), nofill, 5,
       "Invalid render timeout: 0.000000"},
      {"negative time-out", Value::array({without(configuration("c0", {{"render_timeout_ms", -5000}}))}), nofill, 5,
       "Invalid render timeout: -5.000000"},
      {"infinite time-out",
       Value::array({without(configuration("c0", {{"render_timeout_ms", std::numeric_limits<double>::infinity()}}))}), nofill, 5,
       "Invalid render timeout: inf"},
      {"no renderer", Value::array({without(configuration("c0", {{"renderers", Value::array({"Nope"})}}))}), nofill, 11,
       "Failed to create renderer."},
      {"empty ads, no error", Value::array({without(configuration("c0", {{"fake_result", "empty"}}))}), nofill, 11,
       "Renderer cannot render ad or no renderer available."},
      {"allocated failure", Value::array({configuration("c0", {{"fake_result", "error"}, {"fake_error_code", 2}})}),
       withPublicError, 3, "No fill."},
  };
  tvx::testing::EventRecorder events;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the result of the case before, so that `done` and the ads cannot come from it.
    outcome_ = {};
    render(c.configurations, c.common);
    auto result = outcome();
    ASSERT_TRUE(result.done);
    EXPECT_TRUE(result.adIDs.empty());
    // One error in all cases, also where the renderer gave neither ads nor an error and the
    // pipeline supplies its own.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0]->domain(), TVXErrorDomain);
    EXPECT_EQ(result.errors[0]->code(), c.code);
    EXPECT_EQ(result.errors[0]->localizedDescription(), c.description);
    EXPECT_TRUE(result.responseInfo);
    // The fill URLs of the configurations must not appear, as no case has a winner.
    EXPECT_EQ(takePings(), std::vector<std::string>{"https://nofill.example/common"});
  }
  // The fakes live through all cases. Just two of them reach a renderer, the one with empty ads
  // and the allocated failure; the others end before a render starts.
  EXPECT_EQ(fakes_->renders().size(), 2u);
  events.settle();
  auto messages = events.errorMessages();
  // An invalid time-out is also posted as an error event, apart from the error that the caller
  // gets.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Invalid render timeout: 0.000000"), messages.end());
}

}  // namespace

namespace {

// Each configuration fails inside its own start, so the scan begins again 500 times within one
// call. Nested calls would deepen the stack with each failure.
TEST_F(RenderPipelineTest, ManyConfigurationsThatFailAtOnceEndWithTheLastError) {
  Value configurations = Value::array();
  for (int i = 0; i < 500; ++i) configurations.append(Value::dictionary({{"error_string", "No. " + std::to_string(i)}}));
  // The limit is never reached, because a failed configuration gives its place back before the
  // next one starts.
  render(configurations, {{"max_parallel_renderers", 500}});
  auto result = outcome();
  ASSERT_TRUE(result.done);
  ASSERT_EQ(result.errors.size(), 1u);
  // With no winner and no allocation the last slot stands in, and its errors become those of the
  // pass.
  EXPECT_EQ(result.errors[0]->localizedDescription(), "No. 499");
  ASSERT_TRUE(result.responseInfo);
  // Configurations that failed without a renderer have their network info as well, one for each
  // slot.
  EXPECT_EQ(result.responseInfo->adNetworkInfoArray().size(), 500u);
}

// Started from the main thread or from a global block, finished by a render's report or by
// failures at once during the start: the caller hears in a default global queue's own block,
// never inside the bundle's lock queue or on the main thread.
TEST_F(RenderPipelineTest, CompletionRunsOnTheGlobalQueueHoweverThePassStartsAndEnds) {
  struct Case {
    const char* name;
    bool fromGlobalQueue;
    Value configurations;
  };
  const Case cases[] = {
      {"main, rendered", false, Value::array({configuration("c0", {{"fake_delay", 1}})})},
      {"global, rendered", true, Value::array({configuration("c0", {{"fake_delay", 1}})})},
      {"global, rendered at once", true, Value::array({configuration("c0")})},
      {"global, failed at once", true, Value::array({Value::dictionary({{"error_string", "No."}})})},
      {"main, failed at once", false, Value::array({Value::dictionary({{"error_string", "No."}})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for the count below, which would otherwise add up over the cases.
    outcome_ = {};
    startFromGlobalQueue_ = c.fromGlobalQueue;
    render(c.configurations);
    // Ends the renders with a delay of one second. For the other cases the pass is already over,
    // and the step shows that no second call follows.
    step(1);
    auto result = outcome();
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.onGlobalQueue);
  }
}

}  // namespace
