// How web views fetch documents, frames, scripts and images. The shared loader sends http(s)
// through the platform URL loading (a URL session of the web views, with their own cookie
// jar), answers data: and about:blank itself, and fails other schemes with
// kURLErrorUnsupportedURL. A test may install another loader. Loads start on the main
// thread; completions arrive on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/network/HTTPHeaders.h"
#include "platform/webkit/WebKitTypes.h"

namespace tvx {

struct WebResponse {
  std::string url;  // final URL after redirects
  long statusCode = 200;
  std::string mimeType;
  HTTPHeaders headers;
};

class WebContentLoader {
 public:
  using Completion = std::function<void(const WebResponse& response, std::string body, ErrorRef error)>;
  virtual ~WebContentLoader() = default;

  // Starts one load; the completion runs once on the main thread unless cancel() came first.
  virtual uint64_t load(const WebRequest& request, Completion completion) = 0;
  virtual void cancel(uint64_t token) = 0;

  static std::shared_ptr<WebContentLoader> shared();
  // Replaces the shared loader (nullptr restores the built-in one).
  static void setShared(std::shared_ptr<WebContentLoader> loader);
};

// The body of a data: URL ("data:[<mime>][;base64],<data>"); false when malformed.
bool decodeDataURL(const std::string& url, std::string* mimeType, std::string* body);

}  // namespace tvx
