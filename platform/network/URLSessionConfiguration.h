// The settings a URL session is made from. A plain value type; not synchronised (share copies
// across threads).
#pragma once

#include "platform/network/HTTPHeaders.h"
#include "platform/network/URLRequest.h"

namespace tvx {

struct URLSessionConfiguration {
  static URLSessionConfiguration defaultSessionConfiguration() { return {}; }

  // Longest silence (no bytes in either direction) of one request, unless the request sets one.
  double timeoutIntervalForRequest = 60;
  // Longest life of a task, redirects included.
  double timeoutIntervalForResource = 604800;
  // Added to every request that does not set the field itself.
  HTTPHeaders httpAdditionalHeaders;
  URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
  // Apply the shared cookie store to requests and store the cookies of responses.
  bool httpShouldSetCookies = true;
};

}  // namespace tvx
