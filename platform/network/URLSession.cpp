/*
 * Runs HTTP tasks over libcurl on one network thread and reports them on the session's serial
 * delegate queue. Resuming a task posts Core::start, which begins a hop; libcurl's callbacks
 * collect headers and body, and the delegate is asked about the response before it gets body data.
 * A redirect is followed here as a new hop with its own transfer, not by libcurl. A task with a
 * completion handler gathers its body and reports once. Tasks finish in Core::end or
 * endAfterReport, where the phase and endReported keep the end from being told twice.
 */
#include "platform/network/URLSession.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/UTF8.h"
#include "platform/network/NetworkThread.h"
#include "platform/network/URLCookies.h"
#include "platform/network/URLRouteTable.h"

namespace tvx {
namespace {

// Shared by the sessions, so identifiers differ across the process and not just within one
// session.
std::atomic<uint64_t> gNextTaskIdentifier{1};
// Counted per task: the sixteenth redirect is still followed and the seventeenth ends the task
// with an error.
constexpr int kMaximumRedirects = 16;
// Body bytes on their way to the delegate past which the transfer waits for it.
constexpr size_t kBytesQueuedForDelegate = 1 << 20;
// Body bytes held while the delegate decides on a response.
constexpr size_t kBodyHeldWhileAsking = 1 << 20;
// The most that a declared Content-Length reserves for a gathered body up front.
constexpr long long kMaximumBodyReservation = 1LL << 30;

const char* descriptionOfURLError(long code) {
  switch (code) {
    case kURLErrorCancelled: return "cancelled";
    case kURLErrorBadURL: return "bad URL";
    case kURLErrorTimedOut: return "The request timed out.";
    case kURLErrorUnsupportedURL: return "unsupported URL";
    case kURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case kURLErrorCannotConnectToHost: return "Could not connect to the server.";
    case kURLErrorNetworkConnectionLost: return "The network connection was lost.";
    case kURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case kURLErrorBadServerResponse: return "The server returned an invalid response.";
    case kURLErrorCannotDecodeContentData: return "cannot decode raw data";
    case kURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
    case kURLErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case kURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    default: return "An unknown error occurred.";
  }
}

// Maps libcurl's result onto the error codes that delegates and handlers see. CURLE_PARTIAL_FILE,
// a body shorter than declared, counts as a lost connection. A write error counts as cancelled
// because it is what libcurl reports when onWrite returns 0 for a task that has ended.
long urlErrorCodeForCurl(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return kURLErrorTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return kURLErrorSecureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE: return kURLErrorServerCertificateUntrusted;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return kURLErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY: return kURLErrorBadServerResponse;
    case CURLE_BAD_CONTENT_ENCODING: return kURLErrorCannotDecodeContentData;
    case CURLE_TOO_MANY_REDIRECTS: return kURLErrorHTTPTooManyRedirects;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return kURLErrorCancelled;
    default: return kURLErrorUnknown;
  }
}

// An absolute http or https URL with a host, as the one URL parser (URL.h) read it.
struct LoadableURL {
  URL url;
  std::string scheme;  // lower case
  int port = 0;        // as written, else the scheme's
};

std::optional<LoadableURL> parseLoadableURL(const std::string& text, long* errorCode) {
  *errorCode = kURLErrorBadURL;
  auto url = URL::parse(text);
  if (!url || !url->isAbsolute()) return std::nullopt;
  std::string scheme = lowercased(url->scheme());
  if (scheme != "http" && scheme != "https") {
    *errorCode = kURLErrorUnsupportedURL;
    return std::nullopt;
  }
  if (!url->isHTTPURL()) return std::nullopt;
  int port = url->port().value_or(scheme == "https" ? 443 : 80);
  return LoadableURL{std::move(*url), std::move(scheme), port};
}

// The URL for libcurl, set part by part from what the URL parser validated, so that libcurl
// parses no text of its own and reaches the host that was checked. `plainHTTP` sends an https
// URL as http on the same port (routes to a plain-HTTP target). Null when libcurl refuses a part.
CURLU* makeTransferURL(const LoadableURL& loadable, bool plainHTTP) {
  const URL& url = loadable.url;
  CURLU* u = curl_url();
  std::string host = url.percentEncodedHost();
  // A colon in the host means an IPv6 literal, which libcurl takes in brackets: ::1 becomes [::1].
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string path = url.percentEncodedPath().empty() ? "/" : url.percentEncodedPath();
  bool ok = curl_url_set(u, CURLUPART_SCHEME, plainHTTP ? "http" : loadable.scheme.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK;
  if (ok && (url.port() || plainHTTP)) {
    ok = curl_url_set(u, CURLUPART_PORT, std::to_string(loadable.port).c_str(), 0) == CURLUE_OK;
  }
  if (ok && url.query()) ok = curl_url_set(u, CURLUPART_QUERY, url.query()->c_str(), 0) == CURLUE_OK;
  if (ok && url.percentEncodedUserInfo()) {
    const std::string& info = *url.percentEncodedUserInfo();
    // Split at the first colon, so user:a:b gives the name user and the password a:b. Without a
    // colon the whole text is the name and no password is set.
    size_t colon = info.find(':');
    ok = curl_url_set(u, CURLUPART_USER, info.substr(0, colon).c_str(), 0) == CURLUE_OK;
    if (ok && colon != std::string::npos) {
      ok = curl_url_set(u, CURLUPART_PASSWORD, info.substr(colon + 1).c_str(), 0) == CURLUE_OK;
    }
  }
  if (ok) return u;
  curl_url_cleanup(u);
  return nullptr;
}

// `location` resolved against `base`; nullopt when it does not parse.
std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
  auto baseURL = URL::parse(base);
  if (!baseURL) return std::nullopt;
  auto resolved = URL::parse(location, *baseURL);
  if (!resolved) return std::nullopt;
  return resolved->absoluteString();
}

// Accepts printable ASCII other than space and the listed separators. It checks the request
// method, which libcurl copies into the request line as it stands, so GET /x or a text with a line
// break is refused.
bool isToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// Strips line ends as well as blanks, since libcurl hands onHeader a field with its CRLF still
// attached.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}


uint64_t steadyNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Easy handles of transfers that ended cleanly, reset for the next transfer (a handle is a
// large allocation with caches of its own). Network thread only.
class EasyHandles {
 public:
  static CURL* take() {
    auto& spare = shared();
    if (spare.empty()) return curl_easy_init();
    CURL* easy = spare.back();
    spare.pop_back();
    return easy;
  }
  // REQUIRES: off the multi handle.
  static void give(CURL* easy) {
    auto& spare = shared();
    // Past kKept spares the handle is freed, so a burst of transfers leaves no more than eight
    // behind.
    if (spare.size() >= kKept) return curl_easy_cleanup(easy);
    // Drops the callbacks and the pointers to the last task's Core and lists, which a pooled
    // handle must not carry into another transfer.
    curl_easy_reset(easy);
    spare.push_back(easy);
  }

 private:
  static constexpr size_t kKept = 8;
  static std::vector<CURL*>& shared() {
    static auto* spare = new std::vector<CURL*>();  // lives for the process, like the network thread
    return *spare;
  }
};

}  // namespace

ErrorRef makeURLError(long code, const std::string& url, const std::string& description) {
  Value info = Value::dictionary({{kErrorLocalizedDescriptionKey, description.empty() ? descriptionOfURLError(code) : description}});
  if (!url.empty()) info.set(kErrorFailingURLStringKey, url);
  return Error::make(kURLErrorDomain, code, std::move(info));
}

// ---- Default delegate behaviour ----

void URLSessionDelegate::didReceiveResponse(const URLSessionRef&, const URLSessionDataTaskRef&, const HTTPURLResponseRef&,
                                            std::function<void(URLSessionResponseDisposition)> completionHandler) {
  // A delegate that leaves this method out must still produce an answer, or its task would stay in
  // AwaitingDisposition.
  completionHandler(URLSessionResponseDisposition::Allow);
}
void URLSessionDelegate::didReceiveData(const URLSessionRef&, const URLSessionDataTaskRef&, const Data&) {}
void URLSessionDelegate::willPerformHTTPRedirection(const URLSessionRef&, const URLSessionDataTaskRef&, const HTTPURLResponseRef&,
                                                    const URLRequest& newRequest,
                                                    std::function<void(std::optional<URLRequest>)> completionHandler) {
  // Passing the proposed request back follows the redirect; nullopt would make the redirect
  // response the final one.
  completionHandler(newRequest);
}
void URLSessionDelegate::didCompleteWithError(const URLSessionRef&, const URLSessionDataTaskRef&, const ErrorRef&) {}
void URLSessionDelegate::didBecomeInvalidWithError(const URLSessionRef&, const ErrorRef&) {}

// The time-outs of every running task, on the network thread: one clock entry for the earliest
// deadline, so that starting or ending a task needs no clock call while an earlier entry waits.
// A task that ended is dropped when the entry fires.
class TimeoutWatch {
 public:
  static TimeoutWatch& shared();
  // Watches the task until it ends; `deadline` (since boot, 0: none) is its first.
  void watch(const URLSessionDataTaskRef& t, uint64_t deadline);

 private:
  void scheduleAt(uint64_t deadline);
  // Ends the tasks that are due and schedules the next entry.
  void fire();

  // Weak, so that the watch keeps no task alive. A redirected task is listed again for its new
  // hop, which does no harm: the deadline comes from the task itself, and a second end call
  // returns at once.
  std::vector<std::weak_ptr<URLSessionDataTask>> tasks_;
  Clock::EntryId entry_ = 0;
  uint64_t entryAt_ = 0;
};

// ---- Task core: everything below the mutex runs on the network thread ----

struct URLSessionDataTask::Core {
  // The usual path is Idle, Loading, AwaitingDisposition, Receiving, Ended. A redirect goes from
  // Loading to AwaitingRedirect, then back to Loading when it is followed or on to
  // AwaitingDisposition when it is declined. A cancel or time-out can lead to Ended from the other
  // phases, so a step that resumes after a wait checks the phase first.
  enum class Phase { Idle, Loading, AwaitingDisposition, Receiving, AwaitingRedirect, Ended };

  // While the task runs, this and the session's running_ set refer to each other; moving the
  // session out at the end breaks the cycle.
  URLSessionRef session;  // until the task ended
  // Decides how the body travels: with a handler it is gathered, without one the delegate receives
  // it piece by piece.
  URLSessionDataTask::CompletionHandler handler;
  std::weak_ptr<URLSessionDataTask> self;

  // Guards the fields from original to resumed, which callers read on other threads. Those from
  // phase on belong to the network thread, except the atomics, which the delegate queue also uses.
  mutable std::mutex mutex;
  URLRequest original;
  URLRequest current;
  HTTPURLResponseRef response;
  ErrorRef error;
  State state = State::Suspended;
  int64_t received = 0;
  bool resumed = false;

  Phase phase = Phase::Idle;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  CURLU* transferURL = nullptr;  // outlives `easy`
  // The hop fields describe the exchange now running and are refilled after a redirect. hopURL
  // serves as the response's URL and as the failing URL in errors.
  std::string hopURL;
  HTTPHeaders hopHeaders;
  std::vector<std::string> hopCookies;
  std::string hopVersion = "HTTP/1.1";
  // Kept apart from response until the delegate is about to be asked, so callers do not see a
  // redirect that is being followed.
  HTTPURLResponseRef hopResponse;
  bool redirectHop = false;
  std::string redirectLocation;
  Data pendingBody;  // body of a redirect hop, delivered if the redirect is declined
  // Set when onWrite refused bytes because the held body reached its bound. The wait for a slow
  // delegate has its own mark, pausedForDelegate.
  bool paused = false;
  bool transferDone = false;
  bool askPosted = false;  // the delegate is asked on the next turn, or at the transfer's end if sooner
  // Counts over the whole task. resetHop leaves it alone, or a redirect loop would not end.
  int redirects = 0;
  Data gathered;
  // Set by whoever reports the task's end: the network thread, or the delegate queue when the
  // delegate allowed a response whose transfer had already ended (see askForDisposition).
  std::atomic<bool> endReported{false};
  // Bytes handed to the delegate queue and not yet delivered; past a bound the transfer waits
  // (pausedForDelegate) until the delegate caught up.
  std::atomic<int64_t> bytesQueuedForDelegate{0};
  std::atomic<bool> pausedForDelegate{false};
  double idleTimeout = 60;
  uint64_t lastActivity = 0;
  // The transfer waits for a connection to its host (the per-host cap of NetworkThread.h):
  // that wait is no silence. Ends when libcurl resolves, opens a socket or sends on a reused
  // connection for it.
  bool waitingForConnection = false;
  // Fixed once in start, in nanoseconds since boot, so that it bounds the task as a whole,
  // redirects included.
  uint64_t resourceDeadline = 0;  // 0: none

  uint64_t hopStartedAt = 0;  // steady-clock nanoseconds

  // The answer's delegate operation follows within tens of microseconds. After a long exchange
  // no worker of the pool polls for work any more: waking one now overlaps its wake-up with the
  // rest of the transfer instead of adding it to the delivery.
  void primeDelegateQueue() const {
    if (session->delegateQueue()->isMain() || steadyNanoseconds() - hopStartedAt < IdleSpin::kMaximumNanoseconds) return;
    DispatchQueue::global()->async([] {});  // every global queue runs on the one worker pool
  }

  // Session and request must both agree. It reads current, so resetHop has to store the hop's
  // request before the headers are built.
  bool cookiesEnabled() const { return session->configuration().httpShouldSetCookies && current.httpShouldHandleCookies(); }

  void releaseEasy() {
    if (easy) {
      // The handle leaves the network thread before it is freed, and the lists and URL it points
      // to go after it. libcurl's free functions accept null, so this may run when no hop holds
      // anything, as at the first start.
      NetworkThread::shared().remove(easy);
      curl_easy_cleanup(easy);
      easy = nullptr;
    }
    curl_slist_free_all(headerList);
    headerList = nullptr;
    curl_slist_free_all(connectTo);
    connectTo = nullptr;
    curl_url_cleanup(transferURL);
    transferURL = nullptr;
  }

  // Parts of a hop's start.
  void resetHop(const URLRequest& request);
  std::optional<HTTPHeaders> requestHeaders(const URLRequest& request, const URL& url, std::string* problem) const;
  void setMethodAndBody(const URLRequest& request);
  void setHeaders(const HTTPHeaders& headers);
  void setRoute(const std::string& host, int port, const std::optional<URLRouteTable::Target>& route);

  static void start(const URLSessionDataTaskRef& t);
  static void startHop(const URLSessionDataTaskRef& t, const URLRequest& request);
  static void end(const URLSessionDataTaskRef& t, ErrorRef error);
  static void headersComplete(const URLSessionDataTaskRef& t, long status);
  static void askForDisposition(const URLSessionDataTaskRef& t);
  static void askOnDelegateQueue(const URLSessionDataTaskRef& t, std::optional<Data> wholeBody);
  static void endAfterReport(const URLSessionDataTaskRef& t);
  void finishEnd();
  static void dispositionArrived(const URLSessionDataTaskRef& t, URLSessionResponseDisposition disposition);
  static void deliver(const URLSessionDataTaskRef& t, Data data);
  bool delegateIsBehind();
  void resumeForDelegate();
  static void transferEnded(const URLSessionDataTaskRef& t, CURLcode code);
  static void followRedirect(const URLSessionDataTaskRef& t);
  static void redirectAnswered(const URLSessionDataTaskRef& t, std::optional<URLRequest> request);
  // The time (since boot) at which the task times out, as of `now`; 0 for none.
  uint64_t deadline(uint64_t now);
  void connectionBegan();
  static int onResolverStart(void* resolverState, void* reserved, void* userdata);
  static int onSocketOpened(void* userdata, curl_socket_t socket, curlsocktype purpose);
  static int onBeforeRequest(void* userdata, char* primaryIP, char* localIP, int primaryPort, int localPort);
  static size_t onHeader(char* buffer, size_t size, size_t count, void* userdata);
  static size_t onWrite(char* buffer, size_t size, size_t count, void* userdata);
};

namespace {
void postToNetwork(const std::weak_ptr<URLSessionDataTask>& weak,
                   std::function<void(const URLSessionDataTaskRef&)> work) {
  // The task is held while the work runs; if it has been released in the meantime, the work is
  // dropped. An answer that a delegate keeps for long therefore does not keep the task alive.
  NetworkThread::shared().post([weak, work = std::move(work)] {
    if (auto t = weak.lock()) work(t);
  });
}
}  // namespace

void URLSessionDataTask::Core::start(const URLSessionDataTaskRef& t) {
  Core& c = *t->core_;
  // A cancel from another thread can be posted ahead of the start. The task has then ended and
  // must not begin.
  if (c.phase != Phase::Idle) return;
  if (c.session->invalidated_) return end(t, makeURLError(kURLErrorCancelled, c.original.url()));
  // From here invalidation can find the task and end it, and the session stays open until
  // taskDidEnd removes it.
  c.session->running_.insert(t);
  double resource = c.session->configuration().timeoutIntervalForResource;
  // The setting is in seconds: 2.5 sets the deadline 2,500,000,000 nanoseconds ahead. Zero or less
  // leaves no limit.
  if (resource > 0) c.resourceDeadline = Clock::shared().nanosecondsSinceBoot() + static_cast<uint64_t>(resource * 1e9);
  startHop(t, c.original);
}

void URLSessionDataTask::Core::resetHop(const URLRequest& request) {
  releaseEasy();
  {
    std::lock_guard lock(mutex);
    current = request;
  }
  phase = Phase::Loading;
  hopStartedAt = steadyNanoseconds();
  hopURL = request.url();
  hopHeaders = HTTPHeaders();
  hopCookies.clear();
  hopResponse.reset();
  redirectHop = false;
  redirectLocation.clear();
  pendingBody = Data();
  paused = false;
  transferDone = false;
  askPosted = false;
}

std::optional<HTTPHeaders> URLSessionDataTask::Core::requestHeaders(const URLRequest& request, const URL& url,
                                                                    std::string* problem) const {
  HTTPHeaders headers = request.allHTTPHeaderFields();
  // Session headers fill gaps and do not override: a request that sets Accept keeps its own value.
  for (const auto& [name, value] : session->configuration().httpAdditionalHeaders.fields()) {
    if (!headers.contains(name)) headers.set(name, value);
  }
  // A Cookie field set by the caller is sent alone; the stored cookies are not merged into it.
  if (cookiesEnabled() && !headers.contains("Cookie")) {
    if (auto cookie = URLCookies::requestHeader(url)) headers.set("Cookie", *cookie);
  }
  // Every field, the stored cookies' included, so that no value can split the request.
  for (const auto& [name, value] : headers.fields()) {
    if (!HTTPHeaders::isValidField(name, value)) {
      *problem = "A header field holds a line break or NUL.";
      return std::nullopt;
    }
  }
  if (!isToken(request.httpMethod())) {
    *problem = "bad HTTP method";
    return std::nullopt;
  }
  return headers;
}

// libcurl picks the method from its options. GET sends no body even when the request holds one.
// HEAD has to be NOBODY, or libcurl would wait for a body that does not come. Other methods with a
// body are set up as a POST whose name CUSTOMREQUEST replaces, for example with PUT. A POST
// without a body still declares a length of 0.
void URLSessionDataTask::Core::setMethodAndBody(const URLRequest& request) {
  const std::string& method = request.httpMethod();
  const auto& body = request.httpBody();
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST" || body) {
      // The size comes first: COPYPOSTFIELDS copies that many bytes at once, and without a size it
      // would stop at the first NUL in the data.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->length() : 0));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body && !body->empty() ? reinterpret_cast<const char*>(body->bytes()) : "");
    }
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void URLSessionDataTask::Core::setHeaders(const HTTPHeaders& headers) {
  for (const auto& [name, value] : headers.fields()) {
    // libcurl reads "Name:" with nothing after it as an order to drop the header; "Name;" sends it
    // with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList = curl_slist_append(headerList, line.c_str());
  }
  // Keeps libcurl from adding Expect: 100-continue to larger bodies and holding the body back for
  // the interim answer.
  headerList = curl_slist_append(headerList, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
}

void URLSessionDataTask::Core::setRoute(const std::string& host, int port, const std::optional<URLRouteTable::Target>& route) {
  // Proxies from the environment serve other hosts; routed and loopback hosts are reached directly.
  if (route || host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1") {
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
  if (!route) return;
  std::string ruleHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  std::string rule = ruleHost + ":" + std::to_string(port) + ":" + route->address + ":" + std::to_string(route->port);
  connectTo = curl_slist_append(nullptr, rule.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
  std::string pem = URLRouteTable::shared().trustedCertificatesForRoutedConnections();
  if (!pem.empty()) {
    // Copied by libcurl, because pem ends with this scope and the handle reads the certificates
    // later.
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
}

// Carries out one exchange: clear the last hop, check URL, headers and route, then set up a handle
// and pass it to the network thread. A failure before the handle is taken ends the task with
// nothing in flight. The first request and accepted redirects both come through here, so a request
// that the delegate changed is checked as well.
void URLSessionDataTask::Core::startHop(const URLSessionDataTaskRef& t, const URLRequest& request) {
  Core& c = *t->core_;
  c.resetHop(request);

  long code = kURLErrorBadURL;
  auto loadable = parseLoadableURL(request.url(), &code);
  if (!loadable) return end(t, makeURLError(code, request.url()));
  std::string problem;
  auto headers = c.requestHeaders(request, loadable->url, &problem);
  if (!headers) return end(t, makeURLError(kURLErrorBadURL, request.url(), problem));
  const std::string& host = loadable->url.percentEncodedHost();
  // Needed before the transfer URL is built, because a plain-HTTP target changes the scheme in it.
  auto route = URLRouteTable::shared().lookup(host, loadable->port);
  c.transferURL = makeTransferURL(*loadable, route && route->plainHTTP);
  if (!c.transferURL) return end(t, makeURLError(kURLErrorBadURL, request.url()));

  c.easy = EasyHandles::take();
  CURL* easy = c.easy;
  curl_easy_setopt(easy, CURLOPT_CURLU, c.transferURL);
  // Keeps dot segments such as /a/../b as written, where libcurl would otherwise collapse them.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects go through followRedirect, where the delegate may change or refuse them.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl decodes these encodings itself, so onWrite and the byte counts see decoded data.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Core::onHeader);
  // The callbacks get a bare pointer to the Core and lock self where they need a counted reference
  // to the task.
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &c);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Core::onWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &c);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &Core::onResolverStart);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &c);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Core::onSocketOpened);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &c);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Core::onBeforeRequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &c);
  c.setMethodAndBody(request);
  c.setHeaders(*headers);
  c.setRoute(host, loadable->port, route);

  // The request's own time-out wins when it is positive; otherwise the session's applies.
  c.idleTimeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : c.session->configuration().timeoutIntervalForRequest;
  c.lastActivity = Clock::shared().nanosecondsSinceBoot();
  c.waitingForConnection = true;
  TimeoutWatch::shared().watch(t, c.deadline(c.lastActivity));

  // The completion holds the task weakly; the session's running_ set is what keeps it alive during
  // the transfer.
  std::weak_ptr<URLSessionDataTask> weak = t;
  std::string hostKey = loadable->scheme + "://" + host + ":" + std::to_string(loadable->port);
  NetworkThread::shared().add(
      easy, hostKey,
      [weak](CURLcode code) {
        if (auto t = weak.lock()) transferEnded(t, code);
      },
      !c.session->delegateQueue()->isMain());
}

// Gives the idle limit, counted from the last activity, or the resource limit if that comes
// sooner. With an idle time-out of 60 s and bytes last seen at 50 s, a check at 60 s returns 110 s
// and the task goes on. In a waiting state the last activity moves to now, which puts the idle
// limit a full period ahead, while the resource limit stays where it is.
uint64_t URLSessionDataTask::Core::deadline(uint64_t now) {
  if (phase == Phase::Ended) return 0;
  // Time spent waiting for the delegate or for a connection does not count as silence.
  if (waitingForConnection || phase == Phase::AwaitingDisposition || phase == Phase::AwaitingRedirect) lastActivity = now;
  uint64_t idle = idleTimeout > 0 ? lastActivity + static_cast<uint64_t>(idleTimeout * 1e9) : 0;
  if (!idle || !resourceDeadline) return idle ? idle : resourceDeadline;
  return std::min(idle, resourceDeadline);
}

TimeoutWatch& TimeoutWatch::shared() {
  static auto* watch = new TimeoutWatch();  // lives for the process, like the network thread
  return *watch;
}

// A zero deadline means that the task has no time-out of either kind, so it is not listed. A
// deadline later than the pending entry needs no clock call, because fire works out the next one
// from the whole list.
void TimeoutWatch::watch(const URLSessionDataTaskRef& t, uint64_t deadline) {
  if (!deadline) return;
  tasks_.push_back(t);
  if (!entryAt_ || deadline < entryAt_) scheduleAt(deadline);
}

void TimeoutWatch::scheduleAt(uint64_t deadline) {
  if (entry_) Clock::shared().cancel(entry_);
  entryAt_ = deadline;
  // The clock's callback does nothing but post, since fire touches state that belongs to the
  // network thread.
  entry_ = Clock::shared().schedule(deadline, [this] { NetworkThread::shared().post([this] { fire(); }); });
}

void TimeoutWatch::fire() {
  // This entry has gone off. It is forgotten first, or scheduleAt below would try to cancel it.
  entry_ = 0;
  entryAt_ = 0;
  uint64_t now = Clock::shared().nanosecondsSinceBoot();
  uint64_t next = 0;
  std::vector<URLSessionDataTaskRef> due;
  std::erase_if(tasks_, [&](const std::weak_ptr<URLSessionDataTask>& weak) {
    auto t = weak.lock();
    // Worked out afresh, since arriving bytes note their time but do not reschedule the entry. The
    // result is 0 for a released task and for an ended one, and both leave the list.
    uint64_t deadline = t ? t->core_->deadline(now) : 0;
    if (!deadline) return true;
    if (now >= deadline) {
      due.push_back(std::move(t));
      return true;
    }
    next = next ? std::min(next, deadline) : deadline;
    return false;
  });
  if (next) scheduleAt(next);
  for (const auto& t : due) URLSessionDataTask::Core::end(t, makeURLError(kURLErrorTimedOut, t->core_->hopURL));
}

void URLSessionDataTask::Core::connectionBegan() {
  // The first hook to fire starts the idle count at the moment of connecting; later ones find the
  // flag cleared and change nothing.
  if (!std::exchange(waitingForConnection, false)) return;
  lastActivity = Clock::shared().nanosecondsSinceBoot();
}

int URLSessionDataTask::Core::onResolverStart(void*, void*, void* userdata) {
  static_cast<Core*>(userdata)->connectionBegan();
  return 0;
}

int URLSessionDataTask::Core::onSocketOpened(void* userdata, curl_socket_t, curlsocktype) {
  static_cast<Core*>(userdata)->connectionBegan();
  return CURL_SOCKOPT_OK;
}

int URLSessionDataTask::Core::onBeforeRequest(void* userdata, char*, char*, int, int) {
  static_cast<Core*>(userdata)->connectionBegan();
  return CURL_PREREQFUNC_OK;
}

// Called by libcurl with one header line at a time. A return value other than n would abort the
// transfer.
size_t URLSessionDataTask::Core::onHeader(char* buffer, size_t size, size_t count, void* userdata) {
  Core& c = *static_cast<Core*>(userdata);
  size_t n = size * count;
  c.lastActivity = Clock::shared().nanosecondsSinceBoot();
  std::string_view line(buffer, n);
  // A status line opens a new block. When a 100 or 103 answer precedes the 200, its fields and
  // cookies are dropped here and do not mix with the final ones.
  if (line.starts_with("HTTP/")) {
    c.hopHeaders = HTTPHeaders();
    c.hopCookies.clear();
    c.hopVersion = std::string(line.substr(0, line.find(' ')));
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
    // The blank line closes the block. An interim answer below 200 is passed over, as the final
    // block is still to come.
    if (status >= 200) {
      if (auto t = c.self.lock()) headersComplete(t, status);
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = trim(line.substr(0, colon));
  std::string value = trim(line.substr(colon + 1));
  // Cookie fields are also kept line by line, in arrival order, for the cookie store and the
  // response.
  if (HTTPHeaders::namesEqual(name, "Set-Cookie")) c.hopCookies.push_back(value);
  c.hopHeaders.add(name, value);
  return n;
}

// Handles body bytes according to the phase. Returning n accepts them. Returning PAUSE refuses the
// block, and libcurl offers the same bytes again once the transfer resumes, so nothing from a
// refused block may be stored or they would appear twice.
size_t URLSessionDataTask::Core::onWrite(char* buffer, size_t size, size_t count, void* userdata) {
  Core& c = *static_cast<Core*>(userdata);
  size_t n = size * count;
  c.lastActivity = Clock::shared().nanosecondsSinceBoot();
  switch (c.phase) {
    case Phase::Loading:
      if (c.redirectHop) {
        c.pendingBody.append(buffer, n);
        return n;
      }
      return n;  // no final headers yet: nothing to deliver
    case Phase::AwaitingDisposition:
      // Held until the delegate answers, up to a bound past which the transfer waits.
      if (c.pendingBody.length() + n > kBodyHeldWhileAsking) {
        // With 1,040,000 bytes held, a block of 16,384 would make 1,056,384 and pass the bound of
        // 1,048,576.
        c.paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      c.pendingBody.append(buffer, n);
      return n;
    case Phase::Receiving:
      if (c.delegateIsBehind()) return CURL_WRITEFUNC_PAUSE;
      if (auto t = c.self.lock()) deliver(t, Data(buffer, n));
      return n;
    default:
      return 0;  // ended: abort the transfer
  }
}

// Runs inside libcurl's header callback when the final block is complete. A redirect just notes
// its target here: its body is read first, and followRedirect runs when the transfer has ended.
// Without a Location even a 302 is treated as an ordinary response.
void URLSessionDataTask::Core::headersComplete(const URLSessionDataTaskRef& t, long status) {
  Core& c = *t->core_;
  auto response = std::make_shared<HTTPURLResponse>(c.hopURL, status, c.hopHeaders, c.hopVersion, c.hopCookies);
  c.hopResponse = response;
  // Done before the redirect check, so a cookie set by a redirect can go out with the request that
  // follows it.
  if (c.cookiesEnabled() && !c.hopCookies.empty()) URLCookies::storeResponseCookies(c.hopURL, c.hopCookies);
  bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  auto location = c.hopHeaders.value("Location");
  if (redirectStatus && location && !location->empty()) {
    c.redirectHop = true;
    c.redirectLocation = *location;
    return;
  }
  c.primeDelegateQueue();
  if (c.handler) {
    long long length = response->expectedContentLength();
    // Saves regrowth as the body comes in. The cap keeps a declared length of 50 GB from reserving
    // that much before a byte of it has arrived.
    if (length > 0) c.gathered.mutableVector().reserve(static_cast<size_t>(std::min(length, kMaximumBodyReservation)));
    return askForDisposition(t);
  }
  // Asked on the next turn of the network thread, once the body that came with the headers was
  // read: a transfer that has ended by then goes to the delegate in one operation.
  c.phase = Phase::AwaitingDisposition;
  c.askPosted = true;
  postToNetwork(t, [](const URLSessionDataTaskRef& t) {
    // When the transfer ended sooner, transferEnded has cleared the flag and asked already, and
    // this turn does nothing.
    if (std::exchange(t->core_->askPosted, false)) askForDisposition(t);
  });
}

// Publishes the response and gets the decision. It is reached from the posted turn, from
// transferEnded, after a declined redirect, or straight from the headers for a handler task, which
// is allowed without a question.
void URLSessionDataTask::Core::askForDisposition(const URLSessionDataTaskRef& t) {
  Core& c = *t->core_;
  if (c.phase == Phase::Ended) return;
  c.phase = Phase::AwaitingDisposition;
  {
    std::lock_guard lock(c.mutex);
    c.response = c.hopResponse;
  }
  if (c.handler) return dispositionArrived(t, URLSessionResponseDisposition::Allow);
  std::optional<Data> wholeBody;
  // With the transfer over, pendingBody is complete and can travel with the question. Otherwise it
  // stays, because onWrite is still adding to it.
  if (c.transferDone) wholeBody = std::exchange(c.pendingBody, Data());
  askOnDelegateQueue(t, std::move(wholeBody));
}

// Asks the delegate about the response. When the transfer has ended (`wholeBody` holds all of
// the body) and the delegate allows at once, the data and the end follow in the same operation;
// every other answer goes back to the network thread.
void URLSessionDataTask::Core::askOnDelegateQueue(const URLSessionDataTaskRef& t, std::optional<Data> wholeBody) {
  Core& c = *t->core_;
  // Taken on the network thread, since the operation on the delegate queue must not read these
  // fields of the Core.
  auto session = c.session;
  auto response = c.hopResponse;
  // Shared by the operation and a late answer, so that whichever of them needs the body can move
  // it out.
  auto body = std::make_shared<std::optional<Data>>(std::move(wholeBody));
  session->performOnDelegateQueue([session, t, response, body] {
    struct Answer {
      std::mutex mutex;
      // True while didReceiveResponse runs. An answer given in that time lands in inPlace; a later
      // one is posted to the network thread.
      bool asking = true;
      std::optional<URLSessionResponseDisposition> inPlace;
    };
    auto state = std::make_shared<Answer>();
    std::weak_ptr<URLSessionDataTask> weak = t;
    OnceCallback<URLSessionResponseDisposition> answer([weak, state, body](URLSessionResponseDisposition d) {
      {
        std::lock_guard lock(state->mutex);
        if (state->asking) {
          state->inPlace = d;
          return;
        }
      }
      postToNetwork(weak, [d, body](const URLSessionDataTaskRef& t) {
        // The body goes back first, because dispositionArrived delivers from pendingBody.
        if (*body) t->core_->pendingBody = std::move(**body);
        dispositionArrived(t, d);
      });
    });
    if (auto delegate = session->delegate()) {
      delegate->didReceiveResponse(session, t, response, answer);
    } else {
      answer(URLSessionResponseDisposition::Allow);
    }
    std::optional<URLSessionResponseDisposition> d;
    {
      std::lock_guard lock(state->mutex);
      // Cleared under the same lock that reads inPlace, so an answer coming from another thread at
      // this moment is either seen here or posted, and not lost.
      state->asking = false;
      d = state->inPlace;
    }
    if (!d) return;  // answered later, through the network thread
    Core& c = *t->core_;
    // The claim on endReported comes last in the condition, so that it is made only when the end
    // will really be reported here. If a cancel or time-out claimed it first, the answer goes to
    // the network thread, where the ended phase discards it.
    if (*d == URLSessionResponseDisposition::Allow && *body && !c.endReported.exchange(true)) {
      Data data = std::move(**body);
      {
        // Updated ahead of the delegate calls, so that a delegate which queries the task in them
        // finds it completed and its bytes counted.
        std::lock_guard lock(c.mutex);
        c.received += static_cast<int64_t>(data.length());
        c.state = State::Completed;
      }
      if (auto delegate = session->delegate()) {
        if (!data.empty()) delegate->didReceiveData(session, t, data);
        delegate->didCompleteWithError(session, t, nullptr);
      }
      // Freeing the hop and leaving the session belong to the network thread.
      NetworkThread::shared().post([t] { endAfterReport(t); });
      return;
    }
    postToNetwork(t, [d = *d, body](const URLSessionDataTaskRef& t) {
      if (*body) t->core_->pendingBody = std::move(**body);
      dispositionArrived(t, d);
    });
  });
}

// Applies the decision on the network thread. A disposition other than Allow ends the task as
// cancelled. An answer that arrives after a cancel or time-out finds the phase changed and is
// ignored.
void URLSessionDataTask::Core::dispositionArrived(const URLSessionDataTaskRef& t, URLSessionResponseDisposition d) {
  Core& c = *t->core_;
  if (c.phase != Phase::AwaitingDisposition) return;
  if (d != URLSessionResponseDisposition::Allow) return end(t, makeURLError(kURLErrorCancelled, c.hopURL));
  c.phase = Phase::Receiving;
  // Held bytes go first: curl_easy_pause can call onWrite before it returns, and the bytes it
  // brings belong after these.
  if (!c.pendingBody.empty()) deliver(t, std::exchange(c.pendingBody, Data()));
  if (c.paused && c.easy) {
    c.paused = false;
    curl_easy_pause(c.easy, CURLPAUSE_CONT);
  }
  // The transfer finished while the decision was pending, and transferEnded left the end to this
  // step.
  if (c.transferDone && c.phase == Phase::Receiving) end(t, nullptr);
}

void URLSessionDataTask::Core::deliver(const URLSessionDataTaskRef& t, Data data) {
  Core& c = *t->core_;
  {
    std::lock_guard lock(c.mutex);
    c.received += static_cast<int64_t>(data.length());
  }
  if (c.handler) {
    c.gathered.append(data.bytes(), data.length());
    return;
  }
  auto length = static_cast<int64_t>(data.length());
  // Raised before the operation is queued, since the operation lowers it by the same length and
  // might run at once.
  c.bytesQueuedForDelegate += length;
  auto session = c.session;
  session->performOnDelegateQueue([session, t, length, data = std::move(data)] {
    if (auto delegate = session->delegate()) delegate->didReceiveData(session, t, data);
    Core& c = *t->core_;
    // The subtraction yields the new count, so a waiting transfer resumes when the queue has
    // drained fully and not as soon as it falls below the bound.
    if (c.bytesQueuedForDelegate -= length) return;
    if (c.pausedForDelegate.load()) postToNetwork(t, [](const URLSessionDataTaskRef& t) { t->core_->resumeForDelegate(); });
  });
}

// With 1,048,576 bytes queued the transfer goes on; one byte more makes it wait. The mark is
// withdrawn if the second look finds the count lowered, and a resume already posted for it then
// does nothing.
bool URLSessionDataTask::Core::delegateIsBehind() {
  if (bytesQueuedForDelegate.load() <= static_cast<int64_t>(kBytesQueuedForDelegate)) return false;
  // Marked before the second look, so that the delegate queue either sees the mark or the
  // network thread sees the drained count.
  pausedForDelegate = true;
  if (bytesQueuedForDelegate.load() > static_cast<int64_t>(kBytesQueuedForDelegate)) return true;
  pausedForDelegate = false;
  return false;
}

void URLSessionDataTask::Core::resumeForDelegate() {
  // The exchange makes one mark good for one resume. The handle may also be gone, or the task
  // ended, since this was posted.
  if (!pausedForDelegate.exchange(false) || !easy || phase != Phase::Receiving) return;
  curl_easy_pause(easy, CURLPAUSE_CONT);
}

// Runs when libcurl has finished with the handle. Success alone does not settle the task: the
// delegate may still have to answer, the response may be a redirect, or no final headers may have
// come, which counts as a bad server response.
void URLSessionDataTask::Core::transferEnded(const URLSessionDataTaskRef& t, CURLcode code) {
  Core& c = *t->core_;
  if (c.phase == Phase::Ended) return;
  // Taken out of the Core, so that releaseEasy does not remove and free it again.
  CURL* easy = std::exchange(c.easy, nullptr);  // already off the multi handle
  if (code != CURLE_OK) {
    curl_easy_cleanup(easy);
    return end(t, makeURLError(urlErrorCodeForCurl(code), c.hopURL));
  }
  // Reset for reuse once the answer is on its way to the delegate queue.
  struct GiveBack {
    CURL* easy;
    ~GiveBack() { EasyHandles::give(easy); }
  } giveBack{easy};
  c.transferDone = true;
  // The whole answer is here: the delegate hears it in one operation now, not a turn later.
  if (std::exchange(c.askPosted, false)) return askForDisposition(t);
  if (c.redirectHop) return followRedirect(t);
  if (c.phase == Phase::Receiving) return end(t, nullptr);
  if (c.phase == Phase::Loading) end(t, makeURLError(kURLErrorBadServerResponse, c.hopURL));
  // AwaitingDisposition: ends once the delegate allowed the response.
}

// Checks the target, builds the next request and asks the delegate. This holds for handler tasks
// too: their redirects are put to the session's delegate like the others.
void URLSessionDataTask::Core::followRedirect(const URLSessionDataTaskRef& t) {
  Core& c = *t->core_;
  if (++c.redirects > kMaximumRedirects) return end(t, makeURLError(kURLErrorHTTPTooManyRedirects, c.hopURL));
  auto target = resolveLocation(c.hopURL, c.redirectLocation);
  if (!target) return end(t, makeURLError(kURLErrorBadURL, c.hopURL));
  long code = kURLErrorBadURL;
  if (!parseLoadableURL(*target, &code)) return end(t, makeURLError(code, *target));

  URLRequest next = c.current;
  next.setURL(*target);
  long status = c.hopResponse->statusCode();
  const std::string& method = next.httpMethod();
  // A 303 leads to GET unless the method was HEAD; 301 and 302 change POST alone. A PUT answered
  // by 302 is therefore repeated as PUT with its body, and 307 and 308 keep both method and body.
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    next.setHTTPMethod("GET");
    next.setHTTPBody(std::nullopt);
    HTTPHeaders headers = next.allHTTPHeaderFields();
    // These two fields described the body that has just been dropped.
    headers.remove("Content-Type");
    headers.remove("Content-Length");
    next.setAllHTTPHeaderFields(std::move(headers));
  }
  // Lets redirectAnswered accept the reply and stops the idle time-out from counting meanwhile.
  c.phase = Phase::AwaitingRedirect;
  std::weak_ptr<URLSessionDataTask> weak = t;
  OnceCallback<std::optional<URLRequest>> answer([weak](std::optional<URLRequest> request) {
    postToNetwork(weak, [request = std::move(request)](const URLSessionDataTaskRef& t) { redirectAnswered(t, request); });
  });
  auto session = c.session;
  auto response = c.hopResponse;
  session->performOnDelegateQueue([session, t, response, next, answer] {
    if (auto delegate = session->delegate()) {
      delegate->willPerformHTTPRedirection(session, t, response, next, answer);
    } else {
      answer(next);
    }
  });
}

void URLSessionDataTask::Core::redirectAnswered(const URLSessionDataTaskRef& t, std::optional<URLRequest> request) {
  Core& c = *t->core_;
  if (c.phase != Phase::AwaitingRedirect) return;
  if (request) return startHop(t, *request);
  // Declined: the redirect response is the final one, with its body.
  c.redirectHop = false;
  // transferDone is still set from the redirect's own transfer, so the held body goes along with
  // the question.
  askForDisposition(t);
}

void URLSessionDataTask::Core::finishEnd() {
  phase = Phase::Ended;
  releaseEasy();
}

// The delegate queue reported the end already; the network thread's share of it.
void URLSessionDataTask::Core::endAfterReport(const URLSessionDataTaskRef& t) {
  Core& c = *t->core_;
  if (c.phase == Phase::Ended) return;
  c.finishEnd();
  // The local reference keeps the session alive through taskDidEnd, now that the Core has let go
  // of it.
  auto session = std::move(c.session);
  session->taskDidEnd(t);
}

void URLSessionDataTask::Core::end(const URLSessionDataTaskRef& t, ErrorRef error) {
  Core& c = *t->core_;
  if (c.phase == Phase::Ended) return;
  // Whoever sets the flag first reports the end. If the delegate queue did, just the cleanup is
  // left here.
  if (c.endReported.exchange(true)) return endAfterReport(t);
  c.finishEnd();
  HTTPURLResponseRef response;
  {
    std::lock_guard lock(c.mutex);
    c.state = State::Completed;
    c.error = error;
    // Can be set along with an error, when the transfer failed after its headers.
    response = c.response;
  }
  auto session = std::move(c.session);
  // A task with a handler reports its end to that alone; didCompleteWithError is for the others.
  if (auto handler = std::move(c.handler)) {
    // The body moves to the handler: a shared box, so that no copy of the block copies it.
    auto data = std::make_shared<std::optional<Data>>();
    // On an error the handler gets nullopt, even if part of the body had arrived.
    if (!error) *data = std::move(c.gathered);
    session->performOnDelegateQueue([handler, data, response, error] { handler(std::move(*data), response, error); });
  } else {
    session->performOnDelegateQueue([session, t, error] {
      if (auto delegate = session->delegate()) delegate->didCompleteWithError(session, t, error);
    });
  }
  // Comes after the report is queued: for the last task of an invalidated session this queues
  // didBecomeInvalidWithError, which has to follow it.
  session->taskDidEnd(t);
}

// ---- Task ----

URLSessionDataTask::~URLSessionDataTask() = default;

URLRequest URLSessionDataTask::originalRequest() const {
  std::lock_guard lock(core_->mutex);
  return core_->original;
}
// Changes at the start of a hop, so after a redirect it holds the latest request, while
// originalRequest stays as created.
URLRequest URLSessionDataTask::currentRequest() const {
  std::lock_guard lock(core_->mutex);
  return core_->current;
}
HTTPURLResponseRef URLSessionDataTask::response() const {
  std::lock_guard lock(core_->mutex);
  return core_->response;
}
// Null both while the task runs and after success; state tells the two apart.
ErrorRef URLSessionDataTask::error() const {
  std::lock_guard lock(core_->mutex);
  return core_->error;
}
URLSessionDataTask::State URLSessionDataTask::state() const {
  std::lock_guard lock(core_->mutex);
  return core_->state;
}
// Counts decoded bytes that were handed on, so a body still held for the delegate's decision is
// not included.
int64_t URLSessionDataTask::countOfBytesReceived() const {
  std::lock_guard lock(core_->mutex);
  return core_->received;
}

void URLSessionDataTask::resume() {
  {
    std::lock_guard lock(core_->mutex);
    // A second resume does nothing, and neither does one after cancel, because the state has left
    // Suspended.
    if (core_->resumed || core_->state != State::Suspended) return;
    core_->resumed = true;
    core_->state = State::Running;
  }
  auto self = sharedFrom(this);
  NetworkThread::shared().post([self] { Core::start(self); });
}

// The state shows Canceling at once, while the end comes later on the network thread. A task that
// was not resumed yet is ended and reported as well. One that finishes before the posted block
// runs keeps its own result.
void URLSessionDataTask::cancel() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->state == State::Completed) return;
    core_->state = State::Canceling;
  }
  auto self = sharedFrom(this);
  NetworkThread::shared().post([self] {
    Core::end(self, makeURLError(kURLErrorCancelled, self->core_->phase == Core::Phase::Idle ? self->core_->original.url()
                                                                                               : self->core_->hopURL));
  });
}

std::string URLSessionDataTask::description() const {
  return "<URLSessionDataTask " + std::to_string(identifier_) + " " + originalRequest().url() + ">";
}

// ---- Session ----

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate, OperationQueueRef queue)
    : configuration_(std::move(configuration)),
      delegateQueue_(queue ? std::move(queue) : OperationQueue::create("tvx.url-session.delegate")),
      delegate_(std::move(delegate)) {
  // One operation at a time keeps response, data and completion in order. This is set on a queue
  // supplied by the caller too.
  delegateQueue_->setMaxConcurrentOperationCount(1);
}

URLSession::~URLSession() = default;

URLSessionRef URLSession::create(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                                 OperationQueueRef delegateQueue) {
  return std::make_shared<URLSession>(std::move(configuration), std::move(delegate), std::move(delegateQueue));
}

URLSessionRef URLSession::sharedSession() {
  static auto* shared = new URLSessionRef(create());  // lives for the process
  return *shared;
}

// Null once the session has reported itself invalid. The copy lets callers use the delegate
// without holding the lock.
std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

// Builds the Core and the task around it; nothing runs until resume. The Core holds the session
// strongly, so an unfinished task keeps its session alive.
URLSessionDataTaskRef URLSession::makeTask(const URLRequest& request, URLSessionDataTask::CompletionHandler handler) {
  auto core = std::make_shared<URLSessionDataTask::Core>();
  URLRequest r = request;
  // The protocol policy counts as not set, so the session's policy takes its place. Other policies
  // of the request stay.
  if (r.cachePolicy() == URLRequestCachePolicy::UseProtocolCachePolicy) r.setCachePolicy(configuration_.requestCachePolicy);
  core->original = r;
  core->current = r;
  core->hopURL = r.url();
  core->session = sharedFrom(this);
  core->handler = std::move(handler);
  auto task = std::make_shared<URLSessionDataTask>(gNextTaskIdentifier.fetch_add(1), core);
  // Possible only once the task exists; libcurl's callbacks reach it through this weak reference.
  core->self = task;
  return task;
}

URLSessionDataTaskRef URLSession::dataTaskWithRequest(const URLRequest& request) { return makeTask(request, nullptr); }

URLSessionDataTaskRef URLSession::dataTaskWithRequest(const URLRequest& request,
                                                      URLSessionDataTask::CompletionHandler completionHandler) {
  // A null handler would make this a delegate task. The empty one keeps it gathering its body
  // without telling the delegate.
  if (!completionHandler) completionHandler = [](std::optional<Data>, HTTPURLResponseRef, ErrorRef) {};
  return makeTask(request, std::move(completionHandler));
}

void URLSession::performOnDelegateQueue(Block block) { delegateQueue_->addOperation(std::move(block)); }

void URLSession::taskDidEnd(const URLSessionDataTaskRef& task) {
  // A task that ended before its start was not in the set, and erasing it has no effect.
  running_.erase(task);
  becomeInvalidIfDone();
}

void URLSession::becomeInvalidIfDone() {
  // Runs after a task's end and after an invalidation request, and goes on when both conditions
  // are met for the first time.
  if (!invalidated_ || !running_.empty() || invalidationNotified_) return;
  invalidationNotified_ = true;
  auto self = sharedFrom(this);
  performOnDelegateQueue([self] {
    if (auto delegate = self->delegate()) delegate->didBecomeInvalidWithError(self, nullptr);
    // The delegate is released behind the reports already in the queue. delegate() takes the same
    // mutex, so the lock must come after that call.
    std::lock_guard lock(self->mutex_);
    self->delegate_.reset();
  });
}

void URLSession::invalidateAndCancel() {
  // The shared session serves the whole process, so a request to invalidate it is ignored.
  if (this == sharedSession().get()) return;
  valid_.store(false);
  auto self = sharedFrom(this);
  NetworkThread::shared().post([self] {
    // Set on the network thread, where start reads it; valid_ has changed at once on the caller's
    // thread.
    self->invalidated_ = true;
    // A copy, because end erases the task from running_ while the loop goes on.
    auto tasks = self->running_;
    for (const auto& t : tasks) {
      URLSessionDataTask::Core::end(t, makeURLError(kURLErrorCancelled, t->core_->hopURL));
    }
    // Needed when no task was running; otherwise the last end has done this already and the call
    // changes nothing.
    self->becomeInvalidIfDone();
  });
}

// Running tasks go on to their normal end, and the last of them triggers the final delegate
// message through taskDidEnd. A task whose start runs after this is ended as cancelled.
void URLSession::finishTasksAndInvalidate() {
  if (this == sharedSession().get()) return;
  valid_.store(false);
  auto self = sharedFrom(this);
  NetworkThread::shared().post([self] {
    self->invalidated_ = true;
    self->becomeInvalidIfDone();
  });
}

std::string URLSession::description() const { return "<URLSession " + delegateQueue_->name() + ">"; }

}  // namespace tvx
