#include "platform/network/URLCookies.h"

#include "platform/foundation/HTTPCookieStorage.h"

namespace tvx {

std::optional<std::string> URLCookies::requestHeader(const std::string& url) {
  auto parsed = URL::parse(url);
  if (!parsed) return std::nullopt;
  std::string value = HTTPCookie::requestHeaderValue(HTTPCookieStorage::shared()->cookiesForURL(*parsed));
  if (value.empty()) return std::nullopt;
  return value;
}

void URLCookies::storeResponseCookies(const std::string& url, const std::vector<std::string>& setCookieLines) {
  auto parsed = URL::parse(url);
  if (!parsed) return;
  HTTPCookieStorage::shared()->setCookies(HTTPCookie::cookiesWithSetCookieHeaders(setCookieLines, *parsed));
}

}  // namespace tvx
