// Set-Cookie header lines and document.cookie strings through the cookie store, from a fixed
// request URL. What must hold: whatever is stored can go into a Cookie header, stays within
// the store's bounds and matches the URL's rules (domain, Secure only from https), and an
// input the store refuses leaves it as it was.
// The first byte picks the form (bit 0: one document.cookie string, else lines split at "\n")
// and the scheme (bit 1: http, else https); the rest is the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/network/HTTPHeaders.h"

#include "fuzz/FuzzCheck.h"

namespace tvx::fuzz {

inline std::vector<HTTPCookie> sortedCookies(const HTTPCookieStorage& store) {
  auto cookies = store.cookies();
  std::sort(cookies.begin(), cookies.end(), [](const HTTPCookie& a, const HTTPCookie& b) {
    return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
  });
  return cookies;
}

inline void checkStored(const HTTPCookieStorage& store, const URL& url) {
  auto cookies = store.cookies();
  TVX_FUZZ_CHECK(cookies.size() <= HTTPCookieStorage::kMaximumCookies);
  for (const HTTPCookie& cookie : cookies) {
    TVX_FUZZ_CHECK(HTTPCookieStorage::isAcceptable(cookie));
    TVX_FUZZ_CHECK(cookie.name.size() + cookie.value.size() <= HTTPCookieStorage::kMaximumCookieBytes);
  }
  std::string header = HTTPCookie::requestHeaderValue(store.cookiesForURL(url));
  TVX_FUZZ_CHECK(header.empty() || HTTPHeaders::isValidField("Cookie", header));
}

inline int checkCookieInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool document = data[0] & 1;
  const bool plain = data[0] & 2;
  static const URL https = *URL::parse("https://ads.tavrix.example/mads/page?x=1");
  static const URL http = *URL::parse("http://ads.tavrix.example/mads/page?x=1");
  const URL& url = plain ? http : https;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> lines;
  if (document) {
    lines.push_back(text);
  } else {
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
  }

  HTTPCookieStorage store;
  store.setCookie({.name = "kept", .value = "1", .domain = "ads.tavrix.example"});
  store.setCookie({.name = "site", .value = "2", .domain = ".tavrix.example", .path = "/mads"});
  for (const std::string& line : lines) {
    auto before = sortedCookies(store);
    auto parsed = HTTPCookie::cookiesWithSetCookieHeaders({line}, url);
    TVX_FUZZ_CHECK(parsed.size() <= 1);
    if (document) std::erase_if(parsed, [](const HTTPCookie& c) { return c.httpOnly; });
    if (parsed.empty()) {
      store.setCookies(parsed);
      TVX_FUZZ_CHECK(sortedCookies(store) == before);
      continue;
    }
    const HTTPCookie& cookie = parsed[0];
    TVX_FUZZ_CHECK(HTTPCookieStorage::isAcceptable(cookie));
    TVX_FUZZ_CHECK(cookie.matchesHost("ads.tavrix.example"));
    TVX_FUZZ_CHECK(!cookie.secure || !plain);
    store.setCookies(parsed);
    checkStored(store, url);
  }

  // The same text as a cookie that a caller hands the store: refused means unchanged.
  size_t cut = text.find('=');
  HTTPCookie raw{.name = text.substr(0, cut), .value = cut == std::string::npos ? "" : text.substr(cut + 1),
                 .domain = document ? ".tavrix.example" : "ads.tavrix.example"};
  auto before = sortedCookies(store);
  store.setCookie(raw);
  if (!HTTPCookieStorage::isAcceptable(raw)) TVX_FUZZ_CHECK(sortedCookies(store) == before);
  checkStored(store, url);
  return 0;
}

}  // namespace tvx::fuzz

#ifndef TVX_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return tvx::fuzz::checkCookieInput(data, size); }
#endif
