/*
 * Runs URL sessions against real local HTTP servers and compares what the delegate or completion
 * handler was told with what the server recorded. Most tests go through a fixture: it hands a
 * recording delegate to a session bound to the main queue, starts a task, and pumps that queue
 * until the task reports completion. Callbacks and checks then share one thread, so the recorded
 * fields need no lock. The connection-limit tests use a small socket server instead, which counts
 * open connections and can withhold answers. A delegate keeps its state between loads, so a test
 * that loads again installs a fresh one before making the next session.
 */
#include "platform/network/URLSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/network/NetworkThread.h"
#include "platform/network/URLRouteTable.h"
#include "testing/AdServerTest.h"

namespace tvx {
namespace {

using adserver::Response;

// Records every delegate call; runs on the main queue so the test can pump it.
class RecordingDelegate : public URLSessionDelegate {
 public:
  // The names of the calls in arrival order, so that a test can check the sequence as well as the
  // content: "response", "data", "redirect", "complete", "invalid".
  std::vector<std::string> events;
  std::vector<HTTPURLResponseRef> responses;
  std::vector<HTTPURLResponseRef> redirectResponses;
  std::vector<URLRequest> redirectRequests;
  std::string body;
  int dataCalls = 0;
  bool completed = false;
  bool invalid = false;
  ErrorRef error;
  // Read when the response arrives, so a test must set it before the load starts.
  URLSessionResponseDisposition disposition = URLSessionResponseDisposition::Allow;
  bool answerLater = false;  // keeps the disposition handler for the test to call
  std::function<void(URLSessionResponseDisposition)> pendingAnswer;
  bool followRedirects = true;

  void didReceiveResponse(const URLSessionRef&, const URLSessionDataTaskRef&, const HTTPURLResponseRef& response,
                          std::function<void(URLSessionResponseDisposition)> completionHandler) override {
    // The fixture's sessions use the main queue as their delegate queue; a callback on another
    // thread would race with the test reading these fields.
    EXPECT_TRUE(isMainThread());
    events.push_back("response");
    responses.push_back(response);
    if (answerLater) {
      // The handler is copied out so that it outlives this call. No data should be delivered until
      // the test calls it.
      pendingAnswer = completionHandler;
      return;
    }
    completionHandler(disposition);
  }
  void didReceiveData(const URLSessionRef&, const URLSessionDataTaskRef&, const Data& data) override {
    events.push_back("data");
    ++dataCalls;
    body += data.toString();
  }
  void willPerformHTTPRedirection(const URLSessionRef&, const URLSessionDataTaskRef&, const HTTPURLResponseRef& response,
                                  const URLRequest& newRequest,
                                  std::function<void(std::optional<URLRequest>)> completionHandler) override {
    events.push_back("redirect");
    redirectResponses.push_back(response);
    redirectRequests.push_back(newRequest);
    // Handing back the proposed request follows the redirect; an empty optional declines it, and
    // the redirect response then becomes the final one.
    completionHandler(followRedirects ? std::optional<URLRequest>(newRequest) : std::nullopt);
  }
  void didCompleteWithError(const URLSessionRef&, const URLSessionDataTaskRef&, const ErrorRef& e) override {
    events.push_back("complete");
    completed = true;
    error = e;
  }
  void didBecomeInvalidWithError(const URLSessionRef&, const ErrorRef&) override {
    events.push_back("invalid");
    invalid = true;
  }
};

// A keep-alive HTTP server on one thread that serves at most `served` connections at once: it
// accepts every connection (so it sees how many the client holds open) but leaves the ones past
// the limit unread until a served one closes. GETs of a held path get no answer; every other
// request gets "ok", once `answerAfter` requests have arrived (so that the first ones cannot end
// before the client opened its connections).
class FewConnectionsServer {
 public:
  // With the default `answerAfter` of 0 every request that is not held is answered as soon as it
  // is read.
  FewConnectionsServer(size_t served, std::set<std::string> heldPaths, size_t answerAfter = 0)
      : limit_(served), held_(std::move(heldPaths)), answerAfter_(answerAfter) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one. Tests can then run side by side
    // without agreeing on a number; getsockname below reads back the choice.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(listener_, 512), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(pipe2(wake_, O_CLOEXEC), 0);
    // Started last, because the loop uses the listener and the pipe at once and urlFor needs the
    // port.
    thread_ = std::thread([this] { run(); });
  }
  ~FewConnectionsServer() {
    char byte = 0;
    // The loop sleeps in poll without a time limit, so a byte in the pipe is what wakes it and
    // tells it to return.
    EXPECT_EQ(write(wake_[1], &byte, 1), 1);
    // The join must come before the closes: until the thread has ended it still polls these
    // descriptors and changes both connection lists. Afterwards the lists can be read here without
    // a lock.
    thread_.join();
    for (auto& c : served_) close(c.fd);
    for (int fd : waiting_) close(fd);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }
  std::string urlFor(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  size_t peakOpenConnections() {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  size_t acceptedConnections() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Waits for `count` unanswered requests (bounded by a real-time limit).
  bool waitForHeldRequests(size_t count) {
    std::unique_lock lock(mutex_);
    // Returns false if the count is not reached within ten seconds of real time, so mock time in a
    // test does not affect this limit.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return heldRequests_ >= count; });
  }

 private:
  struct Connection {
    int fd;
    std::string buffer;
    size_t owed = 0;  // answers held until `answerAfter_` requests arrived
  };

  void run() {
    for (;;) {
      // Rebuilt each round, as the set of served connections changes. Slot 0 is the wake pipe,
      // slot 1 the listener, and slot i from 2 on belongs to served_[i - 2]. Waiting connections
      // are left out, which is what keeps them unread.
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (auto& c : served_) fds.push_back({c.fd, POLLIN, 0});
      // A failed poll, for example one interrupted by a signal, leaves nothing to act on, so the
      // round is repeated.
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      // Reads (and closes) before accepts, so that a connection the client closed is not
      // counted beside the one it opens next.
      bool closed = false;
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents && !serve(served_[i - 2])) {
          close(served_[i - 2].fd);
          // Only marked here and erased after the loop: erasing at once would shift the later
          // elements and break the match between fds[i] and served_[i - 2].
          served_[i - 2].fd = -1;
          closed = true;
        }
      }
      if (closed) std::erase_if(served_, [](const Connection& c) { return c.fd < 0; });
      if (fds[1].revents & POLLIN) {
        // One connection is taken per round. If more are pending, poll reports the listener again
        // at once.
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          waiting_.push_back(fd);
          std::lock_guard lock(mutex_);
          ++accepted_;
        }
      }
      // Fills free places with the longest waiting connections. With a limit of 8 and 10 clients,
      // 8 are served and 2 wait; when one served connection closes, the first of the two moves up.
      while (served_.size() < limit_ && !waiting_.empty()) {
        served_.push_back({waiting_.front(), {}});
        waiting_.pop_front();
      }
      std::lock_guard lock(mutex_);
      // Counts served and waiting connections together, so the peak shows what the client held
      // open and not merely what the server was willing to read. The lock ends with the round and
      // is not held during poll.
      peak_ = std::max(peak_, served_.size() + waiting_.size());
    }
  }

  // Reads what arrived and answers each complete request; false once the peer closed.
  bool serve(Connection& c) {
    // A request may arrive in pieces, and one read may hold several. The buffer keeps an
    // unfinished head for the next call, while the loop handles each finished one. Bytes after the
    // blank line are taken as the next head, so this server suits requests without a body.
    char chunk[4096];
    ssize_t n = recv(c.fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    c.buffer.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = c.buffer.find("\r\n\r\n")) != std::string::npos) {
      std::string head = c.buffer.substr(0, end);
      c.buffer.erase(0, end + 4);
      // For "GET /ad?i=3 HTTP/1.1" the path starts at index 4 and the next space is at 11, so 7
      // characters are taken: "/ad?i=3". The query stays part of the path, so a held path must
      // match it as well.
      size_t pathStart = head.find(' ') + 1;
      std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
      if (held_.count(path)) {
        std::lock_guard lock(mutex_);
        // Held requests are counted apart and do not move the `answerAfter_` count forward. The
        // lock is needed because a test thread may be waiting on this number.
        ++heldRequests_;
        changed_.notify_all();
        continue;
      }
      ++c.owed;
      // True once, for the request that reaches the threshold. It pays out what the other
      // connections are owed; the current one is paid by the check below. With a threshold of 0
      // this never matches, since the count is already 1 here.
      if (++requests_ == answerAfter_) {
        for (auto& other : served_) {
          // The caller is still walking the list by index, so a failed connection is not closed or
          // erased here. After the shutdown its next read returns 0 and the run loop removes it in
          // the usual way.
          if (&other != &c && !answer(other)) shutdown(other.fd, SHUT_RDWR);  // read as closed next
        }
      }
      // Before the threshold the answer simply stays owed and the connection stays open.
      if (requests_ >= answerAfter_ && !answer(c)) return false;
    }
    return true;
  }

  static bool answer(Connection& c) {
    // The stated length lets the client find the end of the answer without the connection closing,
    // so it can send its next request on the same one.
    static const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    for (; c.owed > 0; --c.owed) {
      // MSG_NOSIGNAL makes a write to a closed peer return an error; otherwise SIGPIPE could end
      // the whole test process. A debt is counted down only after the full answer was sent, and a
      // short write counts as failure.
      if (send(c.fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    }
    return true;
  }

  const size_t limit_;
  const std::set<std::string> held_;
  const size_t answerAfter_;
  size_t requests_ = 0;  // server thread only
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::vector<Connection> served_;  // server thread only
  std::deque<int> waiting_;         // server thread only
  // Guards the three counters below, which the server thread writes and test threads read.
  // `changed_` is signalled only when heldRequests_ grows.
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t peak_ = 0;
  size_t accepted_ = 0;
  size_t heldRequests_ = 0;
  std::thread thread_;
};

// Gives each test a recording delegate and helpers that tie it to a session. Both helpers use
// whatever `delegate` holds when they run, so it has to be replaced before makeSession and not
// between makeSession and load.
class URLSessionTest : public testing::AdServerTest {
 protected:
  void SetUp() override {
    AdServerTest::SetUp();
    delegate = std::make_shared<RecordingDelegate>();
  }
  URLSessionRef makeSession(URLSessionConfiguration config = {}) {
    return URLSession::create(std::move(config), delegate, OperationQueue::mainQueue());
  }
  // Sends the request and pumps the main queue until the task completed.
  URLSessionDataTaskRef load(const URLSessionRef& session, const URLRequest& request) {
    auto task = session->dataTaskWithRequest(request);
    task->resume();
    // `completed` is never reset, so with a used delegate this wait would end at once, before the
    // new task had done anything.
    EXPECT_TRUE(runUntil([&] { return delegate->completed; }));
    return task;
  }
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(URLSessionTest, RoutedPostCarriesHeadersAndBodyAndGetsStatusHeadersAndData) {
  routeHostToServer("ads.tavrix.example");
  server().respond("/echo", Response::chunked({"first,", "second,", "third"}, 0.02).withHeader("X-Answer", "42"));
  URLSessionConfiguration config;
  config.httpAdditionalHeaders.set("User-Agent", "session-agent");
  // Set here and again on the request in another letter case. The request's value must win, and
  // the names must be matched without regard to case, so the server sees "from-request" alone.
  config.httpAdditionalHeaders.set("X-Extra", "from-session");
  auto session = makeSession(config);

  URLRequest request("http://ads.tavrix.example/echo?q=1");
  request.setHTTPMethod("POST");
  request.setHTTPBody(Data::fromString("payload"));
  request.setValueForHTTPHeaderField("from-request", "x-extra");
  request.setValueForHTTPHeaderField("text/plain", "Content-Type");
  auto task = load(session, request);

  EXPECT_EQ(delegate->error, nullptr);
  ASSERT_EQ(delegate->responses.size(), 1u);
  const auto& response = delegate->responses[0];
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(response->url(), "http://ads.tavrix.example/echo?q=1");
  EXPECT_EQ(response->valueForHTTPHeaderField("x-answer"), "42");
  EXPECT_EQ(response->valueForHTTPHeaderField("X-ANSWER"), "42");
  EXPECT_EQ(delegate->body, "first,second,third");
  // Three chunks are sent with pauses between them; asking for two calls leaves room for two
  // chunks being joined on the way.
  EXPECT_GE(delegate->dataCalls, 2);  // the chunks arrive apart
  EXPECT_EQ(delegate->events.front(), "response");
  EXPECT_EQ(delegate->events.back(), "complete");
  EXPECT_EQ(task->state(), URLSessionDataTask::State::Completed);
  // The pieces add up to 6 + 7 + 5 = 18 bytes.
  EXPECT_EQ(task->countOfBytesReceived(), 18);

  auto recorded = server().requestsForPath("/echo");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "POST");
  // The route changes where the connection goes, not the request: the server still sees the
  // original host name.
  EXPECT_EQ(recorded[0].url, "http://ads.tavrix.example/echo?q=1");
  EXPECT_EQ(recorded[0].body, "payload");
  EXPECT_EQ(recorded[0].header("user-agent"), "session-agent");
  EXPECT_EQ(recorded[0].header("x-extra"), "from-request");
  EXPECT_EQ(recorded[0].header("content-type"), "text/plain");
}

// The order of the cases matters. Each request with a body and a marker is followed by one
// without, so a leftover body, header or method from the one before would show up at the server.
// Starting with HEAD also checks that "expect no body" does not stick to the PUT after it.
TEST_F(URLSessionTest, EachRequestGoesOutWithItsOwnMethodHeadersAndBodyOnly) {
  // One after another, so that each transfer handle serves the next request too.
  server().respond("/thing", Response::text("body"));
  struct Case {
    const char* method;
    std::optional<std::string> body;
    bool marked;
  } cases[] = {{"HEAD", std::nullopt, false}, {"PUT", "put body", true}, {"GET", std::nullopt, false},
               {"POST", "post body", true},   {"DELETE", std::nullopt, false}, {"GET", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    delegate = std::make_shared<RecordingDelegate>();
    URLRequest request(server().urlFor("/thing"));
    request.setHTTPMethod(c.method);
    if (c.body) request.setHTTPBody(Data::fromString(*c.body));
    if (c.marked) request.setValueForHTTPHeaderField("yes", "X-Marked");
    load(makeSession(), request);
    EXPECT_EQ(delegate->error, nullptr);
    EXPECT_EQ(delegate->body, std::string(c.method) == "HEAD" ? "" : "body");
    auto recorded = server().requestsForPath("/thing");
    ASSERT_FALSE(recorded.empty());
    // The server keeps the requests of earlier cases too, so the last one belongs to this case.
    EXPECT_EQ(recorded.back().method, c.method);
    EXPECT_EQ(recorded.back().body, c.body.value_or(""));
    EXPECT_EQ(recorded.back().header("x-marked").has_value(), c.marked);
  }
}

TEST_F(URLSessionTest, RoutedAndLoopbackHostsBypassEnvironmentProxies) {
  // A proxy that answers nothing: a request sent through it would fail.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("https_proxy", "http://127.0.0.1:9", 1);
  routeHostToServer("ads.tavrix.example");
  server().respond("/p", Response::text("direct"));
  // One routed name and one plain loopback address, since both have to skip the proxy.
  for (std::string url : {std::string("http://ads.tavrix.example/p"), server().urlFor("/p")}) {
    delegate = std::make_shared<RecordingDelegate>();
    load(makeSession(), URLRequest(url));
    EXPECT_EQ(delegate->error, nullptr) << url;
    EXPECT_EQ(delegate->body, "direct") << url;
  }
  // The environment belongs to the whole process, so the variables must not stay for later tests.
  // The checks above are of the kind that carries on after a failure, so this point is still
  // reached.
  unsetenv("http_proxy");
  unsetenv("https_proxy");
}

TEST_F(URLSessionTest, TLSIsCheckedAgainstTheTrustedAuthority) {
  routeHostToServer("secure.tavrix.example");
  server().respond("/page", Response::text("secret"));
  load(makeSession(), URLRequest("https://secure.tavrix.example/page"));
  EXPECT_EQ(delegate->error, nullptr);
  EXPECT_EQ(delegate->body, "secret");
  EXPECT_EQ(server().requests().back().url, "https://secure.tavrix.example/page");

  // Without the server's authority the certificate is refused.
  URLRouteTable::shared().setTrustedCertificatesForRoutedConnections("");
  delegate = std::make_shared<RecordingDelegate>();
  load(makeSession(), URLRequest("https://secure.tavrix.example/page"));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), kURLErrorServerCertificateUntrusted);
  // Still the one request from the first load: the refused connection ended before any request was
  // sent over it.
  EXPECT_EQ(server().requestCount("/page"), 1u);
}

TEST_F(URLSessionTest, EachRedirectHopAsksTheDelegateAndTheLastResponseIsFinal) {
  server().respond("/a", Response::redirect("/b", 302));
  server().respond("/b", Response::redirect(server().urlFor("/c"), 307));
  server().respond("/c", Response::text("done"));
  auto session = makeSession();
  URLRequest request(server().urlFor("/a"));
  request.setHTTPMethod("POST");
  request.setHTTPBody(Data::fromString("body"));
  load(session, request);

  ASSERT_EQ(delegate->redirectResponses.size(), 2u);
  EXPECT_EQ(delegate->redirectResponses[0]->statusCode(), 302);
  // The relative "/b" has been resolved against the address that sent the redirect before the
  // delegate sees it.
  EXPECT_EQ(delegate->redirectRequests[0].url(), server().urlFor("/b"));
  EXPECT_EQ(delegate->redirectRequests[0].httpMethod(), "GET");  // 302 turns a POST into a GET
  // 307 keeps the method, but the method it keeps is the GET left by the first hop, not the
  // original POST.
  EXPECT_EQ(delegate->redirectRequests[1].httpMethod(), "GET");
  // Followed redirects are reported only through the redirect call, so just the last answer counts
  // as a response.
  ASSERT_EQ(delegate->responses.size(), 1u);
  EXPECT_EQ(delegate->responses[0]->url(), server().urlFor("/c"));
  EXPECT_EQ(delegate->body, "done");
  EXPECT_EQ(delegate->error, nullptr);
  EXPECT_EQ(server().requestCount(), 3u);
}

TEST_F(URLSessionTest, DeclinedRedirectDeliversTheRedirectResponse) {
  server().respond("/a", Response::redirect("/b", 301));
  delegate->followRedirects = false;
  load(makeSession(), URLRequest(server().urlFor("/a")));
  ASSERT_EQ(delegate->responses.size(), 1u);
  EXPECT_EQ(delegate->responses[0]->statusCode(), 301);
  EXPECT_EQ(delegate->error, nullptr);
  // A single request shows that the target of the declined redirect was not fetched.
  EXPECT_EQ(server().requestCount(), 1u);
}

// Two kinds of refusal are told apart: a well-formed address with another scheme is unsupported,
// while text that does not parse, or an http address without a host, is a bad URL.
TEST_F(URLSessionTest, OnlyHttpAndHttpsAreLoadedForTheSendAndEveryHop) {
  struct Case {
    std::string url;
    long code;
  } cases[] = {
      {"ftp://127.0.0.1/file", kURLErrorUnsupportedURL},
      {"file:///etc/passwd", kURLErrorUnsupportedURL},
      {"vmsg://open", kURLErrorUnsupportedURL},
      {"not a url", kURLErrorBadURL},
      {"http://", kURLErrorBadURL},
  };
  for (const auto& c : cases) {
    delegate = std::make_shared<RecordingDelegate>();
    load(makeSession(), URLRequest(c.url));
    ASSERT_NE(delegate->error, nullptr) << c.url;
    EXPECT_EQ(delegate->error->domain(), kURLErrorDomain);
    EXPECT_EQ(delegate->error->code(), c.code) << c.url;
  }

  delegate = std::make_shared<RecordingDelegate>();
  server().respond("/hop", Response::redirect("file:///etc/passwd"));
  load(makeSession(), URLRequest(server().urlFor("/hop")));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), kURLErrorUnsupportedURL);
  // The scheme is checked before the delegate is asked, so a delegate that agrees to every
  // redirect cannot let the load through.
  EXPECT_TRUE(delegate->redirectRequests.empty());
}

// Hosts that an address parser would widen to this machine's loopback address, or that hold
// what no host may hold, are refused before anything is sent; what passes reaches the server
// exactly as parsed (path with dot segments and query included).
TEST_F(URLSessionTest, HostsTheURLParserRefusesAreNotLoadedAndTheRestGoOutAsParsed) {
  std::string port = std::to_string(server().port());
  for (std::string host : {"0x7f.1", "127.1", "2130706433", "0177.0.0.1", "127.0.0.1.", "a%2Fb.example", "[fe80::1%25lo]"}) {
    std::string url = "http://" + host + ":" + port + "/x";
    delegate = std::make_shared<RecordingDelegate>();
    load(makeSession(), URLRequest(url));
    ASSERT_NE(delegate->error, nullptr) << url;
    EXPECT_EQ(delegate->error->code(), kURLErrorBadURL) << url;
  }
  EXPECT_EQ(server().requestCount(), 0u);

  server().respond("/a/../b", Response::text("as sent"));
  delegate = std::make_shared<RecordingDelegate>();
  load(makeSession(), URLRequest("http://127.0.0.1:" + port + "/a/../b?q=%41&r#fragment"));
  EXPECT_EQ(delegate->error, nullptr);
  EXPECT_EQ(delegate->body, "as sent");
  auto recorded = server().requests();
  ASSERT_EQ(recorded.size(), 1u);
  // The dot segments stay, "%41" is not turned into "A", and the bare "r" is kept. Only the
  // fragment is dropped, as it is not part of an HTTP request.
  EXPECT_EQ(recorded[0].target, "/a/../b?q=%41&r");
}

TEST_F(URLSessionTest, HeaderFieldsWithLineBreaksOrNulAreRefused) {
  // The last value needs its length of 3 spelled out; built from the literal alone it would stop
  // at the NUL and be a plain "a".
  for (std::string value : {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3)}) {
    delegate = std::make_shared<RecordingDelegate>();
    URLRequest request(server().urlFor("/h"));
    request.setValueForHTTPHeaderField(value, "X-Value");
    load(makeSession(), request);
    ASSERT_NE(delegate->error, nullptr);
    EXPECT_EQ(delegate->error->code(), kURLErrorBadURL);
  }
  URLSessionConfiguration config;
  // Here the line break is in the name, and in a field added by the session, so the check has to
  // cover the merged headers and not just those of the request.
  config.httpAdditionalHeaders.set("X-Bad\r\nName", "v");
  delegate = std::make_shared<RecordingDelegate>();
  load(makeSession(config), URLRequest(server().urlFor("/h")));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(server().requestCount(), 0u);
}

TEST_F(URLSessionTest, FailuresMapToURLErrors) {
  server().respond("/reset", Response::reset());
  server().respond("/truncated", Response::truncated(std::string(1000, 'x'), 10));
  server().respond("/missing", Response::notFound());
  server().respond("/broken", Response::serverError());
  adserver::LocalAdServer closed;
  ASSERT_TRUE(closed.start());
  std::string refusedURL = closed.urlFor("/x");
  // Starting and then stopping a server yields a port that was just free of other users and now
  // has no listener, so the connection is refused.
  closed.stop();

  struct Case {
    std::string url;
    long code;     // 0: no error
    long status;   // expected status when no error
  } cases[] = {
      {server().urlFor("/reset"), kURLErrorNetworkConnectionLost, 0},
      {server().urlFor("/truncated"), kURLErrorNetworkConnectionLost, 0},
      {refusedURL, kURLErrorCannotConnectToHost, 0},
      {server().urlFor("/missing"), 0, 404},
      {server().urlFor("/broken"), 0, 500},
  };
  for (const auto& c : cases) {
    delegate = std::make_shared<RecordingDelegate>();
    load(makeSession(), URLRequest(c.url));
    if (c.code) {
      ASSERT_NE(delegate->error, nullptr) << c.url;
      EXPECT_EQ(delegate->error->code(), c.code) << c.url;
      EXPECT_EQ(delegate->error->userInfo()[kErrorFailingURLStringKey].stringValue(), c.url);
    } else {
      // A 404 or 500 is a complete HTTP exchange, so it arrives as a response without an error.
      EXPECT_EQ(delegate->error, nullptr) << c.url;
      ASSERT_EQ(delegate->responses.size(), 1u);
      EXPECT_EQ(delegate->responses[0]->statusCode(), c.status);
    }
  }
}

TEST_F(URLSessionTest, CancellationGivesTheCancelledError) {
  // By the delegate's answer to the response.
  server().respond("/body", Response::text("never delivered"));
  delegate->disposition = URLSessionResponseDisposition::Cancel;
  load(makeSession(), URLRequest(server().urlFor("/body")));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), kURLErrorCancelled);
  // The cancelling answer arrives before any data was handed over, so the delegate must not see
  // the body even if it has already been received.
  EXPECT_EQ(delegate->dataCalls, 0);

  // By the task while the server holds the answer.
  delegate = std::make_shared<RecordingDelegate>();
  server().respond("/slow", Response::text("late").withDelay(30));
  auto task = makeSession()->dataTaskWithRequest(URLRequest(server().urlFor("/slow")));
  task->resume();
  // Waiting until the server has the request makes this a cancellation in mid-transfer and not one
  // before the start.
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  task->cancel();
  ASSERT_TRUE(runUntil([&] { return delegate->completed; }));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), kURLErrorCancelled);
  EXPECT_TRUE(delegate->responses.empty());
}

TEST_F(URLSessionTest, RequestTimeOutRunsOnThePlatformClock) {
  // Switched on before the task exists, so that its time-out is measured on the mock clock.
  useMockTime();
  server().respond("/slow", Response::text("late").withDelay(30));
  URLRequest request(server().urlFor("/slow"));
  request.setTimeoutInterval(5);
  auto task = makeSession()->dataTaskWithRequest(request);
  task->resume();
  // The clock must not move before the request has gone out, or the 5 seconds might not be counted
  // from where the test assumes.
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  advance(4);
  // Delivers a completion that may already be queued; without it the next check could pass merely
  // because the callback had not run yet. At 4 seconds the 5 second limit has not been reached, at
  // 4 + 2 = 6 it has.
  drainMainQueue();
  EXPECT_FALSE(delegate->completed);
  advance(2);
  ASSERT_TRUE(runUntil([&] { return delegate->completed; }));
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), kURLErrorTimedOut);
}

TEST_F(URLSessionTest, InvalidateAndCancelEndsRunningTasksThenReportsInvalid) {
  server().respond("/slow", Response::text("late").withDelay(30));
  auto session = makeSession();
  auto task = session->dataTaskWithRequest(URLRequest(server().urlFor("/slow")));
  task->resume();
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  session->invalidateAndCancel();
  ASSERT_TRUE(runUntil([&] { return delegate->invalid; }));
  // Comparing the whole list checks that the task ends first, that the session reports last, and
  // that nothing else was called.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"complete", "invalid"}));
  EXPECT_EQ(delegate->error->code(), kURLErrorCancelled);
  EXPECT_FALSE(session->isValid());
  // The session lets go of its delegate once it has reported.
  EXPECT_EQ(session->delegate(), nullptr);

  // A task of the invalid session never reaches the server.
  std::optional<long> lateCode;
  session->dataTaskWithRequest(URLRequest(server().urlFor("/late")), [&](std::optional<Data>, HTTPURLResponseRef, ErrorRef e) {
    // 0 would mean the load succeeded, so it cannot be confused with the expected cancellation.
    lateCode = e ? e->code() : 0;
  })->resume();
  ASSERT_TRUE(runUntil([&] { return lateCode.has_value(); }));
  EXPECT_EQ(*lateCode, kURLErrorCancelled);
  EXPECT_EQ(server().requestCount("/late"), 0u);
}

TEST_F(URLSessionTest, FinishTasksAndInvalidateLetsRunningTasksFinish) {
  server().respond("/slow", Response::text("answer").withDelay(0.1));
  auto session = makeSession();
  session->dataTaskWithRequest(URLRequest(server().urlFor("/slow")))->resume();
  // The task has to be running before the session is told to finish, since this test is about
  // tasks already under way.
  ASSERT_TRUE(server().waitForRequests("/slow", 1));
  session->finishTasksAndInvalidate();
  ASSERT_TRUE(runUntil([&] { return delegate->invalid; }));
  EXPECT_EQ(delegate->error, nullptr);
  EXPECT_EQ(delegate->body, "answer");
  EXPECT_EQ(delegate->events.back(), "invalid");
}

TEST_F(URLSessionTest, SharedSessionServesEveryCallerAndCannotBeInvalidated) {
  server().respond("/shared", Response::text("one"));
  auto shared = URLSession::sharedSession();
  EXPECT_EQ(shared, URLSession::sharedSession());
  // Both calls must have no effect, as other callers in the process use the same session.
  shared->invalidateAndCancel();
  shared->finishTasksAndInvalidate();
  EXPECT_TRUE(shared->isValid());
  std::string body;
  std::atomic<bool> done{false};  // the handler runs on the session's own queue
  shared->dataTaskWithRequest(URLRequest(server().urlFor("/shared")), [&](const std::optional<Data>& data, const HTTPURLResponseRef&, const ErrorRef& error) {
    EXPECT_EQ(error, nullptr);
    // A plain string written on another thread. It is written before `done` is set, and the test
    // reads it only after seeing `done`, which makes the value visible to it.
    if (data) body = data->toString();
    done = true;
  })->resume();
  ASSERT_TRUE(runUntil([&] { return done.load(); }));
  EXPECT_EQ(body, "one");
}

// The body waits for a delegate that answers after its call returned, whether the transfer
// has ended by then or not; a late Cancel drops it.
TEST_F(URLSessionTest, DispositionAnsweredLaterStillGetsTheWholeBodyOrCancels) {
  server().respond("/small", Response::text("whole body"));
  server().respond("/big", Response::text(std::string(3 << 20, 'b')));
  struct Case {
    const char* path;
    URLSessionResponseDisposition answer;
    // "whole body" is 10 bytes and 3 << 20 is 3,145,728. The small one can arrive in full while
    // the answer is pending; the big one checks that held bytes are neither lost nor counted
    // twice.
    size_t length;
  } cases[] = {{"/small", URLSessionResponseDisposition::Allow, 10},
               {"/big", URLSessionResponseDisposition::Allow, 3u << 20},
               {"/small", URLSessionResponseDisposition::Cancel, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    delegate = std::make_shared<RecordingDelegate>();
    delegate->answerLater = true;
    auto task = makeSession()->dataTaskWithRequest(URLRequest(server().urlFor(c.path)));
    task->resume();
    ASSERT_TRUE(runUntil([&] { return delegate->pendingAnswer != nullptr; }));
    // The condition is never true, so this just pumps the main queue for 0.1 seconds, and its
    // result is ignored on purpose.
    runUntil([] { return false; }, 0.1);  // the transfer ends, or stalls on the held bytes
    EXPECT_TRUE(delegate->body.empty());
    delegate->pendingAnswer(c.answer);
    ASSERT_TRUE(runUntil([&] { return delegate->completed; }));
    EXPECT_EQ(delegate->body.size(), c.length);
    if (c.answer == URLSessionResponseDisposition::Allow) {
      EXPECT_EQ(delegate->error, nullptr);
      EXPECT_EQ(task->countOfBytesReceived(), static_cast<int64_t>(c.length));
    } else {
      ASSERT_NE(delegate->error, nullptr);
      // The load must count as cancelled even if the whole body had already arrived.
      EXPECT_EQ(delegate->error->code(), kURLErrorCancelled);
    }
    EXPECT_EQ(delegate->events.back(), "complete");
  }
}

TEST_F(URLSessionTest, CompletionHandlerTaskGathersTheBody) {
  server().respond("/data", Response::chunked({"ab", "cd"}, 0.01));
  std::optional<Data> body;
  HTTPURLResponseRef response;
  // A plain bool is enough: the handler runs on the main queue, which this thread pumps.
  bool done = false;
  auto session = URLSession::create({}, nullptr, OperationQueue::mainQueue());
  session->dataTaskWithRequest(URLRequest(server().urlFor("/data")), [&](std::optional<Data> d, HTTPURLResponseRef r, ErrorRef e) {
    EXPECT_EQ(e, nullptr);
    body = d;
    response = r;
    done = true;
  })->resume();
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->toString(), "abcd");
  EXPECT_EQ(response->statusCode(), 200);
}

TEST_F(URLSessionTest, SharedCookieStoreIsFedByResponsesAndAppliedToRequests) {
  // The store is shared by the whole process, so it is emptied before and after the test to keep
  // cookies from leaking in or out.
  HTTPCookieStorage::shared()->removeAllCookies();
  routeHostToServer("ads.tavrix.example");
  server().respond("/set", Response::redirect("/next").withHeader("Set-Cookie", "hop=1; Path=/"));
  server().respond("/next", Response::text("ok").withHeader("Set-Cookie", "final=2; Path=/"));
  server().respond("/show", Response::text("shown"));
  auto session = makeSession();
  load(session, URLRequest("http://ads.tavrix.example/set"));
  // The cookie came with the redirect itself, so it has to be stored before the next hop's request
  // is built.
  EXPECT_EQ(server().requestsForPath("/next")[0].header("Cookie"), "hop=1");

  delegate = std::make_shared<RecordingDelegate>();
  // A new session, to show that the cookies live in the shared store and not in the session that
  // received them.
  load(makeSession(), URLRequest("http://ads.tavrix.example/show"));
  auto cookie = server().requestsForPath("/show")[0].header("Cookie").value_or("");
  // Each cookie is looked up separately, so the order in which they are joined does not matter.
  EXPECT_NE(cookie.find("hop=1"), std::string::npos);
  EXPECT_NE(cookie.find("final=2"), std::string::npos);

  // A session that does not handle cookies neither sends nor stores them.
  URLSessionConfiguration config;
  config.httpShouldSetCookies = false;
  delegate = std::make_shared<RecordingDelegate>();
  // Without this, index 0 below would still be the earlier request, which did carry cookies.
  server().clearRequests();
  load(makeSession(config), URLRequest("http://ads.tavrix.example/show"));
  EXPECT_FALSE(server().requestsForPath("/show")[0].header("Cookie").has_value());
  HTTPCookieStorage::shared()->removeAllCookies();
}

// A cookie that would split the request never reaches the store, and a Cookie field given with
// the request is checked like every other field: later loads of the host still go out.
TEST_F(URLSessionTest, CookieHeaderCannotCarryALineBreak) {
  HTTPCookieStorage::shared()->removeAllCookies();
  routeHostToServer("ads.tavrix.example");
  server().respond("/show", Response::text("shown"));
  HTTPCookieStorage::shared()->setCookie({.name = "v", .value = "1\r\nX-Injected: 1", .domain = "ads.tavrix.example"});
  HTTPCookieStorage::shared()->setCookie({.name = "ok", .value = "1", .domain = "ads.tavrix.example"});
  load(makeSession(), URLRequest("http://ads.tavrix.example/show"));
  EXPECT_EQ(delegate->error, nullptr);
  ASSERT_EQ(server().requestCount("/show"), 1u);
  // The bad cookie is left out as a whole, not cut at the line break, and the good one beside it
  // is still sent.
  EXPECT_EQ(server().requestsForPath("/show")[0].header("Cookie"), "ok=1");
  EXPECT_FALSE(server().requestsForPath("/show")[0].header("X-Injected").has_value());

  delegate = std::make_shared<RecordingDelegate>();
  URLRequest own("http://ads.tavrix.example/show");
  own.setValueForHTTPHeaderField("a=1\r\nX-Injected: 1", "Cookie");
  load(makeSession(), own);
  ASSERT_NE(delegate->error, nullptr);
  EXPECT_EQ(delegate->error->code(), kURLErrorBadURL);
  // The count stays at 1 from the first load, so the refused request never reached the server.
  EXPECT_EQ(server().requestCount("/show"), 1u);
  HTTPCookieStorage::shared()->removeAllCookies();
}

// Loads to one host share a few kept-alive connections; the rest wait for one to free. Without
// the cap the connections past the server's limit would never be served.
TEST_F(URLSessionTest, ManyLoadsAtOnceToOneHostShareAFewConnectionsAndAllComplete) {
  // Holding all answers until as many requests have arrived as the client may open connections
  // forces it to open them all; quick answers could let it manage with fewer. The server reads
  // only 8 connections at a time, so the cap must not exceed 8, or the threshold would not be
  // reached.
  FewConnectionsServer server(8, {}, NetworkThread::kMaximumConnectionsPerHost);
  auto session = URLSession::create({}, nullptr, OperationQueue::mainQueue());
  constexpr int kLoads = 200;
  int succeeded = 0;
  int ended = 0;
  for (int i = 0; i < kLoads; ++i) {
    session->dataTaskWithRequest(URLRequest(server.urlFor("/ad?i=" + std::to_string(i))),
                                 [&](std::optional<Data> data, HTTPURLResponseRef response, ErrorRef error) {
                                   ++ended;
                                   if (!error && data && data->toString() == "ok" && response->statusCode() == 200) ++succeeded;
                                 })
        ->resume();
  }
  ASSERT_TRUE(runUntil([&] { return ended == kLoads; }, 30)) << ended << " of " << kLoads << " ended";
  EXPECT_EQ(succeeded, kLoads);
  EXPECT_EQ(server.peakOpenConnections(), static_cast<size_t>(NetworkThread::kMaximumConnectionsPerHost));
  // Equal to the peak, so no connection was closed and replaced: all 200 loads went over the same
  // few.
  EXPECT_EQ(server.acceptedConnections(), static_cast<size_t>(NetworkThread::kMaximumConnectionsPerHost));
}

// A load queued behind the per-host cap is not silent while it waits: its request time-out
// starts once it goes out.
TEST_F(URLSessionTest, LoadQueuedForAConnectionTimesOutOnlyAfterItWentOut) {
  useMockTime();
  // Room for exactly as many connections as the client may open, so the held loads take up every
  // one of them. Other paths are answered at once.
  FewConnectionsServer server(NetworkThread::kMaximumConnectionsPerHost, {"/hold"});
  auto session = URLSession::create({}, nullptr, OperationQueue::mainQueue());
  std::vector<long> codes;
  std::optional<long> queuedCode;
  auto send = [&](const std::string& path, std::function<void(long)> ended) {
    URLRequest request(server.urlFor(path));
    request.setTimeoutInterval(5);
    // `ended` is captured by value because the handler runs after this lambda has returned.
    session->dataTaskWithRequest(request, [ended](std::optional<Data>, HTTPURLResponseRef, ErrorRef error) {
      ended(error ? error->code() : 0);
    })->resume();
  };
  for (long i = 0; i < NetworkThread::kMaximumConnectionsPerHost; ++i) send("/hold", [&](long code) { codes.push_back(code); });
  // Sent last, so that the held loads have already claimed the connections and this one has to
  // queue.
  send("/answered", [&](long code) { queuedCode = code; });
  ASSERT_TRUE(server.waitForHeldRequests(NetworkThread::kMaximumConnectionsPerHost));
  // 6 seconds is past the limit of 5 for the loads on the wire, which time out and free their
  // connections. Had the queued load's clock started when it was created, it would time out here
  // as well instead of ending with 0.
  advance(6);
  ASSERT_TRUE(runUntil([&] { return queuedCode.has_value(); }));
  EXPECT_EQ(*queuedCode, 0);
  // The length is compared too: each held load must have reported its time-out by the time the
  // queued one was answered.
  EXPECT_EQ(codes, std::vector<long>(NetworkThread::kMaximumConnectionsPerHost, kURLErrorTimedOut));
}

}  // namespace
}  // namespace tvx
