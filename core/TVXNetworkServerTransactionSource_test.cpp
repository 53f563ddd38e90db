/*
 * Checks the source against a local ad endpoint and the controller's page, whose normalise call is
 * recorded so that tests can inspect what the script was given. A typical test queues a response,
 * runs a request through transact() and looks at the transaction, error and actions that come
 * back. Others call the source directly, where they need control of the clock or have to enter at
 * the normalising half. Error events are collected by a recorder, which is settled before its
 * messages are read.
 */
#include "core/TVXNetworkServerTransactionSource.h"

#include <gtest/gtest.h>

#include "core/TVXServerRequestTest.h"
#include "foundation/TVXErrors.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::Value;
using tvx::adserver::AdEndpoint;
using tvx::adserver::Response;
using tvx::testing::expectError;
using tvx::testing::NotificationLog;

// Most tests start from preparedRequest(); those that build a request themselves do so to use an
// ad string or to do without an SDK core context.
class NetworkServerTransactionSourceTest : public tvx::testing::ServerRequestTest {
 protected:
  // A prepared request against the controller's page.
  TVXServerRequestRef preparedRequest() {
    auto request = makeRequest();
    // prepare() hands back an error, so false means that it succeeded.
    EXPECT_FALSE(prepare(request));
    return request;
  }
};

// Pins down which parts of a well-formed answer reach the completion.
TEST_F(NetworkServerTransactionSourceTest, OnlyTheFirstResponseAndTheActionsOfTheAnswer) {
  auto request = preparedRequest();
  // Two responses are sent, with n = 1 and n = 2; the transaction must carry n = 1, and the second
  // one is dropped.
  endpoint().enqueueResponse(Response::json(R"({"responses":[{"common":{"n":1},"ad_configs":[]},{"common":{"n":2}}],"actions":[]})"));
  endpoint().enqueueResponse(Response::json(R"({"responses":[],"actions":[{"action":"clean"}]})"));
  auto first = transact(request);
  ASSERT_TRUE(first->transaction);
  EXPECT_EQ(Value(first->transaction->serverResponse()->common()), Value::dictionary({{"n", 1}}));
  EXPECT_EQ(first->actions, Value::array());
  // No response: no transaction and no error, but the actions.
  auto second = transact(request);
  EXPECT_FALSE(second->error);
  EXPECT_FALSE(second->transaction);
  EXPECT_EQ(second->actions, Value::array({Value::dictionary({{"action", "clean"}})}));
}

// The response and the actions are judged separately: a malformed one is treated as missing and
// leaves the other intact, and the load itself does not fail.
TEST_F(NetworkServerTransactionSourceTest, AnswersOfTheWrongShapeCountAsAbsent) {
  auto request = preparedRequest();
  // A response that passes by itself, so that in the cases using it the fault lies in what
  // surrounds it.
  const Value good = Value::dictionary({{"common", Value::dictionary()}, {"ad_configs", Value::array()}});
  struct Case {
    const char* name;
    Value answer;
    bool transaction;
    // Tells whether the actions arrive as an array. It is false both for a wrong type and for
    // cases that give no actions at all.
    bool actions;
  };
  const Case cases[] = {
      {"responses a string", Value::dictionary({{"responses", "x"}, {"actions", Value::array()}}), false, true},
      {"responses a dictionary", Value::dictionary({{"responses", Value::dictionary({{"0", good}})}}), false, false},
      {"first response a string", Value::dictionary({{"responses", Value::array({"x"})}}), false, false},
      {"common a string", Value::dictionary({{"responses", Value::array({Value::dictionary({{"common", "x"}})})}}), false, false},
      {"ad_configs a dictionary",
       Value::dictionary({{"responses", Value::array({Value::dictionary({{"ad_configs", Value::dictionary()}})})}}), false, false},
      {"actions a dictionary", Value::dictionary({{"responses", Value::array({good})}, {"actions", Value::dictionary()}}), true, false},
      {"actions a number", Value::dictionary({{"responses", Value::array({good})}, {"actions", 3}}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the count below covers the messages of one answer.
    tvx::testing::EventRecorder recorder;
    configure(Value::dictionary({{"normalizeAnswer", c.answer}}));
    auto result = transact(request);
    EXPECT_FALSE(result->error);
    EXPECT_EQ(static_cast<bool>(result->transaction), c.transaction);
    EXPECT_EQ(result->actions.isArray(), c.actions);
    recorder.settle();
    auto messages = recorder.errorMessages();
    // One malformed part gives one event. Actions that are simply left out add none, as the
    // "responses a dictionary" case shows.
    EXPECT_EQ(messages.size(), 1u);
    if (!messages.empty()) {
      EXPECT_NE(messages[0].find("Invalid normalized ad response"), std::string::npos) << messages[0];
    }
  }
}

// The source passes on what it received without judging it, so these checks read the argument the
// page was called with.
TEST_F(NetworkServerTransactionSourceTest, TheScriptJudgesStatusHeadersAndBody) {
  auto request = preparedRequest();
  // A 500 with a body reaches the script like any answer; the page gives no response.
  endpoint().enqueueResponse(Response::text("{\"common\":{}}", 500).withHeader("X-A", "1"));
  auto failed = transact(request);
  EXPECT_FALSE(failed->error);
  EXPECT_FALSE(failed->transaction);
  Value argument = lastNormalizeArgument();
  EXPECT_EQ(argument["response"]["status"], Value(500));
  EXPECT_EQ(argument["response"]["body"], Value("{\"common\":{}}"));
  EXPECT_EQ(argument["response"]["headers"]["X-A"], Value::array({"1"}));
  // Holds for the headers the endpoint adds by itself too: each value is wrapped in a list of one.
  for (const auto& [name, values] : argument["response"]["headers"].dictionaryValue()) {
    EXPECT_EQ(values.size(), 1u) << name;
  }

  // A body that is not UTF-8 reaches it as null.
  endpoint().enqueueResponse(Response::text(std::string("\xff\xfe{", 3)));
  auto binary = transact(request);
  EXPECT_FALSE(binary->error);
  EXPECT_TRUE(lastNormalizeArgument()["response"]["body"].isNull());
}

// Covers a broken transfer and a time-out, which both end as code 2 in the public error domain,
// not in the domain of the URL layer.
TEST_F(NetworkServerTransactionSourceTest, NetworkFailuresArePublicRequestErrors) {
  // Read when the shared session is made, at the first send.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyNetworkAdLoaderRequestTimeout, 5.0}});
  auto request = preparedRequest();
  // A cut-off body (a reset would be retried on a kept-alive connection).
  endpoint().enqueueResponse(Response::truncated(std::string(100, 'x'), 10));
  auto reset = transact(request);
  ASSERT_TRUE(reset->error);
  EXPECT_EQ(reset->error->domain(), TVXErrorDomain);
  EXPECT_EQ(reset->error->code(), 2);
  EXPECT_FALSE(reset->transaction);

  // The shared session's request time-out runs on the platform clock.
  size_t before = endpoint().requests().size();
  // The delay of 30 seconds is far beyond the 5 second time-out set above, so the time-out has to
  // come first.
  endpoint().enqueueResponse(Response::json("{}").withDelay(30));
  useMockTime();
  auto result = std::make_shared<Result>();
  auto source = std::make_shared<TVXNetworkServerTransactionSource>();
  source->createServerTransactionForServerRequest(request, onMain(recordInto(result)));
  // The clock may move only after the request has arrived; otherwise the time could pass before
  // the time-out has started to count.
  ASSERT_TRUE(endpoint().waitForRequests(before + 1));
  advance(4.9);
  // The completion is recorded by way of the main queue, so an early one would show up only after
  // the queue is drained.
  drainMainQueue();
  EXPECT_EQ(result->calls, 0);
  // 4.9 + 0.2 = 5.1 seconds, just past the limit of 5; at 4.9 nothing may have been reported.
  advance(0.2);
  ASSERT_TRUE(runUntil([result] { return result->calls > 0; }));
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->domain(), TVXErrorDomain);
  EXPECT_EQ(result->error->code(), 2);
}

// An answer longer than the limit ends the load as a network failure, with an error event and
// without reaching the script: one whose Content-Length says so is not read, and one without is
// not read past the limit (its rest would come only when the server stops). An answer of
// exactly the limit goes on.
TEST_F(NetworkServerTransactionSourceTest, AnswersLongerThanTheLimitFailWithoutBeingReadOn) {
  // The limit is read at each load, so this takes effect even if the shared session already
  // exists.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyNetworkAdLoaderMaximumResponseLength, 4096}});
  auto request = preparedRequest();
  // Counts the normalise calls the page has recorded so far. Comparing the count before and after
  // a load shows whether the script was reached.
  auto normalizeCalls = [&] {
    return pageValue(controllerContext(), "window.calls.filter(function (c) { return c.name === 'normalize'; }).length")
        .integerValue();
  };
  // Exactly the limit. Adding "y" makes 4097 bytes, one too many, and the split 96 + 4000 adds up
  // to 4096 again.
  const std::string body(4096, 'x');
  struct Case {
    const char* name;
    Response response;
    bool tooLong;
  };
  const Case cases[] = {
      {"announced", Response::text(body + "y"), true},
      {"chunked, the rest held back", Response::chunked({body + "y", "rest"}, 3600), true},
      {"announced, at the limit", Response::text(body), false},
      {"chunked, at the limit", Response::chunked({body.substr(0, 96), body.substr(96)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tvx::testing::EventRecorder recorder;
    const int64_t before = normalizeCalls();
    endpoint().enqueueResponse(c.response);
    auto result = transact(request);
    recorder.settle();
    if (c.tooLong) {
      expectError(result->error, TVXErrorDomain, 2, "Ad response is larger than the limit of 4096 bytes.");
      EXPECT_FALSE(result->transaction);
      EXPECT_EQ(normalizeCalls(), before);
      // The event and the error carry the same text, with the limit filled in.
      EXPECT_EQ(recorder.errorMessages(), std::vector<std::string>{"Ad response is larger than the limit of 4096 bytes."});
    } else {
      EXPECT_FALSE(result->error);
      EXPECT_EQ(normalizeCalls(), before + 1);
      EXPECT_EQ(lastNormalizeArgument()["response"]["body"], Value(body));
      EXPECT_TRUE(recorder.errorMessages().empty());
    }
  }
}

TEST_F(NetworkServerTransactionSourceTest, AdStringIsNormalisedWithoutNetwork) {
  // No prepare() runs here, so the context is asked for first; without one the load would end in
  // the internal error 22.
  ASSERT_TRUE(controllerContext());
  auto targeting = TVXTargeting::createWithAdResponseString(AdEndpoint::responseJSON(R"({"prx_query_id":"s"})", R"([{"ad":1}])"));
  auto request = TVXServerRequest::create(targeting);
  NotificationLog log(request);
  auto result = transact(request);
  ASSERT_FALSE(result->error);
  ASSERT_TRUE(result->transaction);
  EXPECT_EQ(result->transaction->serverResponse()->common()[TVXCommonAdConfigKeyPRXQueryID], Value("s"));
  // The 200 comes from the response the source makes up, as nothing was received.
  EXPECT_EQ(result->transaction->serverResponse()->rawResponse()->statusCode(), 200);
  EXPECT_EQ(lastNormalizeArgument()["response"]["headers"], Value::dictionary());
  EXPECT_TRUE(endpoint().requests().empty());
  // The exact list also proves that no network notification was posted on this path.
  EXPECT_EQ(log.names(), (std::vector<std::string>{TVXNotificationServerRequestNormalizeResponseWill,
                                                   TVXNotificationServerRequestNormalizeResponseDid}));
}

// Enters at handleServerResponse with a request that was never prepared, so the missing context is
// what fails the load. The null response is allowed and plays no part in the failure.
TEST_F(NetworkServerTransactionSourceTest, WithoutAnSDKCoreContextTheLoadFailsOnce) {
  tvx::testing::EventRecorder recorder;
  auto request = makeRequest();
  auto source = std::make_shared<TVXNetworkServerTransactionSource>();
  auto result = std::make_shared<Result>();
  source->handleServerResponse(nullptr, tvx::Data::fromString("{}"), request, onMain(recordInto(result)));
  ASSERT_TRUE(runUntil([result] { return result->calls > 0; }));
  // Gives a wrong second completion time to arrive before the calls are counted.
  runUntilIdle();
  EXPECT_EQ(result->calls, 1);
  expectError(result->error, TVXErrorDomainInternal, 22, "SDK Core context does not exist to handle server response.");
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages(), std::vector<std::string>{"SDK Core context does not exist to handle server response."});
}

}  // namespace
