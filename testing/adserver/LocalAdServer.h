// The local ad server of tests and the demo: an HTTP server on 127.0.0.1 at a free port, and
// the same handlers over TLS on a second port, with a certificate for whichever host name the
// client asks for, issued by the server's own authority (certificateAuthorityPEM()).
// Handlers are registered by path; every request is recorded (method, URL, headers, body)
// before it is answered. Answers can be delayed, redirected, 404 or 500, cut off by a reset
// connection or a truncated body, sent in chunks, or paced (a slow body of announced length).
// Byte ranges ("Range: bytes=a-b", "a-", "-n") of a 200 answer are served by the server library:
// 206 with Content-Range, 416 when unsatisfiable; a truncated body is cut at the same absolute
// offset in every range.
// Any thread. Handlers run on the server's worker threads, several at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tvx::adserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::string url;     // "http://" (or "https://") + Host header + target
  HeaderList headers;  // as received
  std::multimap<std::string, std::string> query;
  std::string body;

  // Case-insensitive header lookup (the first field of that name).
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> queryValue(const std::string& name) const;
};

struct Response {
  enum class Fault {
    None,
    ResetConnection,  // the connection is reset before anything is sent
    TruncateBody,     // the headers announce the whole body; the connection closes after `sentBytes`
  };

  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  HeaderList headers;
  double delaySeconds = 0;  // real seconds before the answer (cut short when the server stops)
  Fault fault = Fault::None;
  size_t sentBytes = 0;
  // When not empty, the body is sent with chunked encoding, one chunk each, with
  // `chunkDelaySeconds` between them (so the client reads it in several parts).
  std::vector<std::string> chunks;
  double chunkDelaySeconds = 0;
  // When not 0, the body (with its whole length announced) goes out `paceBytes` at a time with
  // `paceDelaySeconds` of real time between the parts; with TruncateBody it stops at `sentBytes`.
  size_t paceBytes = 0;
  double paceDelaySeconds = 0;
  // A server without range support: 200 with the whole body whatever Range asks for.
  bool ignoreRanges = false;

  static Response text(std::string body, int status = 200, std::string contentType = "text/plain");
  static Response json(std::string body, int status = 200);
  static Response html(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
  static Response notFound();
  static Response serverError();
  static Response reset();
  static Response truncated(std::string body, size_t sentBytes);
  static Response chunked(std::vector<std::string> chunks, double delaySeconds = 0, std::string contentType = "text/plain");
  static Response paced(std::string body, size_t bytesPerPart, double delaySeconds,
                        std::string contentType = "application/octet-stream");
  Response& withHeader(std::string name, std::string value);
  Response& withDelay(double seconds);
};

using Handler = std::function<Response(const RecordedRequest&)>;

class LocalAdServer {
 public:
  LocalAdServer();
  ~LocalAdServer();  // stops
  LocalAdServer(const LocalAdServer&) = delete;
  LocalAdServer& operator=(const LocalAdServer&) = delete;

  // Listens on 127.0.0.1 at a free port. False when the server cannot listen.
  bool start();
  void stop();
  bool isRunning() const;
  int port() const;
  std::string host() const { return "127.0.0.1"; }
  std::string baseURL() const;                        // "http://127.0.0.1:<port>"
  std::string urlFor(const std::string& path) const;  // baseURL() + path
  // The TLS listener; -1 when it could not start.
  int tlsPort() const;
  // The authority that TLS clients of this server must trust, PEM encoded.
  const std::string& certificateAuthorityPEM() const;

  // Handlers by exact path (any method, or only `method`); a later one for the same key
  // replaces the earlier. Prefix handlers serve every path under the prefix that has no exact
  // handler (the longest prefix wins). Unknown paths answer 404.
  void handle(const std::string& path, Handler handler);
  void handle(const std::string& method, const std::string& path, Handler handler);
  void handlePrefix(const std::string& prefix, Handler handler);
  void respond(const std::string& path, Response response);  // always the same answer
  void removeHandler(const std::string& path);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requestsForPath(const std::string& path) const;
  size_t requestCount(const std::string& path = "") const;
  void clearRequests();
  // Blocks until at least `count` requests for `path` ("" = any) were recorded, or `timeoutSeconds`
  // of real time passed. True when they arrived.
  bool waitForRequests(const std::string& path, size_t count, double timeoutSeconds = 10);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx::adserver
