/*
 * Sends real requests to the local ad server and checks both the answers and the server's own
 * record of them. The fixture's fetch() runs one request through a session whose callbacks come on
 * the main queue, waits in runUntil() and returns a plain Answer to compare. Tests that need more
 * than a finished answer, such as the separate parts of a body or a request still in flight, use a
 * session task directly.
 */
#include "testing/adserver/LocalAdServer.h"

#include <gtest/gtest.h>

#include "platform/network/URLSession.h"
#include "testing/adserver/AdEndpoint.h"
#include "testing/AdServerTest.h"

namespace {

using tvx::adserver::RecordedRequest;
using tvx::adserver::Response;

class LocalAdServerTest : public tvx::testing::AdServerTest {
 protected:
  struct Answer {
    long status = 0;
    std::string body;
    std::string contentRange;
    bool failed = false;
  };
  // An empty `range` leaves the Range header out, and a POST carries the fixed body "posted".
  // Without a response object the Answer keeps its defaults, so a status of 0 means that no HTTP
  // answer came.
  Answer fetch(const std::string& path, const std::string& method = "GET", const std::string& range = "") {
    tvx::URLRequest request(server().urlFor(path));
    request.setHTTPMethod(method);
    if (!range.empty()) request.setValueForHTTPHeaderField(range, "Range");
    if (method == "POST") request.setHTTPBody(tvx::Data::fromString("posted"));
    Answer answer;
    bool done = false;
    session->dataTaskWithRequest(request, [&](std::optional<tvx::Data> d, tvx::HTTPURLResponseRef r, tvx::ErrorRef e) {
      if (r) answer = {r->statusCode(), d ? d->toString() : "", r->valueForHTTPHeaderField("Content-Range").value_or(""), e != nullptr};
      done = true;
    })->resume();
    EXPECT_TRUE(runUntil([&] { return done; }));
    return answer;
  }
  tvx::URLSessionRef session = tvx::URLSession::create({}, nullptr, tvx::OperationQueue::mainQueue());
};

TEST_F(LocalAdServerTest, RoutesByMethodPathAndPrefixAndRecordsEveryRequest) {
  server().handle("POST", "/a/consent", [](const RecordedRequest& r) { return Response::json("{\"got\":\"" + r.body + "\"}"); });
  server().handle("/a/consent", [](const RecordedRequest&) { return Response::text("any method"); });
  // Both prefixes match /mads/static/sdk.html, and the longer one must answer it; /mads/gma
  // matches just the shorter.
  server().handlePrefix("/mads/", [](const RecordedRequest& r) { return Response::text("prefix " + r.path); });
  server().handlePrefix("/mads/static/", [](const RecordedRequest& r) { return Response::text("static " + r.path); });

  EXPECT_EQ(fetch("/a/consent", "POST").body, "{\"got\":\"posted\"}");
  EXPECT_EQ(fetch("/a/consent").body, "any method");
  EXPECT_EQ(fetch("/mads/static/sdk.html").body, "static /mads/static/sdk.html");
  EXPECT_EQ(fetch("/mads/gma?x=1").body, "prefix /mads/gma");
  EXPECT_EQ(fetch("/unknown").status, 404);

  auto recorded = server().requests();
  // The request answered 404 counts too. ASSERT ends the test on a wrong count, before the indexes
  // below could run past the end.
  ASSERT_EQ(recorded.size(), 5u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].body, "posted");
  EXPECT_EQ(recorded[3].target, "/mads/gma?x=1");
  EXPECT_EQ(recorded[3].queryValue("x"), "1");
  EXPECT_EQ(recorded[3].url, server().urlFor("/mads/gma?x=1"));
  EXPECT_TRUE(recorded[3].header("HOST").has_value());
  EXPECT_EQ(server().requestCount("/a/consent"), 2u);

  // Both handlers of the path must go, the POST one and the one for any method: if either stayed,
  // the POST below would not get 404.
  server().removeHandler("/a/consent");
  EXPECT_EQ(fetch("/a/consent", "POST").status, 404);
  server().clearRequests();
  EXPECT_EQ(server().requestCount(), 0u);
  EXPECT_TRUE(server().waitForRequests("", 0, 0));
  EXPECT_FALSE(server().waitForRequests("/never", 1, 0.05));
}

// An ad unit's queued answer goes to that unit's request only, before the general queue; the
// query value must equal the unit, so a unit that another one's ID begins with is not taken.
TEST_F(LocalAdServerTest, TheAdEndpointAnswersAnAdUnitsRequestWithItsOwnQueueFirst) {
  tvx::adserver::AdEndpoint ads(server());
  ads.enqueueResponse(Response::json("\"general\""));
  ads.enqueueResponseForAdUnit("/1/unit", Response::json("\"unit\""));
  const std::string path = tvx::adserver::AdEndpoint::kPath;
  // The value decodes to /1/unit-other, which has no queue of its own, so this request uses up the
  // general answer. The third fetch relies on that: it finds both queues empty and gets a response
  // without ads.
  EXPECT_EQ(fetch(path + "?iu=%2F1%2Funit-other").body, "\"general\"");
  EXPECT_EQ(fetch(path + "?iu=%2F1%2Funit").body, "\"unit\"");
  EXPECT_EQ(fetch(path + "?iu=%2F1%2Funit").body, tvx::adserver::AdEndpoint::responseJSON("{}", "[]"));
}

// Records when each part of a body arrives.
class ArrivalDelegate : public tvx::URLSessionDelegate {
 public:
  std::vector<std::string> parts;
  bool completed = false;
  tvx::ErrorRef error;
  void didReceiveData(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef&, const tvx::Data& data) override {
    parts.push_back(data.toString());
  }
  void didCompleteWithError(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef&, const tvx::ErrorRef& e) override {
    error = e;
    completed = true;
  }
};

// A compressible chunked answer to a client that accepts gzip leaves chunk by chunk: the body
// takes longer than the client's idle time-out, and the first part arrives while the server
// still holds the last one back.
TEST_F(LocalAdServerTest, ChunksWithGapsLeaveAsTheyComeEvenToAGzipClient) {
  std::vector<std::string> chunks;
  for (int i = 0; i < 8; ++i) chunks.push_back("chunk" + std::to_string(i) + ";");
  server().respond("/slow-chunks", Response::chunked(chunks, 0.15));
  auto delegate = std::make_shared<ArrivalDelegate>();
  auto slow = tvx::URLSession::create({}, delegate, tvx::OperationQueue::mainQueue());
  tvx::URLRequest request(server().urlFor("/slow-chunks"));
  // Each gap of 0.15 s stays under the limit, but seven gaps between eight chunks add up to 1.05
  // s. A server that collected the whole body before compressing it would stay silent too long,
  // and the request would fail.
  request.setTimeoutInterval(0.6);  // idle time; the whole body takes over a second
  slow->dataTaskWithRequest(request)->resume();
  ASSERT_TRUE(runUntil([&] { return delegate->completed; }));
  EXPECT_EQ(delegate->error, nullptr);
  std::string body;
  for (const auto& p : delegate->parts) body += p;
  EXPECT_EQ(body, "chunk0;chunk1;chunk2;chunk3;chunk4;chunk5;chunk6;chunk7;");
  // Neighbouring chunks may reach the client together, so fewer parts than the eight chunks sent
  // are accepted.
  EXPECT_GE(delegate->parts.size(), 4u);
}

// Range ends are inclusive and count from the start of the full 20 bytes: 5-9 gives five bytes,
// the suffix -3 starts at 20 - 3 = 17, and 30- lies past the end and gets 416. /cut stops at
// offset 12, so from 10 only "ab" is sent although Content-Range announces 10-19, and the transfer
// ends in an error.
TEST_F(LocalAdServerTest, ServesByteRangesOfPlainTruncatedAndPacedBodies) {
  std::string body = "0123456789abcdefghij";
  server().respond("/plain", Response::text(body));
  server().respond("/cut", Response::truncated(body, 12));
  server().respond("/slow", Response::paced(body, 7, 0.05));
  struct Case {
    const char* path;
    const char* range;
    long status;
    const char* body;
    const char* contentRange;
    bool failed;
  } cases[] = {
      {"/plain", "bytes=5-9", 206, "56789", "bytes 5-9/20", false},
      {"/plain", "bytes=15-", 206, "fghij", "bytes 15-19/20", false},
      {"/plain", "bytes=-3", 206, "hij", "bytes 17-19/20", false},
      {"/plain", "bytes=30-", 416, "", "bytes */20", false},
      {"/cut", "bytes=10-", 206, "ab", "bytes 10-19/20", true},  // cut at the same absolute offset
      {"/slow", "", 200, "0123456789abcdefghij", "", false},
      {"/slow", "bytes=4-", 206, "456789abcdefghij", "bytes 4-19/20", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.range);
    Answer a = fetch(c.path, "GET", c.range);
    EXPECT_EQ(a.status, c.status);
    // How much of a broken body reaches the callback is left open, so a failed case's body is not
    // compared.
    if (!c.failed) {
      EXPECT_EQ(a.body, c.body);
    }
    EXPECT_EQ(a.contentRange, c.contentRange);
    EXPECT_EQ(a.failed, c.failed);
  }
}

TEST_F(LocalAdServerTest, StopEndsHeldAnswersAndKeptConnectionsAtOnce) {
  server().respond("/slow", Response::text("late").withDelay(60));
  auto task = session->dataTaskWithRequest(tvx::URLRequest(server().urlFor("/slow")));
  task->resume();
  // stop() has to meet an answer that is being held, so the test first waits until the server has
  // recorded the request.
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  auto before = std::chrono::steady_clock::now();
  server().stop();
  // The limit is far below the 60 second delay, so a stop() that waited for the held answer would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_FALSE(server().isRunning());
  ASSERT_TRUE(server().start());  // the fixture's stop() finds it running again
}

}  // namespace
