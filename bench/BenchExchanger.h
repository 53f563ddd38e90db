// Sends recorded requests again over bare libcurl: the baselines' share of an ad load.
#pragma once

#include <curl/curl.h>
#include <strings.h>

#include <optional>
#include <string>

#include "testing/adserver/LocalAdServer.h"

namespace tvx::bench {

// One easy handle for the whole run, so that it keeps its connection as the framework's session
// does. Answers the body, or nothing on failure.
class Exchanger {
 public:
  explicit Exchanger(const tvx::adserver::LocalAdServer& server) : server_(server), easy_(curl_easy_init()) {}
  ~Exchanger() {
    if (easy_) curl_easy_cleanup(easy_);
  }

  // Rebuilds the recorded request and blocks until its answer is complete. A libcurl error or a
  // status outside 200 to 299 gives nothing; redirects are not followed, so a 302 counts as a
  // failure.
  std::optional<std::string> exchange(const tvx::adserver::RecordedRequest& request) {
    bool tls = request.url.rfind("https://", 0) == 0;
    std::string host;
    std::string port = tls ? "443" : "80";
    // The Host header supplies the host and port that the rule below matches: `h:8080` splits into
    // h and 8080, while a plain `h` over TLS keeps 443.
    for (const auto& [name, value] : request.headers) {
      if (strcasecmp(name.c_str(), "Host") != 0) continue;
      host = value;
      if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
      }
    }
    // The rule reads from-host:from-port:to-host:to-port and changes only where the socket
    // connects; the URL, and with it the TLS name check, keeps the recorded host.
    std::string rule = host + ":" + port + ":" + server_.host() + ":" + std::to_string(tls ? server_.tlsPort() : server_.port());
    curl_slist* connectTo = curl_slist_append(nullptr, rule.c_str());
    curl_slist* fields = nullptr;
    std::string encoding;
    for (const auto& [name, value] : request.headers) {
      // Set through its own option, because libcurl does not decompress an answer when the header
      // is merely passed along.
      if (strcasecmp(name.c_str(), "Accept-Encoding") == 0) {
        encoding = value;
        continue;
      }
      if (strcasecmp(name.c_str(), "Content-Length") == 0 || strcasecmp(name.c_str(), "Connection") == 0) continue;
      fields = curl_slist_append(fields, (name + ": " + value).c_str());
    }
    // The empty field stops libcurl from waiting for a 100 Continue before it sends a larger body.
    fields = curl_slist_append(fields, "Expect:");
    body_.clear();
    // Drops the previous request's options but keeps live connections, so each option has to be
    // set again below.
    curl_easy_reset(easy_);
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_blob authority{const_cast<char*>(server_.certificateAuthorityPEM().data()), server_.certificateAuthorityPEM().size(),
                        CURL_BLOB_COPY};
    if (tls) curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &authority);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, fields);
    if (!encoding.empty()) curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, encoding.c_str());
    if (request.method == "POST" || !request.body.empty()) {
      // The explicit size lets a body contain zero bytes. POSTFIELDS is not copied, so
      // request.body must stay unchanged until the transfer ends.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.body.c_str());
      // POSTFIELDS turns the request into a POST; this replaces just the method word, so a PUT
      // still sends its body.
      if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchanger::write);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    CURLcode code = curl_easy_perform(easy_);
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to both lists during the transfer, so they can be freed only after it.
    curl_slist_free_all(fields);
    curl_slist_free_all(connectTo);
    if (code != CURLE_OK || status < 200 || status >= 300) return std::nullopt;
    return body_;
  }

 private:
  static size_t write(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    // Returning any other count would make libcurl abort the transfer.
    return size * count;
  }

  const tvx::adserver::LocalAdServer& server_;
  CURL* easy_;
  std::string body_;
};

}  // namespace tvx::bench
