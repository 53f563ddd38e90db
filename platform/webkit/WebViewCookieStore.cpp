/*
 * Connects the pages' cookie reads and writes to the jar's storage; a URL that does not parse
 * gives an empty header or stores nothing.
 */
#include "platform/webkit/WebViewCookieStore.h"

#include "platform/foundation/URL.h"

namespace tvx {

std::shared_ptr<WebViewCookieStore> WebViewCookieStore::shared() {
  // Held through a heap pointer that is not deleted, so the store outlives static destruction and
  // content threads may still use it at exit.
  static auto* store = new std::shared_ptr<WebViewCookieStore>(std::make_shared<WebViewCookieStore>());
  return *store;
}

std::string WebViewCookieStore::cookieHeaderForURL(const std::string& url, bool forDocument) const {
  auto parsed = URL::parse(url);
  if (!parsed) return {};
  auto cookies = storage().cookiesForURL(*parsed);
  if (forDocument) std::erase_if(cookies, [](const HTTPCookie& c) { return c.httpOnly; });
  return HTTPCookie::requestHeaderValue(cookies);
}

void WebViewCookieStore::setCookiesFromLines(const std::vector<std::string>& lines, const std::string& url,
                                             bool fromDocument) {
  auto parsed = URL::parse(url);
  if (!parsed) return;
  for (auto& cookie : HTTPCookie::cookiesWithSetCookieHeaders(lines, *parsed)) {
    if (fromDocument && cookie.httpOnly) continue;
    storage().setCookie(cookie);
  }
}

}  // namespace tvx
