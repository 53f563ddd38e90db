/*
 * Runs the pinger against a local test server and counts the application's open background tasks.
 * Plain pings go through the fixture's ping helper, which waits for the completion and returns its
 * outcome. The background tests instead watch the task count rise and fall, and use a long server
 * delay where a task must not end by an answer. Tests that expect a request to leave call
 * allowNetworking first, because pings are refused while that setting is off.
 */
#include "foundation/TVXPinger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/TVXNetwork.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::adserver::Response;

class TVXPingerTest : public tvx::testing::AdServerTest {
 protected:
  void allowNetworking() {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
  }
  // done is kept apart from the outcome, since a null error is also what a successful ping
  // reports.
  struct Result {
    bool done = false;
    std::optional<tvx::URL> url;
    tvx::ErrorRef error;
  };
  Result ping(const std::optional<tvx::URL>& url) {
    Result result;
    // The block writes to the local result by reference, so the helper has to wait for it before
    // it returns.
    TVXPinger::sharedInstance()->pingURL(url, nullptr, tvx::DispatchQueue::main(),
                                         [&](const std::optional<tvx::URL>& u, const tvx::ErrorRef& e) {
                                           EXPECT_TRUE(tvx::isMainThread());
                                           result = {true, u, e};
                                         });
    EXPECT_TRUE(runUntil([&] { return result.done; }));
    return result;
  }
  std::shared_ptr<tvx::Application> app = tvx::Application::sharedApplication();
};

TEST_F(TVXPingerTest, AnyStatusCompletesWithTheFinalURLAndNoError) {
  allowNetworking();
  TVXNetwork::sharedInstance()->setUserAgentString("pinger-agent");
  // Sends the made-up host to the test server, so that the URLs can be compared with fixed text.
  routeHostToServer("track.tavrix.example");
  server().respond("/missing", Response::notFound());
  server().respond("/hop", Response::redirect("/landed"));
  server().respond("/landed", Response::text(""));

  // A 404 is still an answer, so it gives the final URL and no error.
  auto missing = ping(tvx::URL::parse("http://track.tavrix.example/missing"));
  EXPECT_EQ(missing.error, nullptr);
  EXPECT_EQ(missing.url->absoluteString(), "http://track.tavrix.example/missing");
  auto recorded = server().requestsForPath("/missing");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "GET");
  ASSERT_TRUE(runUntil([] { return TVXNetwork::sharedInstance()->userAgentString() == "pinger-agent"; }));

  // The server answers /hop with a redirect to /landed, and the completion reports the address
  // that was landed on.
  auto redirected = ping(tvx::URL::parse("http://track.tavrix.example/hop"));
  EXPECT_EQ(redirected.error, nullptr);
  EXPECT_EQ(redirected.url->absoluteString(), "http://track.tavrix.example/landed");
}

TEST_F(TVXPingerTest, MissingOrNonHttpURLFailsWithInvalidURLRequest) {
  allowNetworking();
  // The missing URL is refused by the pinger itself; the other two are valid URLs with schemes
  // other than http and https, which its session refuses. All three must look the same to the
  // caller.
  for (auto url : {std::optional<tvx::URL>(), tvx::URL::parse("itms-apps://app/1"), tvx::URL::parse("file:///etc/hosts")}) {
    auto result = ping(url);
    ASSERT_NE(result.error, nullptr);
    EXPECT_EQ(result.error->domain(), "com.tavrix.morvik.internal");
    EXPECT_EQ(result.error->code(), 8);
    EXPECT_EQ(result.error->localizedDescription(), "Invalid URL request");
    EXPECT_FALSE(result.url.has_value());
  }
  EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(TVXPingerTest, WithoutQueueOrBlockThePingStillLeaves) {
  allowNetworking();
  server().respond("/p", Response::text("ok"));
  // A block without a queue is never called, so the arrival at the server is the only sign that
  // the ping was sent.
  TVXPinger::sharedInstance()->pingURL(tvx::URL::parse(server().urlFor("/p")), nullptr, nullptr,
                                       [](const std::optional<tvx::URL>&, const tvx::ErrorRef&) { ADD_FAILURE(); });
  EXPECT_TRUE(server().waitForRequests("/p", 1));
}

TEST_F(TVXPingerTest, BackgroundPingEndsItsTaskOnceAndSendsOnce) {
  allowNetworking();
  server().respond("/bg", Response::text("ok"));
  auto pinger = TVXBackgroundTaskPinger::create(*tvx::URL::parse(server().urlFor("/bg")), nullptr);
  pinger->ping();
  // On the main thread the first ping has already used up the URL, so this one opens no second
  // task and sends nothing.
  pinger->ping();
  EXPECT_EQ(app->runningBackgroundTaskCountForTesting(), 1u);
  pinger.reset();  // the task keeps it alive
  ASSERT_TRUE(runUntil([&] { return app->runningBackgroundTaskCountForTesting() == 0; }));
  EXPECT_EQ(server().requestCount("/bg"), 1u);
}

TEST_F(TVXPingerTest, RefusedBackgroundPingStillEndsItsTask) {
  // With the setting off the ping fails without reaching the server, but its completion still
  // comes and must close the task.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, false}});
  TVXPingURLUsingBackgroundTask(tvx::URL::parse(server().urlFor("/refused")), nullptr);
  // On the main thread the task opens at once; the refusal arrives later.
  EXPECT_EQ(app->runningBackgroundTaskCountForTesting(), 1u);
  ASSERT_TRUE(runUntil([&] { return app->runningBackgroundTaskCountForTesting() == 0; }));
  EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(TVXPingerTest, ExpiredBackgroundTimeEndsTheTask) {
  allowNetworking();
  server().respond("/slow", Response::text("late").withDelay(30));
  TVXPingURLUsingBackgroundTask(tvx::URL::parse(server().urlFor("/slow")), nullptr);
  // The request has to be at the server before the time expires, so that the task is ended while
  // its ping is still unanswered. The delayed answer cannot be what ends it.
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  app->expireBackgroundTasksForTesting();
  ASSERT_TRUE(runUntil([&] { return app->runningBackgroundTaskCountForTesting() == 0; }));
}

TEST_F(TVXPingerTest, NilURLPostsAnErrorEventAndOpensNoTask) {
  // Recording starts before the call, since the error event is all that a nil URL leaves behind.
  tvx::testing::EventRecorder events;
  TVXPingURLUsingBackgroundTask(std::nullopt, nullptr);
  EXPECT_EQ(app->runningBackgroundTaskCountForTesting(), 0u);
  events.settle();
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Cannot ping nil URL."});
}

TEST_F(TVXPingerTest, PingsFromAnotherThreadCompleteOnTheGivenQueueAndOpenTheirTaskOnTheMainThread) {
  allowNetworking();
  server().respond("/worker", Response::text("ok"));
  // Answered only after the test, so that the task stays open until it expires: a quick answer
  // could end the task within the same drain of the main queue that opens it.
  server().respond("/worker-bg", Response::text("late").withDelay(30));
  std::atomic<int> completions{0};
  // The thread is joined at once, so both calls have returned before the main queue gets a chance
  // to run. That makes the count of 0 below certain.
  std::thread([&] {
    TVXPinger::sharedInstance()->pingURL(tvx::URL::parse(server().urlFor("/worker")), nullptr, tvx::DispatchQueue::main(),
                                         [&](const std::optional<tvx::URL>&, const tvx::ErrorRef& error) {
                                           EXPECT_TRUE(tvx::isMainThread());
                                           EXPECT_EQ(error, nullptr);
                                           ++completions;
                                         });
    TVXPingURLUsingBackgroundTask(tvx::URL::parse(server().urlFor("/worker-bg")), nullptr);
  }).join();
  EXPECT_EQ(app->runningBackgroundTaskCountForTesting(), 0u);  // begun on the main thread, not yet
  // Runs the block that the worker thread left on the main queue, which opens the task.
  drainMainQueue();
  EXPECT_EQ(app->runningBackgroundTaskCountForTesting(), 1u);
  ASSERT_TRUE(server().waitForRequests("/worker-bg", 1));
  // The completion counts in a local variable by reference, so the test must not end before it has
  // run.
  ASSERT_TRUE(runUntil([&] { return completions.load() == 1; }));
  EXPECT_EQ(server().requestCount("/worker"), 1u);
  // Closes the task that the delayed answer leaves open, so that it does not reach into the next
  // test.
  app->expireBackgroundTasksForTesting();
  ASSERT_TRUE(runUntil([&] { return app->runningBackgroundTaskCountForTesting() == 0; }));
}

}  // namespace
