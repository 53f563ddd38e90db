/*
 * Runs one request path, Impl::serve, behind a plain and a TLS listener, each with its own
 * background thread. serve records the request, wakes waiters, looks up a handler, runs it without
 * the lock and turns the returned Response into a normal, ranged, truncated, paced, chunked or
 * reset answer. One mutex guards the handlers, the records and the stopping flag, and one
 * condition variable serves both the waits for requests and the artificial delays, so stop() can
 * interrupt the latter. Socket helpers work by scanning the process's descriptors for a port,
 * since connections are found that way for resets and shutdown.
 */
#include "testing/adserver/LocalAdServer.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>

#include "testing/adserver/LocalCertificateAuthority.h"

namespace tvx::adserver {
namespace {

// The size check comes first because std::equal reads as many characters from `b` as `a` has. The
// casts keep tolower defined for bytes above 127, which may be negative as char.
bool namesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Despite the name, gives the remote port when `peer` is true. Returns -1 for a descriptor that is
// closed, is no internet socket or, with `peer`, has no connection, so callers can probe arbitrary
// numbers.
int localPort(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// serve() returns early on this path, so the probe of awaitReady never shows up among the recorded
// requests.
constexpr const char* kReadyPath = "/__local_ad_server_ready";

// Blocks until the accept loop serves: a request to ourselves is answered only then.
void awaitReady(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel accepts the connection into the backlog as soon as the port listens, so connecting
  // alone proves nothing; the reply or close read below does.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    std::string request = std::string("GET ") + kReadyPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[256];
      // Reads until the server closes, which "Connection: close" asks for; the content does not
      // matter.
      while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
      }
    }
  }
  close(fd);
}

// Calls `f` with each open socket of this process whose own port is `port` and whose peer's port
// passes `peer`, until `f` returns false.
template <class PeerTest, class F>
void forEachConnection(int port, PeerTest peer, F f) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // The cap bounds the scan where the descriptor limit is huge or unlimited; sockets numbered
  // 65536 or higher are not visited.
  int maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
  for (int fd = 0; fd < maxFd; ++fd) {
    // Matching on the socket's own port picks the server's end of a connection. A client in the
    // same process has the server's port as its peer port and is left alone.
    if (localPort(fd, false) == port && peer(localPort(fd, true)) && !f(fd)) return;
  }
}

// Shuts down every accepted connection of the server, so that workers waiting on kept-alive
// connections end at once.
void shutdownConnections(int port) {
  // The listening socket has the same own port but no peer, so its peer port reads -1 and the test
  // skips it.
  forEachConnection(port, [](int peer) { return peer > 0; }, [](int fd) {
    // Only shut down, not closed: the descriptor still belongs to the worker that uses it, and
    // closing it here could let its number be reused under that worker.
    shutdown(fd, SHUT_RDWR);
    return true;
  });
}

// Serves each TLS client a certificate for the host name it asked for.
int selectCertificate(SSL* ssl, int*, void* authority) {
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (!name) return SSL_TLSEXT_ERR_OK;  // the default certificate
  auto issued = static_cast<LocalCertificateAuthority*>(authority)->certificateFor(name);
  // Without a certificate for the name the handshake is aborted, rather than continued with the
  // default one.
  if (!issued.certificate) return SSL_TLSEXT_ERR_ALERT_FATAL;
  SSL_use_certificate(ssl, issued.certificate);
  SSL_use_PrivateKey(ssl, issued.key);
  return SSL_TLSEXT_ERR_OK;
}

// Resets the connection that carries the request: linger 0 turns the close into a reset, and
// the shutdown stops the answer from leaving.
void resetConnection(const httplib::Request& req) {
  // The pair of own port and client port singles out the connection on loopback, and returning
  // false ends the scan at the first match.
  forEachConnection(req.local_port, [&](int peer) { return peer == req.remote_port; }, [](int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    shutdown(fd, SHUT_RDWR);
    return false;
  });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (namesEqual(n, name)) return v;
  }
  return std::nullopt;
}

// Takes one value when the name occurs several times; read `query` itself to see them all.
std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

Response Response::text(std::string body, int status, std::string contentType) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}
Response Response::json(std::string body, int status) { return text(std::move(body), status, "application/json"); }
Response Response::html(std::string body, int status) { return text(std::move(body), status, "text/html; charset=utf-8"); }
Response Response::redirect(std::string location, int status) {
  Response r = text("", status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}
Response Response::notFound() { return text("Not Found", 404); }
Response Response::serverError() { return text("Internal Server Error", 500); }
Response Response::reset() {
  Response r;
  r.fault = Fault::ResetConnection;
  return r;
}
// `sentBytes` may exceed the body: serve() clamps it, and the whole body then goes out.
Response Response::truncated(std::string body, size_t sentBytes) {
  Response r = text(std::move(body));
  r.fault = Fault::TruncateBody;
  r.sentBytes = sentBytes;
  return r;
}
Response Response::chunked(std::vector<std::string> chunks, double delaySeconds, std::string contentType) {
  Response r = text("", 200, std::move(contentType));
  r.chunks = std::move(chunks);
  r.chunkDelaySeconds = delaySeconds;
  return r;
}
// With `bytesPerPart` 0 pacing is off and serve() sends the body in one go.
Response Response::paced(std::string body, size_t bytesPerPart, double delaySeconds, std::string contentType) {
  Response r = text(std::move(body), 200, std::move(contentType));
  r.paceBytes = bytesPerPart;
  r.paceDelaySeconds = delaySeconds;
  return r;
}
Response& Response::withHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}
Response& Response::withDelay(double seconds) {
  delaySeconds = seconds;
  return *this;
}

// State shared by the listener threads, the workers and the callers. `mutex` guards the members
// declared after it; handlers must run without it, because they may call back into the server.
struct LocalAdServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = -1;
  LocalCertificateAuthority authority;
  std::unique_ptr<httplib::SSLServer> tlsServer;
  std::thread tlsThread;
  int tlsPort = -1;
  std::atomic<bool> running{false};

  mutable std::mutex mutex;
  std::condition_variable changed;  // a request was recorded, or the server stops
  // Read as the wait condition in pause(), hence a plain flag under `mutex` beside the atomic
  // `running`. start() clears it.
  bool stopping = false;
  std::map<std::string, Handler> exact;  // "METHOD path" or " path" (any method)
  std::map<std::string, Handler> prefixes;
  std::vector<RecordedRequest> records;

  // Recorded requests for `path` ("" = any). REQUIRES: mutex.
  size_t countLocked(const std::string& path) const {
    if (path.empty()) return records.size();
    return std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.path == path; });
  }

  // Waits real time, cut short by stop(). False when the server stops.
  bool pause(double seconds) {
    if (seconds <= 0) return true;
    std::unique_lock lock(mutex);
    // wait_for returns the condition's value, so true means stopping and is inverted. Newly
    // recorded requests also signal `changed`, but the condition sends the wait back to sleep for
    // the rest of its time.
    return !changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping; });
  }

  // Tries the method's own key, then the any-method key, then the prefixes. Returns a copy, so the
  // handler can run after the lock is released even if it is replaced or removed meanwhile; an
  // empty Handler means no match.
  Handler findHandler(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto it = exact.find(method + " " + path); it != exact.end()) return it->second;
    if (auto it = exact.find(" " + path); it != exact.end()) return it->second;
    const Handler* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, handler] : prefixes) {
      // For "/a/b/c" with prefixes "/a/" and "/a/b/" the second wins with length 5. The >= lets an
      // empty prefix, of length 0, match as a catch-all.
      if (path.starts_with(prefix) && prefix.size() >= bestLength) {
        best = &handler;
        bestLength = prefix.size();
      }
    }
    return best ? *best : Handler();
  }

  // Runs on a worker thread for either listener. The order matters: record, notify, handler,
  // delay, fault, range, then the body in one of its forms.
  void serve(const httplib::Request& req, httplib::Response& res, bool secure) {
    if (req.path == kReadyPath) return;
    RecordedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.target = req.target;
    for (const auto& [n, v] : req.headers) {
      // The library adds these four entries to the headers itself; the client did not send them.
      if (n == "REMOTE_ADDR" || n == "REMOTE_PORT" || n == "LOCAL_ADDR" || n == "LOCAL_PORT") continue;
      record.headers.emplace_back(n, v);
    }
    for (const auto& [n, v] : req.params) record.query.emplace(n, v);
    record.body = req.body;
    record.url = (secure ? "https://" : "http://") +
                 record.header("Host").value_or("127.0.0.1:" + std::to_string(secure ? tlsPort : port)) + req.target;
    {
      std::lock_guard lock(mutex);
      // Stored before the handler runs, so a waiter can see the request while its answer is still
      // delayed. The local copy stays for the handler, which is called without the lock.
      records.push_back(record);
    }
    changed.notify_all();

    Handler handler = findHandler(req.method, req.path);
    Response answer = handler ? handler(record) : Response::notFound();
    // False means the server is stopping, so the answer is dropped.
    if (!pause(answer.delaySeconds)) return;
    if (answer.fault == Response::Fault::ResetConnection) {
      resetConnection(req);
      return;
    }
    res.status = answer.status;
    for (const auto& [n, v] : answer.headers) res.set_header(n, v);
    // One byte range of a whole answer is served here (the library would slice the body but
    // keep 200); the request's ranges are cleared so that nothing slices it twice.
    if (answer.ignoreRanges) const_cast<httplib::Request&>(req).ranges.clear();
    if (answer.status == 200 && answer.chunks.empty() && !req.ranges.empty()) {
      auto [first, last] = req.ranges.front();
      const_cast<httplib::Request&>(req).ranges.clear();
      int64_t total = static_cast<int64_t>(answer.body.size());
      // The library gives -1 for a missing bound. For a 10-byte body, "2-5" gives 2 to 5, "8-" and
      // "8-20" give 8 to 9, "-4" gives 6 to 9, and "-50" is clamped to 0 to 9. Only the first
      // range of a request is served.
      int64_t start = first < 0 ? total - std::min<int64_t>(last, total) : first;
      int64_t end = first < 0 || last < 0 ? total - 1 : std::min<int64_t>(last, total - 1);
      // Also catches "-0", whose start equals the total, and any range of an empty body.
      if (total == 0 || start >= total || end < start) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(total));
        return;
      }
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total));
      answer.body = answer.body.substr(static_cast<size_t>(start), static_cast<size_t>(end - start + 1));
      // A truncated body is cut at the same offset of the whole resource.
      answer.sentBytes = answer.sentBytes > static_cast<size_t>(start) ? answer.sentBytes - static_cast<size_t>(start) : 0;
    }
    // A truncated answer that is also paced is left to the next branch, which applies the limit
    // itself.
    if (answer.fault == Response::Fault::TruncateBody && answer.paceBytes == 0) {
      // The provider runs after serve() has returned and is stored in a copyable std::function, so
      // the body lives in a shared pointer.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      size_t sent = std::min(answer.sentBytes, body->size());
      res.set_content_provider(body->size(), answer.contentType,
                               [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 // For 100 bytes cut at 40, the first call writes 40 and the
                                 // second, at offset 40, returns false. That makes the library
                                 // give up the transfer and close the connection short of the
                                 // announced length.
                                 if (offset < sent) sink.write(body->data() + offset, sent - offset);
                                 return offset < sent;
                               });
      return;
    }
    if (answer.paceBytes > 0) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      size_t step = answer.paceBytes;
      double delay = answer.paceDelaySeconds;
      // A truncated paced body stops at `sentBytes` and the connection closes.
      size_t limit = answer.fault == Response::Fault::TruncateBody ? std::min(answer.sentBytes, body->size()) : body->size();
      res.set_content_provider(body->size(), answer.contentType,
                               [this, body, step, delay, limit, first = true](size_t offset, size_t length, httplib::DataSink& sink) mutable {
                                 // The first part leaves at once and the delay precedes each later
                                 // one. If the server stops during a delay, the transfer is
                                 // aborted.
                                 if (!first && !pause(delay)) return false;
                                 first = false;
                                 // With step 4 and limit 6 the calls write 4, then 2, then 0, and
                                 // 0 aborts the transfer. The inner min keeps the unsigned
                                 // subtraction from wrapping once the offset passes the limit.
                                 size_t n = std::min({step, length, limit - std::min(offset, limit)});
                                 if (n > 0) sink.write(body->data() + offset, n);
                                 return n > 0;
                               });
      return;
    }
    if (!answer.chunks.empty()) {
      // The library's compressor holds a chunked body back until its end; chunks go out as they
      // come only uncompressed. The request is the server's own object, not a constant.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      auto chunks = std::make_shared<std::vector<std::string>>(std::move(answer.chunks));
      double delay = answer.chunkDelaySeconds;
      // `next` lives in the lambda and counts the chunks already written, so three chunks take two
      // delays.
      res.set_chunked_content_provider(answer.contentType, [this, chunks, delay, next = size_t{0}](size_t, httplib::DataSink& sink) mutable {
        if (next > 0 && !pause(delay)) return false;
        if (next < chunks->size()) {
          const std::string& c = (*chunks)[next++];
          sink.write(c.data(), c.size());
        }
        // Ends the body in the same call as the last chunk, so no delay follows it.
        if (next >= chunks->size()) sink.done();
        return true;
      });
      return;
    }
    // What set_content does, with the body moved rather than copied (answers can be megabytes).
    res.body = std::move(answer.body);
    // set_header adds a field rather than replacing one, so a Content-Type from the answer's
    // header list would otherwise be sent beside `contentType`.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", answer.contentType);
  }
};

namespace {
// One catch-all route per method hands the choice of handler to findHandler, so handlers can
// change while the server runs.
template <class Serve>
void routeEverything(httplib::Server& server, Serve serve) {
  // Headers and body leave in separate writes; without this, delayed acknowledgements stall
  // every answer on loopback.
  server.set_tcp_nodelay(true);
  server.Get(".*", serve);
  server.Post(".*", serve);
  server.Put(".*", serve);
  server.Patch(".*", serve);
  server.Delete(".*", serve);
  server.Options(".*", serve);
}

// Listens on the bound server from a thread of its own; workers inherit its signal mask, so a
// client that went away does not raise SIGPIPE.
std::thread listenInBackground(httplib::Server& server) {
  // Holds the server by reference: the thread must be joined before the server is destroyed, which
  // stop() does.
  return std::thread([&server] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    server.listen_after_bind();
  });
}
}  // namespace

// Sets up the routes and certificates but opens no port. If the authority or the TLS context
// fails, `tlsServer` stays null and the server is plain HTTP only, with tlsPort() at -1.
LocalAdServer::LocalAdServer() : impl_(std::make_unique<Impl>()) {
  routeEverything(impl_->server, [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res, false); });
  if (!impl_->authority.isValid()) return;
  impl_->tlsServer = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
    // Used for clients that name no host, which is usual when the URL holds an IP address.
    auto fallback = impl_->authority.certificateFor("127.0.0.1");
    if (!fallback.certificate || SSL_CTX_use_certificate(&ctx, fallback.certificate) != 1 ||
        SSL_CTX_use_PrivateKey(&ctx, fallback.key) != 1) {
      return false;
    }
    SSL_CTX_set_tlsext_servername_callback(&ctx, selectCertificate);
    // The context keeps this raw pointer. `authority` is declared before `tlsServer` in Impl and
    // so is destroyed after it.
    SSL_CTX_set_tlsext_servername_arg(&ctx, &impl_->authority);
    return true;
  });
  if (!impl_->tlsServer->is_valid()) {
    impl_->tlsServer.reset();
    return;
  }
  routeEverything(*impl_->tlsServer, [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res, true); });
}

LocalAdServer::~LocalAdServer() { stop(); }

bool LocalAdServer::start() {
  if (impl_->running) return true;
  {
    std::lock_guard lock(impl_->mutex);
    // After an earlier stop() the flag is still set, and each pause() would fail at once.
    impl_->stopping = false;
  }
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) return false;
  impl_->running = true;
  impl_->thread = listenInBackground(impl_->server);
  // Waiting here means that callers can connect as soon as start() returns, and that stop() does
  // not meet a loop that has yet to begin.
  awaitReady(impl_->port);
  // A TLS port that cannot be bound does not fail start(); only the plain listener decides the
  // result.
  if (impl_->tlsServer) {
    impl_->tlsPort = impl_->tlsServer->bind_to_any_port("127.0.0.1");
    if (impl_->tlsPort > 0) {
      impl_->tlsThread = listenInBackground(*impl_->tlsServer);
      awaitReady(impl_->tlsPort);  // answered by a failed handshake once the loop accepts
    }
  }
  return true;
}

void LocalAdServer::stop() {
  // The exchange lets a single caller do the shutdown; repeated calls, such as the destructor's
  // after an explicit stop(), return at once.
  if (!impl_->running.exchange(false)) return;
  {
    // Setting the flag under the lock keeps a pause() from missing the signal between checking its
    // condition and falling asleep.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  // Must precede the join: the listener thread ends only after its workers do, and those may be
  // blocked reading idle kept-alive connections.
  shutdownConnections(impl_->port);
  if (impl_->thread.joinable()) impl_->thread.join();
  // Joinable only when start() bound the TLS port, so `tlsServer` is not null here.
  if (impl_->tlsThread.joinable()) {
    impl_->tlsServer->stop();
    shutdownConnections(impl_->tlsPort);
    impl_->tlsThread.join();
  }
}

bool LocalAdServer::isRunning() const { return impl_->running; }
int LocalAdServer::port() const { return impl_->port; }
std::string LocalAdServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string LocalAdServer::urlFor(const std::string& path) const { return baseURL() + path; }
int LocalAdServer::tlsPort() const { return impl_->tlsPort; }
const std::string& LocalAdServer::certificateAuthorityPEM() const { return impl_->authority.certificatePEM(); }

// The empty method yields the key " /path", which findHandler tries after the method's own key.
void LocalAdServer::handle(const std::string& path, Handler handler) { handle("", path, std::move(handler)); }

void LocalAdServer::handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->exact[method + " " + path] = std::move(handler);
}

void LocalAdServer::handlePrefix(const std::string& prefix, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->prefixes[prefix] = std::move(handler);
}

// The captured response is copied for each request, so one answer can be served any number of
// times.
void LocalAdServer::respond(const std::string& path, Response response) {
  handle(path, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void LocalAdServer::removeHandler(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  // Compares what follows the first space, so "POST /a" and " /a" both match "/a" and handlers of
  // every method go. A prefix handler registered with the same text goes too; calls already
  // running finish with their copy.
  std::erase_if(impl_->exact, [&](const auto& e) { return e.first.substr(e.first.find(' ') + 1) == path; });
  impl_->prefixes.erase(path);
}

// Returns a copy taken under the lock, so the caller can walk it while new requests arrive.
std::vector<RecordedRequest> LocalAdServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

std::vector<RecordedRequest> LocalAdServer::requestsForPath(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->records) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

size_t LocalAdServer::requestCount(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->countLocked(path);
}

// Counts start again from zero, for waitForRequests too.
void LocalAdServer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
}

// Counts requests already recorded since the last clear, so it can return at once. On timeout the
// result is the final state of the condition. stop() wakes the wait but does not end it.
bool LocalAdServer::waitForRequests(const std::string& path, size_t count, double timeoutSeconds) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                 [&] { return impl_->countLocked(path) >= count; });
}

}  // namespace tvx::adserver
