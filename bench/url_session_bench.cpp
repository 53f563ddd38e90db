// One GET round trip on loopback through the SDK's URL session (transaction, notifications,
// network thread, delegate queue), against a bare libcurl easy handle on the same server that
// keeps the header fields and the body as the session does, with a kept-alive connection and
// with a new connection per request; a raw socket exchange is the
// floor. The server is a lean one of this file: one thread on epoll (a new connection costs it an
// accept and a poll registration, small next to the client's connect), it keeps connections
// alive unless the request says "Connection: close", answers every GET with the same 512 bytes
// and only counts requests; the 200 MB body goes out from a thread of its own.
// "p50" and "p99" are the latencies of one exchange in microseconds, from the send until the
// answer is in the caller's hands (the session's: its completion handler runs); "spread" is
// p99 / p50, the tail that each side gets from the machine's scheduling (the baseline's own
// shows how much of the framework's tail is the machine); "switches" are the process's context
// switches per exchange. The framework's exchanges alternate with the baseline's in rounds of
// 100, and the baseline's latencies are the ones taken in step with them. A 200 MB body shows the resident
// memory that handing a body over costs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/BenchCurl.h"
#include "bench/BenchGoals.h"
#include "bench/BenchMemory.h"
#include "foundation/TVXURLSession.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"

TVX_BENCH_GOAL("url_session_get.p50", 1.5);
TVX_BENCH_GOAL("url_session_get.p99", 1.5);
TVX_BENCH_GOAL("url_session_get_new_connection.p50", 1.5);
TVX_BENCH_GOAL("url_session_get_new_connection.p99", 1.5);

namespace {

constexpr size_t kBodyLength = 512;
constexpr size_t kBigBodyLength = 200u << 20;  // "/big"

const std::string& bigBody() {
  static const auto* body = new std::string(kBigBodyLength, 'b');
  return *body;
}

bool sendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

const std::string& keepAliveAnswer() {
  static const auto* text = new std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                            std::to_string(kBodyLength) + "\r\n\r\n" + std::string(kBodyLength, 'x'));
  return *text;
}
const std::string& closingAnswer() {
  static const auto* text = new std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                            std::to_string(kBodyLength) + "\r\nConnection: close\r\n\r\n" +
                                            std::string(kBodyLength, 'x'));
  return *text;
}

// Serves one connection on a thread of its own (blocking): each request (headers only) gets the
// fixed answer. Used after a "/big" request, whose answer does not fit a socket buffer.
void serveConnection(int fd, std::atomic<uint64_t>* served) {
  const std::string& keepAlive = keepAliveAnswer();
  const std::string& closing = closingAnswer();
  std::string buffer;
  char chunk[4096];
  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    std::string request = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::transform(request.begin(), request.end(), request.begin(), [](unsigned char c) { return std::tolower(c); });
    bool close = request.find("\r\nconnection: close") != std::string::npos;
    served->fetch_add(1, std::memory_order_relaxed);
    if (request.starts_with("get /big ")) {
      std::string bigHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                            std::to_string(kBigBodyLength) + "\r\n\r\n";
      if (!sendAll(fd, bigHead) || !sendAll(fd, bigBody())) break;
      continue;
    }
    if (!sendAll(fd, close ? closing : keepAlive) || close) break;
  }
  ::close(fd);
}

class LeanServer {
 public:
  LeanServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listener_, 128) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{EPOLLIN, {.fd = listener_}};
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
    std::thread([this] { run(); }).detach();
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping"; }

 private:
  void run() {
    std::unordered_map<int, std::string> buffers;
    epoll_event events[64];
    for (;;) {
      int n = epoll_wait(epoll_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listener_) {
          int client;
          while ((client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
            int one = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            epoll_event event{EPOLLIN, {.fd = client}};
            epoll_ctl(epoll_, EPOLL_CTL_ADD, client, &event);
            buffers[client].clear();
          }
          continue;
        }
        if (!serveReady(fd, buffers[fd])) {
          epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
          buffers.erase(fd);
        }
      }
    }
  }

  // Answers the complete requests that arrived on `fd`; false once the connection is closed or
  // handed to a thread of its own.
  bool serveReady(int fd, std::string& buffer) {
    char chunk[4096];
    for (;;) {
      ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        close(fd);
        return false;
      }
      if (n < 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
      std::string request = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      std::transform(request.begin(), request.end(), request.begin(), [](unsigned char c) { return std::tolower(c); });
      bool closing = request.find("\r\nconnection: close") != std::string::npos;
      served_.fetch_add(1, std::memory_order_relaxed);
      if (request.starts_with("get /big ")) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::thread([fd, served = &served_] {
          std::string bigHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                std::to_string(kBigBodyLength) + "\r\n\r\n";
          if (!sendAll(fd, bigHead) || !sendAll(fd, bigBody())) {
            close(fd);
            return;
          }
          serveConnection(fd, served);
        }).detach();
        return false;
      }
      // A 600-byte answer fits an empty socket buffer: the client reads it before asking again.
      if (!sendAll(fd, closing ? closingAnswer() : keepAliveAnswer()) || closing) {
        close(fd);
        return false;
      }
    }
    return true;
  }

  int listener_ = -1;
  int epoll_ = -1;
  int port_ = 0;
  std::atomic<uint64_t> served_{0};
};

LeanServer& server() {
  static auto* s = new LeanServer();  // lives for the process
  return *s;
}

// Context switches of the whole process so far (every thread, the server's too): the hops and
// wake-ups that an exchange costs.
long contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

using SteadyClock = std::chrono::steady_clock;

double microsBetween(SteadyClock::time_point start, SteadyClock::time_point end) {
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double quantile(std::vector<double> micros, double q) {
  std::sort(micros.begin(), micros.end());
  return micros[std::min(micros.size() - 1, static_cast<size_t>(q * static_cast<double>(micros.size())))];
}

void reportLatencies(benchmark::State& state, const std::vector<double>& micros) {
  state.counters["p50"] = quantile(micros, 0.50);
  state.counters["p99"] = quantile(micros, 0.99);
  state.counters["spread"] = quantile(micros, 0.99) / quantile(micros, 0.50);
}

// Times each iteration of `exchange` and reports p50, p99 and the context switches per exchange.
// `exchange(end)` answers whether it succeeded and sets `end` to when the answer was in the
// caller's hands (for an asynchronous one, when its completion handler ran).
template <class Exchange>
void measure(benchmark::State& state, Exchange exchange) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  long switchesBefore = contextSwitches();
  for (auto _ : state) {
    auto start = SteadyClock::now();
    SteadyClock::time_point end;
    bool ok = exchange(end);
    micros.push_back(microsBetween(start, end));
    if (!ok) {
      state.SkipWithError("request failed");
      return;
    }
  }
  if (micros.empty()) return;
  state.counters["switches"] = static_cast<double>(contextSwitches() - switchesBefore) / static_cast<double>(micros.size());
  reportLatencies(state, micros);
}

void openNetworkGate() {
  static const bool done = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    return true;
  }();
  (void)done;
}

// One GET through the SDK's URL session, until its completion handler ran.
class SessionClient {
 public:
  explicit SessionClient(bool newConnection) : session_((openNetworkGate(), TVXURLSession::create())), request_(server().url()) {
    if (newConnection) request_.setValueForHTTPHeaderField("close", "Connection");
  }

  bool exchange(SteadyClock::time_point& end) {
    tvx::DispatchSemaphore done;
    bool ok = false;
    session_->sendRequest(request_, nullptr, 3,
                          [&](const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body, const tvx::ErrorRef& error) {
                            end = SteadyClock::now();
                            ok = !error && response && response->statusCode() == 200 && body && body->length() == kBodyLength;
                            done.signal();
                          });
    done.wait();
    return ok;
  }

 private:
  std::shared_ptr<TVXURLSession> session_;
  tvx::URLRequest request_;
};

// What a bare client keeps of an answer, as the session does: the header fields and the body.
struct Answer {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

size_t keepField(char* data, size_t size, size_t count, void* userdata) {
  if (auto field = tvx::bench::headerField(data, size * count)) {
    static_cast<Answer*>(userdata)->fields.emplace_back(field->first, field->second);
  }
  return size * count;
}

size_t keepBody(char* data, size_t size, size_t count, void* userdata) {
  static_cast<Answer*>(userdata)->body.append(data, size * count);
  return size * count;
}

// One easy handle for every request (it keeps its connection alive between them), the header
// fields and the body kept per request.
class CurlClient {
 public:
  explicit CurlClient(bool newConnection)
      : url_(server().url()), easy_(curl_easy_init()),
        headers_(newConnection ? curl_slist_append(nullptr, "Connection: close") : nullptr) {
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");  // the same request on the wire
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &keepField);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &answer_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &keepBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &answer_);
  }
  ~CurlClient() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  bool exchange(SteadyClock::time_point& end) {
    answer_ = Answer();
    long status = 0;
    bool ok = curl_easy_perform(easy_) == CURLE_OK;
    end = SteadyClock::now();
    return ok && curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
           answer_.body.size() == kBodyLength && !answer_.fields.empty();
  }

 private:
  std::string url_;
  CURL* easy_;
  curl_slist* headers_;
  Answer answer_;
};

// The baseline's latencies taken in step with the framework's (by kind of connection), for
// the baseline's p50 and p99.
std::vector<double>& pairedBaselineMicros(bool newConnection) {
  static std::vector<double> kinds[2];
  return kinds[newConnection ? 1 : 0];
}

// The framework: rounds of exchanges through the session, each followed by as many through the
// baseline's client, so that both sides' latencies come from the same stretch of the machine's
// load (a burst of it lands on both alike, not on whichever ran during it). The first exchanges
// of each side's round wake its threads and are left out of both sides' figures. The
// framework's figures are its exchanges'; the baseline reports the exchanges taken here.
constexpr size_t kRoundLength = 100;
constexpr size_t kRoundWarmUp = 2;

void getThroughURLSession(benchmark::State& state, bool newConnection) {
  SessionClient session(newConnection);
  CurlClient curl(newConnection);
  std::vector<double> mine, theirs;
  mine.reserve(1 << 16);
  theirs.reserve(1 << 16);
  size_t inRound = 0;
  bool ok = true;
  for (auto _ : state) {
    SteadyClock::time_point end;
    auto start = SteadyClock::now();
    ok = session.exchange(end) && ok;
    if (inRound++ >= kRoundWarmUp) mine.push_back(microsBetween(start, end));
    if (inRound == kRoundLength) {
      inRound = 0;
      state.PauseTiming();  // the benchmark's time is the framework's alone
      for (size_t i = 0; i < kRoundLength && ok; ++i) {
        start = SteadyClock::now();
        ok = curl.exchange(end);
        if (i >= kRoundWarmUp) theirs.push_back(microsBetween(start, end));
      }
      state.ResumeTiming();
    }
    if (!ok) {
      state.SkipWithError("request failed");
      return;
    }
  }
  if (mine.empty() || theirs.empty()) return;
  reportLatencies(state, mine);
  pairedBaselineMicros(newConnection) = std::move(theirs);
}

// The baseline's own run gives its time; its p50 and p99 are those of the exchanges taken in
// step with the framework's when that ran (its own run's beside them, as own_p50 and own_p99).
void getThroughCurl(benchmark::State& state, bool newConnection) {
  CurlClient curl(newConnection);
  measure(state, [&](SteadyClock::time_point& end) { return curl.exchange(end); });
  const auto& paired = pairedBaselineMicros(newConnection);
  if (paired.empty() || !state.counters.count("p50")) return;
  state.counters["own_p50"] = state.counters["p50"];
  state.counters["own_p99"] = state.counters["p99"];
  reportLatencies(state, paired);
}

int connectToServer() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server().port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads one answer: headers, then the body of the announced length.
bool readAnswer(int fd) {
  std::string buffer;
  char chunk[4096];
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  while (buffer.size() < end + 4 + kBodyLength) {
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return buffer.compare(0, 12, "HTTP/1.1 200") == 0;
}

// The floor: the same request and answer over a socket, nothing else.
void getThroughRawSocket(benchmark::State& state, bool newConnection) {
  const std::string request = std::string("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n") +
                              (newConnection ? "Connection: close\r\n" : "") + "\r\n";
  int kept = newConnection ? -1 : connectToServer();
  measure(state, [&](std::chrono::steady_clock::time_point& end) {
    int fd = newConnection ? connectToServer() : kept;
    bool ok = fd >= 0 && sendAll(fd, request) && readAnswer(fd);
    if (newConnection && fd >= 0) close(fd);
    end = std::chrono::steady_clock::now();
    return ok;
  });
  if (kept >= 0) close(kept);
}

// Resident memory: the peak growth while one 200 MB body is fetched and handed over, in MB
// ("peak_mb"; a copy of the body on the way would add 200).
using tvx::bench::residentKB;

template <class Fetch>
void measurePeak(benchmark::State& state, Fetch fetch) {
  bigBody();
  double peak = 0;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    long before = residentKB("VmRSS:");
    if (!fetch()) {
      state.SkipWithError("request failed");
      return;
    }
    peak = std::max(peak, static_cast<double>(residentKB("VmHWM:") - before) / 1024);
  }
  state.counters["peak_mb"] = peak;
}

void bigBodyThroughURLSession(benchmark::State& state) {
  openNetworkGate();
  auto session = TVXURLSession::create();
  tvx::URLRequest request("http://127.0.0.1:" + std::to_string(server().port()) + "/big");
  measurePeak(state, [&] {
    tvx::DispatchSemaphore done;
    bool ok = false;
    session->sendRequest(request, nullptr, 3, [&](const tvx::HTTPURLResponseRef&, const std::optional<tvx::Data>& body, const tvx::ErrorRef& error) {
      ok = !error && body && body->length() == kBigBodyLength;
      done.signal();
    });
    done.wait();
    return ok;
  });
}

size_t gather(char* data, size_t size, size_t count, void* userdata) {
  auto* body = static_cast<std::vector<uint8_t>*>(userdata);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// libcurl gathering into a buffer reserved for the announced length.
void bigBodyThroughCurl(benchmark::State& state) {
  std::string url = "http://127.0.0.1:" + std::to_string(server().port()) + "/big";
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &gather);
  measurePeak(state, [&] {
    std::vector<uint8_t> body;
    body.reserve(kBigBodyLength);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    return curl_easy_perform(easy) == CURLE_OK && body.size() == kBigBodyLength;
  });
  curl_easy_cleanup(easy);
}

BENCHMARK(bigBodyThroughURLSession)->Name("url_session_body_200mb/framework")->Iterations(3)->UseRealTime();
BENCHMARK(bigBodyThroughCurl)->Name("url_session_body_200mb/baseline")->Iterations(3)->UseRealTime();

BENCHMARK_CAPTURE(getThroughURLSession, keepAlive, false)->Name("url_session_get/framework");
BENCHMARK_CAPTURE(getThroughCurl, keepAlive, false)->Name("url_session_get/baseline");
BENCHMARK_CAPTURE(getThroughRawSocket, keepAlive, false)->Name("url_session_get/raw_socket_floor");
BENCHMARK_CAPTURE(getThroughURLSession, newConnection, true)->Name("url_session_get_new_connection/framework");
BENCHMARK_CAPTURE(getThroughCurl, newConnection, true)->Name("url_session_get_new_connection/baseline");
BENCHMARK_CAPTURE(getThroughRawSocket, newConnection, true)->Name("url_session_get_new_connection/raw_socket_floor");

}  // namespace
