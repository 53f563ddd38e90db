// The URL layer's use of the shared HTTP cookie store: the Cookie header for a request and the
// storing of a response's Set-Cookie fields. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"

namespace tvx {

struct URLCookies {
  // The Cookie header value for a request to `url`, or nullopt when no cookie applies.
  static std::optional<std::string> requestHeader(const URL& url);
  // Stores each Set-Cookie field of a response from `url`.
  static void storeResponseCookies(const std::string& url, const std::vector<std::string>& setCookieLines);
};

}  // namespace tvx
