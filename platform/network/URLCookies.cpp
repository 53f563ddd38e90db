/*
 * Turns the shared store's matching cookies into one header value, and a response's cookie lines
 * into stored cookies.
 */
#include "platform/network/URLCookies.h"

#include "platform/foundation/HTTPCookieStorage.h"

namespace tvx {

std::optional<std::string> URLCookies::requestHeader(const URL& url) {
  std::string value = HTTPCookie::requestHeaderValue(HTTPCookieStorage::shared()->cookiesForURL(url));
  if (value.empty()) return std::nullopt;
  return value;
}

void URLCookies::storeResponseCookies(const std::string& url, const std::vector<std::string>& setCookieLines) {
  auto parsed = URL::parse(url);
  // Without a parsed URL the cookies have no origin and are dropped.
  if (!parsed) return;
  HTTPCookieStorage::shared()->setCookies(HTTPCookie::cookiesWithSetCookieHeaders(setCookieLines, *parsed));
}

}  // namespace tvx
