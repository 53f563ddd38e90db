// The same-origin rule for a page's fetch and XMLHttpRequest: origins, which requests go
// without a preflight, and whether an answer's access-control headers let the page read it.
// Pure functions; any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/network/HTTPHeaders.h"
#include "platform/webkit/WebContentLoader.h"

namespace tvx::engine::cors {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "scheme://host[:port]" in lower case, the default port left out; "null" for a URL without
// a host (data:, about:, file:, unparsable).
std::string originOf(const std::string& url);
// GET, HEAD or POST with only CORS-safelisted request headers.
bool isSimpleRequest(const std::string& method, const HeaderList& headers);
// The names of the headers a preflight must announce, lower case, comma-separated.
std::string nonSimpleHeaderNames(const HeaderList& headers);
// Access-Control-Allow-Origin names the origin (or is "*" for a request without
// credentials), and with credentials Access-Control-Allow-Credentials is "true".
bool responseAllowed(const HTTPHeaders& headers, const std::string& origin, bool credentials);
// A 2xx preflight answer that allows the origin, the method and every non-simple header.
bool preflightAllowed(const WebResponse& response, const std::string& origin, const std::string& method,
                      const HeaderList& headers, bool credentials);

}  // namespace tvx::engine::cors
