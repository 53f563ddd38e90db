/*
 * Runs the debug-device functions against a test server and checks both what they send and what
 * they report. The fixture points the three endpoint settings at that server, and tests of the
 * status query script its reply before calling. Some tests call the functions directly; others
 * enter through the start-up services or the render pipeline, which also covers the hooks
 * installed there. Callbacks may arrive on another thread, so results are kept in atomics or under
 * a mutex and the tests wait before reading them.
 */
#include "diagnostics/TVXDebugDeviceLinking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "TavrixMobileAds/TVXRequest.h"
#include "core/TVXApplication.h"
#include "core/TVXRenderPipeline.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/UUID.h"
#include "settings/TVXSQLStorage.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"
#include "testing/FakeRenderers.h"

namespace {

using tvx::Value;
using tvx::adserver::Response;

// Supplies replies for the ping and report paths only. The status path gets none here, because its
// reply is what the validation tests vary.
class DebugDeviceLinkingTest : public tvx::testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    tvx::setSetting(tvx::settings::AllowNetworkTrafficBeforeSDKInitialized, true);
    tvx::setSetting(tvx::settings::DebugSignalStatusURLString, server().urlFor("/qsl/debugSignals"));
    tvx::setSetting(tvx::settings::DebugSignalDataURLString, server().urlFor("/qsl/sendDebugData"));
    tvx::setSetting(tvx::settings::BadAdReportingURLString, server().urlFor("/s/reportAd"));
    // An empty text is enough, since neither the ping nor the report reads the body of its reply.
    server().respond("/qsl/sendDebugData", Response::text(""));
    server().respond("/s/reportAd", Response::text(""));
  }

  // The defaults look just like a definite "not linked", so `validate` also checks the call count
  // to show that the handler ran.
  struct Result {
    bool linked = false;
    tvx::ErrorRef error;
  };
  // Validates and waits for the handler, which must run exactly once.
  Result validate(const std::optional<std::string>& adUnitID) {
    std::mutex mutex;
    std::optional<Result> result;
    std::atomic<int> calls{0};
    TVXValidateLinkedDeviceWithAdUnitIDAndCompletionHandler(adUnitID, [&](bool linked, const tvx::ErrorRef& error) {
      std::lock_guard lock(mutex);
      // The count goes up before `result` is written, but both happen under the lock. The reader
      // takes the same lock before it returns, so it cannot see a count of 1 with the result still
      // unset.
      ++calls;
      result = Result{linked, error};
    });
    EXPECT_TRUE(runUntil([&] { return calls.load() > 0; }));
    // Waiting on after the first call gives a wrong second call time to show up in the count.
    EXPECT_TRUE(runUntilIdle());
    EXPECT_EQ(calls.load(), 1);
    std::lock_guard lock(mutex);
    return result.value_or(Result{});
  }
  // Gives a null error a text of its own, so tables can compare errors as strings.
  static std::string errorText(const tvx::ErrorRef& error) { return error ? error->localizedDescription() : "(none)"; }
};

TEST_F(DebugDeviceLinkingTest, ValidationMakesTheDeviceIdentifierOnceAndSendsIt) {
  server().respond("/qsl/debugSignals", Response::json(R"({"debug_mode":"1"})"));
  // Nothing is stored at first, and the plain read must not create an identifier.
  EXPECT_EQ(TVXDebugDeviceIdentifier(), "");
  EXPECT_TRUE(validate(std::string("/12/home/banner")).linked);
  std::string identifier = TVXDebugDeviceIdentifier();
  auto parsed = tvx::UUID::parse(identifier);
  ASSERT_TRUE(parsed) << identifier;
  // Parsing and formatting must give back the same text, so the stored form is the one that
  // `uuidString` writes.
  EXPECT_EQ(parsed->uuidString(), identifier);  // upper case

  EXPECT_TRUE(validate(std::nullopt).linked);
  // Start-up re-validation goes the same way, without an ad unit when none was stored.
  std::atomic<int> startupAnswers{0};
  // Adds 1 for true and 100 for false or nullopt, so a total of 1 means one call that answered
  // true; a nullopt answer would make it 100.
  tvx::startupServices().validateLinkedDevice("", [&](std::optional<bool> linked) { startupAnswers += linked == true ? 1 : 100; });
  ASSERT_TRUE(runUntil([&] { return startupAnswers.load() > 0; }));
  EXPECT_EQ(startupAnswers.load(), 1);

  auto requests = server().requestsForPath("/qsl/debugSignals");
  // Two direct validations and one from start-up make three requests.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].queryValue("linkedDeviceId"), identifier);
  EXPECT_EQ(requests[0].queryValue("adSlotPath"), std::optional<std::string>("/12/home/banner"));
  // The second request passed nullopt and the third passed "". Both must leave adSlotPath out, so
  // linkedDeviceId is the whole query.
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(requests[i].queryValue("linkedDeviceId"), identifier);
    EXPECT_EQ(requests[i].queryValue("adSlotPath"), std::nullopt);
    EXPECT_EQ(requests[i].query.size(), 1u);
  }
  EXPECT_EQ(TVXDebugDeviceIdentifier(), identifier);
}

// The rows fall into three groups: linked, a readable reply that says no (no error), and a reply
// that is no JSON object (error 22). The empty body belongs to the last group, because it arrives
// as data and then fails to decode.
TEST_F(DebugDeviceLinkingTest, ValidationReplies) {
  struct Case {
    const char* body;
    int status;
    bool linked;
    const char* error;  // nullptr: none
  };
  const Case cases[] = {
      {R"({"debug_mode":"1"})", 200, true, nullptr},
      {R"({"debug_mode":"1","other":[1]})", 500, true, nullptr},  // the status is not looked at
      {R"({"debug_mode":1})", 200, false, nullptr},               // a number is not the string "1"
      {R"({"debug_mode":"0"})", 200, false, nullptr},
      {R"({})", 200, false, nullptr},
      {"", 200, false, "Could not decode response into JSON."},
      {R"(["debug_mode","1"])", 200, false, "Could not decode response into JSON."},
      {"<html>", 200, false, "Could not decode response into JSON."},
  };
  for (const Case& c : cases) {
    server().respond("/qsl/debugSignals", Response::json(c.body, c.status));
    Result result = validate(std::nullopt);
    EXPECT_EQ(result.linked, c.linked) << c.body;
    EXPECT_EQ(errorText(result.error), c.error ? c.error : "(none)") << c.body;
    // Testing `result.error` as well keeps a failed expectation above from turning into a null
    // dereference.
    if (c.error && result.error) {
      EXPECT_EQ(result.error->code(), 22);
    }
  }
}

TEST_F(DebugDeviceLinkingTest, ValidationFailures) {
  // Created before the first failure, so that the events checked at the end are recorded.
  tvx::testing::EventRecorder events;
  // No data and no HTTP response, as the reply reader sees them.
  tvx::ErrorRef error;
  // The host is not contacted; the reader only needs a response that is not null.
  auto ok = std::make_shared<tvx::HTTPURLResponse>("https://x.example/", 200, tvx::HTTPHeaders());
  EXPECT_FALSE(TVXIsDeviceLinkValidForResponseAndDataAndError(ok, std::nullopt, &error));
  EXPECT_EQ(errorText(error), "Couldn't fetch debug signal status. Server returned an empty response.");
  // The body here is readable JSON, so the failure can only come from the missing response.
  EXPECT_FALSE(TVXIsDeviceLinkValidForResponseAndDataAndError(nullptr, tvx::Data::fromString("{}"), &error));
  EXPECT_EQ(errorText(error), "Couldn't fetch debug signal status. Response was not an HTTP response.");
  // A null error pointer is allowed, for callers who want only the answer.
  EXPECT_TRUE(TVXIsDeviceLinkValidForResponseAndDataAndError(ok, tvx::Data::fromString(R"({"debug_mode":"1"})"), nullptr));

  // A reset connection: the transport error itself.
  server().respond("/qsl/debugSignals", Response::reset());
  Result reset = validate(std::nullopt);
  EXPECT_FALSE(reset.linked);
  EXPECT_TRUE(reset.error);

  // An address that is no web URL is refused as it is pushed, so the check keeps one.
  tvx::setSetting(tvx::settings::DebugSignalStatusURLString, std::string());
  EXPECT_EQ(tvx::setting(tvx::settings::DebugSignalStatusURLString).rfind("https://", 0), 0u);

  events.settle();
  auto messages = events.errorMessages();
  // Compares beginnings only, since the transport message ends in error text that this test does
  // not fix.
  auto has = [&](const std::string& prefix) {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("Couldn't fetch debug signal status. Server returned an empty response."));
  EXPECT_TRUE(has("Couldn't fetch debug signal status. Response was not an HTTP response."));
  EXPECT_TRUE(has("Couldn't fetch debug signal status. Error: "));
}

// The answer has three values: true and false come from a readable reply, nullopt from a failure.
// The status plays no part: the 500 with "0" answers false, while the 503 gives nullopt because
// its body is not JSON.
TEST_F(DebugDeviceLinkingTest, StartupCheckDecidesOnlyOnADefiniteReply) {
  struct Case {
    const char* what;
    Response response;
    std::optional<bool> answer;
  };
  const Case cases[] = {
      {"linked", Response::json(R"({"debug_mode":"1"})"), true},
      {"unlinked", Response::json(R"({"debug_mode":"0"})", 500), false},
      {"reset connection", Response::reset(), std::nullopt},
      {"junk page", Response::json("<html>busy</html>", 503), std::nullopt},
  };
  for (const Case& c : cases) {
    server().respond("/qsl/debugSignals", c.response);
    std::mutex mutex;
    // Keeps every answer, so the comparison with a one-element list catches a wrong answer and a
    // repeated one alike.
    std::vector<std::optional<bool>> answers;
    tvx::startupServices().validateLinkedDevice("/1/unit", [&](std::optional<bool> linked) {
      std::lock_guard lock(mutex);
      answers.push_back(linked);
    });
    ASSERT_TRUE(runUntil([&] {
      std::lock_guard lock(mutex);
      return !answers.empty();
    })) << c.what;
    EXPECT_TRUE(runUntilIdle());
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, std::vector<std::optional<bool>>{c.answer}) << c.what;
  }
}

TEST_F(DebugDeviceLinkingTest, DebugSignalPingsOnlyWhileTroubleshooting) {
  tvx::testing::EventRecorder events;
  auto app = TVXApplication::sharedInstance();
  // The signals mix a string containing a space with a number, so the check below shows that both
  // survive the query encoding.
  const Value configuration = Value::dictionary(
      {{"initial_ad_unit_id", "/12/home/banner"}, {"debug_signals", Value::dictionary({{"a", "b c"}, {"n", 2}})}});
  // This call and the one without signals must send nothing. That is proved later, when exactly
  // two pings are counted.
  TVXPingDebugSignalsForAdConfiguration(configuration, nullptr);  // troubleshooting off
  app->setTroubleShootingEnabled(true);
  TVXPingDebugSignalsForAdConfiguration(Value::dictionary({{"initial_ad_unit_id", "/12/x"}}), nullptr);  // no signals
  TVXPingDebugSignalsForAdConfiguration(configuration, nullptr);
  // Waiting for the first ping before sending the next fixes their order, so pings[0] and pings[1]
  // can be told apart.
  ASSERT_TRUE(server().waitForRequests("/qsl/sendDebugData", 1));
  // The identifier is made only now, so the first ping goes without one and the second carries it.
  std::string identifier = TVXDebugDeviceIdentifierCreatingIfNeeded();
  // JSON has no form for NaN, so encoding these signals fails. This call also passes a context of
  // its own instead of null.
  TVXPingDebugSignalsForAdConfiguration(
      Value::dictionary({{"debug_signals", Value::dictionary({{"bad", std::nan("")}})}}), TVXEventContext::create());
  ASSERT_TRUE(server().waitForRequests("/qsl/sendDebugData", 2));
  EXPECT_TRUE(runUntilIdle());
  // The application object is shared, so the flag is put back for the tests that follow.
  app->setTroubleShootingEnabled(false);

  auto pings = server().requestsForPath("/qsl/sendDebugData");
  ASSERT_EQ(pings.size(), 2u);
  EXPECT_EQ(pings[0].queryValue("adSlotPath"), std::optional<std::string>("/12/home/banner"));
  // Compares parsed values, so key order and spacing in the sent text do not matter.
  EXPECT_EQ(*tvx::parseJSON(pings[0].queryValue("debugData").value_or("")), configuration["debug_signals"]);
  EXPECT_EQ(pings[0].queryValue("linkedDeviceId"), std::nullopt);  // none stored yet
  EXPECT_EQ(pings[1].queryValue("linkedDeviceId"), identifier);
  EXPECT_EQ(pings[1].queryValue("debugData"), std::nullopt);  // the signals do not encode; the ping still goes
  events.settle();
  auto messages = events.errorMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Received invalid debug signals. Signals:", 0) == 0; }),
            1);
}

// Each configuration that finished rendering, with or without an ad, sends its signals.
TEST_F(DebugDeviceLinkingTest, TheRenderPipelinePingsEachConfigurationsSignals) {
  tvx::testing::FakeRendererClass fakes;
  // `result` tells the fake renderer how to end, and `id` marks the signals so that each ping can
  // be traced to its configuration.
  auto configuration = [](const char* result, const char* id) {
    return Value::dictionary({{"renderers", Value::array({"FakeRenderer"})},
                              {"render_timeout_ms", 10000},
                              {"fake_result", result},
                              {"debug_signals", Value::dictionary({{"id", id}})}});
  };
  TVXApplication::sharedInstance()->setTroubleShootingEnabled(true);
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/1/unit")));
  // The first configuration fails and the second gives an ad, so one transaction covers both
  // outcomes.
  auto response = std::make_shared<TVXServerResponse>(
      tvx::Dictionary{{"ad_configs", Value::array({configuration("error", "first"), configuration("ad", "second")})}}, nullptr,
      tvx::Data());
  std::atomic<bool> done{false};
  TVXRenderServerTransaction(std::make_shared<TVXServerTransaction>(request, response),
                             [&](const std::vector<TVXAdContentRef>&, const std::vector<tvx::ErrorRef>&,
                                 const TVXResponseInfoRef&) { done = true; });
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  // Pings are not waited for by the pipeline, so they may reach the server after the completion
  // has run.
  ASSERT_TRUE(server().waitForRequests("/qsl/sendDebugData", 2));
  TVXApplication::sharedInstance()->setTroubleShootingEnabled(false);
  // A set ignores the order of arrival. A ping without debugData would add "" and fail the
  // comparison.
  std::set<std::string> sent;
  for (const auto& ping : server().requestsForPath("/qsl/sendDebugData")) sent.insert(ping.queryValue("debugData").value_or(""));
  EXPECT_EQ(sent, (std::set<std::string>{R"({"id":"first"})", R"({"id":"second"})"}));
}

TEST_F(DebugDeviceLinkingTest, BadAdReports) {
  tvx::testing::EventRecorder events;
  // An empty header and a missing one both post an event and send nothing.
  TVXReportBadAdWithDiagnosticHeader(std::string(""), nullptr);
  TVXReportBadAdWithDiagnosticHeader(std::nullopt, nullptr);
  // The quotes in the text check that it is escaped in the JSON body.
  TVXReportBadAdWithDiagnosticHeader(std::string("creative 42 \"quoted\""), nullptr);
  ASSERT_TRUE(server().waitForRequests("/s/reportAd", 1));
  // The two refusals differ: this value is rejected by the settings, while the next one is
  // accepted and its connection is what fails.
  tvx::setSetting(tvx::settings::BadAdReportingURLString, std::string("http://[bad"));  // no web URL: refused
  tvx::setSetting(tvx::settings::BadAdReportingURLString, std::string("http://127.0.0.1:1/s/reportAd"));  // refused
  TVXReportBadAdWithDiagnosticHeader(std::string("creative 44"), nullptr);
  EXPECT_TRUE(runUntilIdle());

  auto reports = server().requestsForPath("/s/reportAd");
  // Only "creative 42" arrives here; "creative 44" went to the address with no listener.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].method, "POST");
  EXPECT_EQ(reports[0].header("Content-Type"), std::optional<std::string>("application/json"));
  EXPECT_EQ(*tvx::parseJSON(reports[0].body), Value::dictionary({{"debugHeader", "creative 42 \"quoted\""}}));

  std::atomic<bool> connectionError{false};
  // The connection failure is reported from a callback at some later time, so the events are read
  // again on each pass until it appears.
  ASSERT_TRUE(runUntil([&] {
    events.settle();
    for (const auto& m : events.errorMessages()) {
      if (m.rfind("Connection error while reporting bad ad: ", 0) == 0) connectionError = true;
    }
    return connectionError.load();
  }));
  auto messages = events.errorMessages();
  // One event for the empty header and one for the missing header.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Attempted to report bad ad with no diagnostic header."), 2);
  // Only the malformed address was refused as a setting.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Settings URL value refused. Key: bad_ad_reporting_url", 0) == 0; }),
            1);
}

}  // namespace
