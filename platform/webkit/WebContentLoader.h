// How web views fetch documents, frames and scripts. The shared loader sends http(s)
// through the platform URL loading and answers data: and about: itself; other schemes fail
// with an unsupported-URL error. A host or test may install its own loader. Loads start on
// the main thread; completions arrive on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/webkit/WebKitTypes.h"

namespace tvx {

struct WebResponse {
  std::string url;  // final URL after redirects
  long statusCode = 200;
  std::string mimeType;
  std::string textEncodingName;
  std::map<std::string, std::string> headers;
};

class WebContentLoader {
 public:
  using Completion = std::function<void(const WebResponse& response, std::string body, ErrorRef error)>;
  virtual ~WebContentLoader() = default;

  // Starts one load; the completion runs once on the main thread unless cancel() came first.
  // Returns a token for cancel().
  virtual uint64_t load(const WebRequest& request, Completion completion) = 0;
  virtual void cancel(uint64_t token) = 0;

  static std::shared_ptr<WebContentLoader> shared();
  // Replaces the shared loader (nullptr restores the built-in one).
  static void setShared(std::shared_ptr<WebContentLoader> loader);
  // Transport for http(s) used by the built-in loader; installed by the platform URL layer.
  using NetworkTransport = std::function<uint64_t(const WebRequest&, Completion)>;
  static void setNetworkTransport(NetworkTransport transport, std::function<void(uint64_t)> cancel);
};

// The body of a data: URL ("data:[<mime>][;base64],<data>"); false when malformed.
bool decodeDataURL(const std::string& url, std::string* mimeType, std::string* body);

}  // namespace tvx
