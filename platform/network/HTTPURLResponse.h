// The response to an HTTP request: final URL of the hop, status code and header fields.
// Immutable once made; share it across threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/network/HTTPHeaders.h"

namespace tvx {

class HTTPURLResponse : public Object {
 public:
  // Repeated header fields are joined with ", " (the Set-Cookie lines are also kept apart).
  HTTPURLResponse(std::string url, long statusCode, HTTPHeaders headers, std::string httpVersion = "HTTP/1.1",
                  std::vector<std::string> setCookieLines = {});

  const std::string& url() const { return url_; }
  long statusCode() const { return statusCode_; }
  const HTTPHeaders& allHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const { return headers_.value(name); }
  const std::string& httpVersion() const { return httpVersion_; }
  // Each Set-Cookie field as received.
  const std::vector<std::string>& setCookieLines() const { return setCookieLines_; }
  // Content-Length, or -1 when absent or malformed.
  long long expectedContentLength() const;
  // The media type of Content-Type, lower-cased, without parameters ("" when absent).
  std::string mimeType() const;

  std::string description() const override;

 private:
  std::string url_;
  long statusCode_;
  HTTPHeaders headers_;
  std::string httpVersion_;
  std::vector<std::string> setCookieLines_;
};

using HTTPURLResponseRef = std::shared_ptr<HTTPURLResponse>;

}  // namespace tvx
