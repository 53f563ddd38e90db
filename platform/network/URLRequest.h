// A URL request: URL, method, header fields, body, time-out and cache policy. A plain value
// type; not synchronised (share copies across threads).
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaders.h"

namespace tvx {

// The platform's cache-policy numbers (this layer keeps no cache, so all behave like 1).
enum class URLRequestCachePolicy : unsigned long {
  UseProtocolCachePolicy = 0,
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
  ReloadIgnoringLocalAndRemoteCacheData = 4,
};

class URLRequest {
 public:
  URLRequest() = default;
  // `url` is the absolute URL string; `timeoutInterval` 0 takes the session's request time-out.
  explicit URLRequest(std::string url, double timeoutInterval = 0,
                      URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy);
  explicit URLRequest(const URL& url, double timeoutInterval = 0,
                      URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy)
      : URLRequest(url.absoluteString(), timeoutInterval, cachePolicy) {}

  const std::string& url() const { return url_; }
  void setURL(std::string url) { url_ = std::move(url); }
  // The URL parsed, or nullopt when the text is no URL.
  std::optional<URL> parsedURL() const { return URL::parse(url_); }

  // "GET" unless set.
  const std::string& httpMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = method.empty() ? "GET" : std::move(method); }

  const HTTPHeaders& allHTTPHeaderFields() const { return headers_; }
  void setAllHTTPHeaderFields(HTTPHeaders headers) { headers_ = std::move(headers); }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
  // An empty value removes the field.
  void setValueForHTTPHeaderField(std::string_view value, std::string_view name);
  void addValueForHTTPHeaderField(std::string_view value, std::string_view name) { headers_.add(name, value); }

  const std::optional<Data>& httpBody() const { return body_; }
  void setHTTPBody(std::optional<Data> body) { body_ = std::move(body); }

  double timeoutInterval() const { return timeout_; }
  void setTimeoutInterval(double seconds) { timeout_ = seconds; }
  URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
  // When false, the cookie store is neither applied to this request nor fed by its responses.
  bool httpShouldHandleCookies() const { return handleCookies_; }
  void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }

  bool operator==(const URLRequest& other) const = default;

 private:
  std::string url_;
  std::string method_ = "GET";
  HTTPHeaders headers_;
  std::optional<Data> body_;
  double timeout_ = 0;
  URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
  bool handleCookies_ = true;
};

}  // namespace tvx
