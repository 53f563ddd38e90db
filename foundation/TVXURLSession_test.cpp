/*
 * Sends requests through URL sessions to a test server and checks what a caller can observe: the
 * handler's result, the transaction notifications and the error events. An Outcome stores what the
 * handler was given, and a TransactionLog gathers notifications for as long as it lives, so it has
 * to exist before the step whose notifications are counted. Tests wait on the run loop for the
 * handler and then read the plain fields. A test that means to get past the networking gate opens
 * it first, because a closed gate refuses the send before anything else is tried.
 */
#include "foundation/TVXURLSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "foundation/TVXNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "testing/AdServerTest.h"
#include "testing/EventRecorder.h"

namespace {

using tvx::adserver::Response;

// Every URL-transaction notification, in posting order.
class TransactionLog {
 public:
  TransactionLog() {
    for (const char* name : {TVXNotificationURLTransactionRequestWill, TVXNotificationURLTransactionResponseHeaderDid,
                             TVXNotificationURLTransactionResponseDataDid, TVXNotificationURLTransactionRequestDid}) {
      // The observer captures a bare `this`, so the token is kept for the destructor to end the
      // subscription before the members are gone.
      tokens_.push_back(TVXNotificationCenter::sharedInstance()->addObserverForName(
          name, nullptr, nullptr, [this](const tvx::Notification& n) {
            // Posting and reading may happen on different threads; this lock covers the entries in
            // both directions.
            std::lock_guard lock(mutex_);
            // An object of another type is stored as null, but the entry still counts under its
            // name.
            entries_.emplace_back(n.name, std::dynamic_pointer_cast<TVXURLSessionTransaction>(n.object));
          }));
    }
  }
  ~TransactionLog() {
    for (auto& t : tokens_) TVXNotificationCenter::sharedInstance()->removeEventObserver(t);
  }
  size_t count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == name; });
  }
  // Copies the references out under the lock, so the caller can inspect the transactions without
  // holding it. Posting order is kept.
  std::vector<TVXURLSessionTransactionRef> transactions(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<TVXURLSessionTransactionRef> out;
    for (const auto& e : entries_) {
      if (e.first == name) out.push_back(e.second);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, TVXURLSessionTransactionRef>> entries_;
  std::vector<tvx::NotificationObserverTokenRef> tokens_;
};

// What one completion handler received. The handler writes through `this`, so the Outcome must
// outlive the call; the atomic member also makes it impossible to copy.
struct Outcome {
  std::atomic<int> calls{0};
  tvx::HTTPURLResponseRef response;
  std::optional<tvx::Data> body;
  tvx::ErrorRef error;
  TVXURLSessionCompletionHandler handler() {
    return [this](const tvx::HTTPURLResponseRef& r, const std::optional<tvx::Data>& b, const tvx::ErrorRef& e) {
      response = r;
      body = b;
      error = e;
      // Raised last: once a waiting test sees the new count, the three plain fields written above
      // are visible to it too.
      ++calls;
      tvx::RunLoop::main().wakeUp();
    };
  }
};

class TVXURLSessionTest : public tvx::testing::AdServerTest {
 protected:
  void allowNetworking() {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
  }
  // Compares with ">=", so surplus calls do not stall the wait. A test that cares about exactly
  // one call has to check the count itself. Assert the result before reading the outcome's fields.
  bool waitFor(const Outcome& outcome, int calls = 1) {
    return runUntil([&] { return outcome.calls.load() >= calls; });
  }
};

TEST_F(TVXURLSessionTest, ClosedGateRefusesAtOnceWithRequestError2) {
  // Closed also when an earlier test of this process opened it.
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, false}});
  // Created before the send, as the refusal posts its event during that call.
  tvx::testing::EventRecorder events;
  TransactionLog log;
  auto session = TVXURLSession::create();
  Outcome outcome;
  session->sendRequest(tvx::URLRequest(server().urlFor("/ad")), nullptr, 3, outcome.handler());
  EXPECT_EQ(outcome.calls.load(), 1);  // before the send returned
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(outcome.error->domain(), "com.tavrix.morvik");
  EXPECT_EQ(outcome.error->code(), 2);
  EXPECT_EQ(outcome.error->localizedDescription(), "SDK tried to perform a networking task before being initialized.");
  events.settle();
  // Comparing the whole list also shows that the refusal posts exactly one event, whose text
  // differs from the handler's error.
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"SDK tried to call -[TVXURLSession sendRequest:withContext:notificationPolicy:completionHandler:] before being initialized."});
  EXPECT_EQ(log.count(TVXNotificationURLTransactionRequestWill), 0u);
  EXPECT_EQ(server().requestCount(), 0u);
}

// Each hop is a transaction of its own, /first to /second to /final, while the caller hears only
// about the last one.
TEST_F(TVXURLSessionTest, TwoRedirectsGiveThreeTransactionsAndOneHandlerCall) {
  allowNetworking();
  server().respond("/first", Response::redirect("/second"));
  server().respond("/second", Response::redirect("/final", 307));
  server().respond("/final", Response::text("final body"));
  TransactionLog log;
  auto parent = TVXEventContext::create();
  Outcome outcome;
  TVXURLSession::create()->sendRequest(tvx::URLRequest(server().urlFor("/first")), parent, 3, outcome.handler());
  ASSERT_TRUE(waitFor(outcome));
  // The handler's call does not prove that the last notification has been logged, so the three
  // ends are waited for separately.
  ASSERT_TRUE(runUntil([&] { return log.count(TVXNotificationURLTransactionRequestDid) == 3; }));

  EXPECT_EQ(outcome.calls.load(), 1);
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_EQ(outcome.response->url(), server().urlFor("/final"));
  ASSERT_TRUE(outcome.body.has_value());
  EXPECT_EQ(outcome.body->toString(), "final body");
  EXPECT_EQ(log.count(TVXNotificationURLTransactionRequestWill), 3u);
  auto ended = log.transactions(TVXNotificationURLTransactionRequestDid);
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ended[0]->request().url(), server().urlFor("/first"));
  EXPECT_EQ(ended[0]->response()->statusCode(), 302);
  EXPECT_EQ(ended[2]->request().url(), server().urlFor("/final"));
  for (const auto& t : ended) EXPECT_EQ(t->context()->parent(), parent);  // siblings
  EXPECT_NE(ended[0]->context()->identifier(), ended[1]->context()->identifier());
}

TEST_F(TVXURLSessionTest, InvalidationCancelsQueuedSendsAndRefusesLaterOnes) {
  allowNetworking();
  // The long delay keeps the answer from arriving before the cancellation.
  server().respond("/slow", Response::text("late").withDelay(30));
  auto session = TVXURLSession::create();
  Outcome inFlight, later;
  session->sendRequest(tvx::URLRequest(server().urlFor("/slow")), nullptr, 3, inFlight.handler());
  // Without this wait the cancellation could come before the request reaches the server, and the
  // final count of one would not be certain.
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  session->invalidateAndCancel();
  session->sendRequest(tvx::URLRequest(server().urlFor("/slow")), nullptr, 3, later.handler());
  ASSERT_TRUE(waitFor(inFlight));
  ASSERT_TRUE(waitFor(later));
  EXPECT_EQ(inFlight.error->domain(), tvx::kURLErrorDomain);
  EXPECT_EQ(inFlight.error->code(), tvx::kURLErrorCancelled);
  // A refused send carries the SDK's own error, whereas the request already under way ends with
  // the platform's cancellation error.
  EXPECT_EQ(later.error->domain(), "com.tavrix.morvik");
  EXPECT_EQ(later.error->code(), 11);
  EXPECT_EQ(later.error->localizedDescription(), "Request cannot be sent because the URL session is not valid.");
  EXPECT_EQ(server().requestCount("/slow"), 1u);
}

TEST_F(TVXURLSessionTest, ReleasedSessionStillCompletesItsRequest) {
  allowNetworking();
  server().respond("/slow", Response::text("answer").withDelay(0.2));
  Outcome outcome;
  {
    // The block drops the test's only reference while the answer is still delayed, so completion
    // cannot depend on the caller keeping the session.
    auto session = TVXURLSession::create();
    session->sendRequest(tvx::URLRequest(server().urlFor("/slow")), nullptr, 3, outcome.handler());
  }
  ASSERT_TRUE(waitFor(outcome));
  EXPECT_EQ(outcome.error, nullptr);
  EXPECT_EQ(outcome.body->toString(), "answer");
}

TEST_F(TVXURLSessionTest, NonHttpURLFailsAsInvalidURLRequestWithoutATransaction) {
  allowNetworking();
  TransactionLog log;
  // The hosts that the platform session's parser refuses are refused here as well.
  for (const char* url : {"file:///etc/passwd", "vmsg://close", "ftp://127.0.0.1/x", "no url at all", "https://0x7f.1/",
                          "http://127.1/", "https://a%2Fb.example/", "http:///path"}) {
    // A fresh Outcome for each URL, so that the wait cannot be satisfied by the previous URL's
    // call.
    Outcome outcome;
    TVXURLSession::create()->sendRequest(tvx::URLRequest(url), nullptr, 3, outcome.handler());
    ASSERT_TRUE(waitFor(outcome)) << url;
    EXPECT_EQ(outcome.error->domain(), "com.tavrix.morvik.internal") << url;
    EXPECT_EQ(outcome.error->code(), 8);
    EXPECT_EQ(outcome.error->localizedDescription(), "Invalid URL request");
  }
  EXPECT_EQ(log.count(TVXNotificationURLTransactionRequestWill), 0u);
}

TEST_F(TVXURLSessionTest, ReleasedMonitorCompletesPendingTransactionsWithCode7) {
  auto platformSession = tvx::URLSession::create();
  // The test never resumes this task, which leaves the monitor's release as the only thing that
  // completes the transaction.
  auto task = platformSession->dataTaskWithRequest(tvx::URLRequest(server().urlFor("/never")));
  Outcome outcome;
  auto transaction = TVXURLSessionTransaction::create(task->originalRequest(), nullptr, 3, outcome.handler());
  TransactionLog log;
  {
    auto monitor = TVXURLSessionTransactionMonitor::create();
    monitor->addTransactionForTask(transaction, task);
    monitor->addTransactionForTask(transaction, task);  // replacing keeps one pending task
    EXPECT_EQ(monitor->pendingTaskCount(), 1u);
  }
  // Read without waiting: the handler runs while the monitor is being destroyed. One call also
  // shows that adding the transaction twice does not complete it twice.
  EXPECT_EQ(outcome.calls.load(), 1);
  ASSERT_NE(outcome.error, nullptr);
  EXPECT_EQ(outcome.error->domain(), "com.tavrix.morvik");
  EXPECT_EQ(outcome.error->code(), 7);
  // `rfind` from position 0 tests for a prefix; what follows "Monitor: " is not compared.
  EXPECT_EQ(outcome.error->localizedDescription().rfind("URL session monitor was released before its network tasks were completed.\nMonitor: ", 0), 0u);
  EXPECT_EQ(log.count(TVXNotificationURLTransactionRequestDid), 1u);
}

// What each policy keeps of a body that arrives in chunks; the digest is that of the whole body.
TEST_F(TVXURLSessionTest, NotificationPoliciesDecideWhatIsKeptOfTheBody) {
  allowNetworking();
  const std::vector<std::string> chunks = {"first part,", "second part,", "third"};
  const std::string whole = "first part,second part,third";
  const auto wholeDigest = tvx::digest(tvx::DigestAlgorithm::MD5, tvx::Data::fromString(whole));
  server().respond("/chunked", Response::chunked(chunks, 0.02));
  server().respond("/whole", Response::text(whole));
  // Policy 1 measures the body but drops it, 2 and 3 also keep it, and 0 and the unlisted 9 do
  // neither. For this 28-byte body the expected length is therefore 28 or 0.
  struct Case {
    long policy;
    bool keepsBody;
    bool counts;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {3, true, true}, {9, false, false}};
  // Both paths deliver the same bytes, so the expectations must hold however the body is cut up.
  for (const char* path : {"/chunked", "/whole"}) {
    for (const auto& c : cases) {
      TransactionLog log;
      Outcome outcome;
      TVXURLSession::create()->sendRequest(tvx::URLRequest(server().urlFor(path)), nullptr, c.policy, outcome.handler());
      ASSERT_TRUE(waitFor(outcome));
      // Needed before taking element 0 below, as the log may still be empty when the handler has
      // run.
      ASSERT_TRUE(runUntil([&] { return log.count(TVXNotificationURLTransactionRequestDid) == 1; }));
      auto t = log.transactions(TVXNotificationURLTransactionRequestDid)[0];
      SCOPED_TRACE(std::string(path) + " policy " + std::to_string(c.policy));
      EXPECT_EQ(outcome.body.has_value(), c.keepsBody);
      if (c.keepsBody) {
        EXPECT_EQ(outcome.body->toString(), whole);
      }
      EXPECT_EQ(t->responseBody().has_value(), c.keepsBody);
      EXPECT_EQ(t->responseLength(), c.counts ? static_cast<int64_t>(whole.size()) : 0);
      EXPECT_EQ(t->responseDigest(), c.counts ? std::optional<tvx::Data>(wholeDigest) : std::nullopt);
      // One data notification for the whole body, even when it came in three chunks.
      EXPECT_EQ(log.count(TVXNotificationURLTransactionResponseDataDid), c.counts ? 1u : 0u);
      EXPECT_EQ(log.count(TVXNotificationURLTransactionResponseHeaderDid), 1u);
    }
  }
}

}  // namespace
