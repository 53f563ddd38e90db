/*
 * Turns Set-Cookie headers into cookies, decides which hosts and URLs they belong to, and keeps
 * them in memory. A header is split into attributes, its domain is checked against the host and
 * the public suffix list, and what passes isAcceptable() can be stored. A leading dot in a
 * cookie's domain marks it as valid for subdomains; without the dot it is for that one host. The
 * store keeps cookies in the order they were set, oldest first, behind one mutex, and its readers
 * get copies. Domain comparisons are case-sensitive, so hosts and Domain attributes are
 * lower-cased before they are compared.
 */
#include "platform/foundation/HTTPCookieStorage.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/UTF8.h"

namespace tvx {

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// RFC 6265 default path: the request path up to its last "/", or "/".
std::string defaultPath(const URL& url) {
  std::string path = url.percentEncodedPath();
  if (path.empty() || path[0] != '/') return "/";
  size_t slash = path.rfind('/');
  // "/a/b/c" gives "/a/b" and "/a/" gives "/a"; for "/a" the last slash is the first character, so
  // the result is "/" and not an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath.empty()) requestPath = "/";
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // The prefix has to end at a segment border: "/foo" covers "/foo/bar" but not "/foobar". The
  // index is in range, because equal strings have returned above and the request path is therefore
  // longer.
  return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

bool hasControlCharacter(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
  // without the cast, so non-ASCII text would be refused.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The registrable domain that holds `domain` ("a.b.example.com" -> "example.com"), or the domain
// itself when there is none.
std::string registrableDomain(std::string_view domain) {
  std::string name(domain);
  // An address has no registrable part, so it stands as its own group and its numbers are not read
  // as domain labels.
  if (hostIsIPAddress(name)) return name;
  const char* registrable = psl_registrable_domain(psl_builtin(), name.c_str());
  // libpsl gives null when the name is itself a public suffix. Otherwise its result points into
  // `name`, so it is copied before `name` goes away.
  return registrable ? std::string(registrable) : name;
}

// RFC 6265 5.3 steps 4-6: the cookie's domain for the Domain attribute `attribute` (lower case,
// no leading dots) sent by `host`; nullopt when the cookie must be ignored.
std::optional<std::string> cookieDomain(const std::optional<std::string>& attribute, const std::string& host) {
  if (!attribute) return host;  // host-only
  bool addressOrSuffix = hostIsIPAddress(host) || domainIsPublicSuffix(*attribute);
  if (*attribute == host) return addressOrSuffix ? host : "." + host;
  if (addressOrSuffix || !hostIsWithinDomain(host, *attribute)) return std::nullopt;
  return "." + *attribute;
}

std::optional<HTTPCookie> parseSetCookie(std::string_view header, const URL& url, const std::string& host) {
  size_t semicolon = header.find(';');
  std::string_view pair = header.substr(0, semicolon);
  // Splits at the first "=", so the value may contain more of them: "a=b=c" is the name "a" with
  // the value "b=c".
  size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  HTTPCookie cookie;
  cookie.path = defaultPath(url);
  cookie.name = std::string(trim(pair.substr(0, equals)));
  cookie.value = std::string(trim(pair.substr(equals + 1)));
  if (cookie.name.empty()) return std::nullopt;

  std::optional<std::string> domainAttribute;
  std::optional<double> maxAge;
  std::optional<Date> expires;
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
  // Attributes may come in any order and unknown ones are skipped. When one is repeated, the last
  // usable value wins, so checks that combine attributes wait until the loop is done.
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view attribute = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    size_t eq = attribute.find('=');
    std::string_view name = trim(attribute.substr(0, eq));
    std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(attribute.substr(eq + 1));
    if (equalsIgnoringASCIICase(name, "Expires")) {
      std::string text(value);
      time_t t = curl_getdate(text.c_str(), nullptr);
      // curl_getdate gives -1 for text it can't read, and such an Expires is ignored as if it were
      // not sent.
      if (t != -1) expires = Date::fromTimeIntervalSince1970(static_cast<double>(t));
    } else if (equalsIgnoringASCIICase(name, "Max-Age")) {
      std::string text(value);
      char* endPtr = nullptr;
      long long seconds = std::strtoll(text.c_str(), &endPtr, 10);
      // The whole text must be a number: "60" is taken, while "60x" and an empty value are
      // ignored. Zero and negative numbers are kept and put the expiry at the present or in the
      // past.
      if (!text.empty() && endPtr && *endPtr == '\0') maxAge = static_cast<double>(seconds);
    } else if (equalsIgnoringASCIICase(name, "Domain")) {
      while (!value.empty() && value.front() == '.') value.remove_prefix(1);
      if (!value.empty()) domainAttribute = lowercased(value);
    } else if (equalsIgnoringASCIICase(name, "Path")) {
      // A path that does not start with "/" falls back to the default, which also undoes an
      // earlier Path attribute.
      cookie.path = !value.empty() && value.front() == '/' ? std::string(value) : defaultPath(url);
    } else if (equalsIgnoringASCIICase(name, "Secure")) {
      cookie.secure = true;
    } else if (equalsIgnoringASCIICase(name, "HttpOnly")) {
      cookie.httpOnly = true;
    } else if (equalsIgnoringASCIICase(name, "SameSite")) {
      cookie.sameSitePolicy = lowercased(value);
    }
  }
  // Max-Age beats Expires whichever came first in the header.
  if (maxAge) {
    cookie.expiresDate = Date::now().addingTimeInterval(*maxAge);
  } else if (expires) {
    cookie.expiresDate = expires;
  }
  auto domain = cookieDomain(domainAttribute, host);
  if (!domain) return std::nullopt;
  cookie.domain = std::move(*domain);
  // A Secure cookie that arrives over anything but https is dropped, not stored without the flag.
  if (cookie.secure && !equalsIgnoringASCIICase(url.scheme(), "https")) return std::nullopt;
  if (!HTTPCookieStorage::isAcceptable(cookie)) return std::nullopt;
  return cookie;
}

// Splits a folded Set-Cookie field at the commas that start a new "name=" pair (commas inside
// an Expires date do not).
std::vector<std::string> splitFoldedSetCookie(std::string_view field) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != ',') continue;
    size_t j = i + 1;
    while (j < field.size() && field[j] == ' ') ++j;
    size_t k = j;
    while (k < field.size() && field[k] != '=' && field[k] != ';' && field[k] != ',' && field[k] != ' ') ++k;
    // In "a=1; Expires=Wed, 09 Jun, b=2" the scan after the first comma stops at the space behind
    // "09", so nothing is split. After the second it stops at the "=" of "b=", so "b=2" starts a
    // new piece.
    if (k > j && k < field.size() && field[k] == '=') {
      out.emplace_back(field.substr(start, i - start));
      start = j;
      // The loop adds one to i, so the scan goes on at the first character of the new piece.
      i = j - 1;
    }
  }
  out.emplace_back(field.substr(start));
  return out;
}

}  // namespace

bool hostIsIPAddress(std::string_view host) {
  // inet_pton needs a terminated string, which a view does not promise. An IPv6 host must come
  // without brackets to be recognised.
  std::string text(host);
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool domainIsPublicSuffix(std::string_view domain) {
  std::string text(domain);
  return psl_is_public_suffix(psl_builtin(), text.c_str()) != 0;
}

bool hostIsWithinDomain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  if (hostIsIPAddress(host) || hostIsIPAddress(domain)) return false;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool HTTPCookie::matchesHost(std::string_view host) const {
  std::string h = lowercased(host);
  // The dot is dropped here because hostIsWithinDomain() expects a bare domain; the domain itself
  // then matches as well as its subdomains.
  if (!domain.empty() && domain[0] == '.') return hostIsWithinDomain(h, std::string_view(domain).substr(1));
  return h == domain;
}

bool HTTPCookie::matchesURL(const URL& url) const {
  auto host = url.host();
  if (!host || host->empty()) return false;
  if (!matchesHost(*host)) return false;
  if (secure && lowercased(url.scheme()) != "https") return false;
  return pathMatches(url.percentEncodedPath(), path);
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithSetCookieHeaders(const std::vector<std::string>& setCookieValues,
                                                                const URL& url) {
  std::vector<HTTPCookie> out;
  auto host = url.host();
  if (!host || host->empty()) return out;
  // Lower-cased once here, as parseSetCookie() compares it with an already lower-cased Domain
  // attribute.
  std::string lowerHost = lowercased(*host);
  for (const std::string& header : setCookieValues) {
    // A header that can't be used is left out without affecting the others, so the result may be
    // shorter than the input.
    if (auto cookie = parseSetCookie(header, url, lowerHost)) out.push_back(std::move(*cookie));
  }
  return out;
}

std::vector<HTTPCookie> HTTPCookie::cookiesWithResponseHeaderFields(const Dictionary& headerFields, const URL& url) {
  std::vector<std::string> values;
  for (const auto& [name, value] : headerFields) {
    if (!equalsIgnoringASCIICase(name, "Set-Cookie")) continue;
    if (value.isString()) {
      // A single string may hold several cookies joined by commas, so it is split. Strings inside
      // an array are taken as one cookie each.
      for (auto& piece : splitFoldedSetCookie(value.stringValue())) values.push_back(std::move(piece));
    } else {
      for (const Value& v : value.arrayValue()) {
        if (v.isString()) values.push_back(v.stringValue());
      }
    }
  }
  return cookiesWithSetCookieHeaders(values, url);
}

// Joins the cookies in the order given, such as "a=1; b=2", without filtering; an empty list gives
// an empty string.
std::string HTTPCookie::requestHeaderValue(const std::vector<HTTPCookie>& cookies) {
  std::string out;
  for (const HTTPCookie& cookie : cookies) {
    if (!out.empty()) out += "; ";
    out += cookie.name + "=" + cookie.value;
  }
  return out;
}

std::shared_ptr<HTTPCookieStorage> HTTPCookieStorage::shared() {
  // Never freed, so the shared store can still be used while the program exits.
  static auto* storage = new std::shared_ptr<HTTPCookieStorage>(std::make_shared<HTTPCookieStorage>());
  return *storage;
}

bool HTTPCookieStorage::isAcceptable(const HTTPCookie& cookie) {
  if (cookie.name.empty() || cookie.domain.empty()) return false;
  if (cookie.name.size() + cookie.value.size() > kMaximumCookieBytes) return false;
  for (std::string_view part : {std::string_view(cookie.name), std::string_view(cookie.value), std::string_view(cookie.domain),
                                std::string_view(cookie.path)}) {
    // Cookies are later joined as plain text, where a ";" would start another pair and a line
    // break would end the header line.
    if (hasControlCharacter(part) || part.find(';') != std::string_view::npos) return false;
  }
  // An "=" in a name would move the border between name and value; in a value it does no harm and
  // is allowed.
  if (cookie.name.find_first_of("= \t") != std::string::npos) return false;
  // The suffix and address checks apply to subdomain cookies alone, so the host-only ones that
  // cookieDomain() makes for such hosts are accepted.
  if (cookie.domain[0] == '.') {
    std::string_view domain = std::string_view(cookie.domain).substr(1);
    if (domain.empty() || hostIsIPAddress(domain) || domainIsPublicSuffix(lowercased(domain))) return false;
  }
  return true;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
  Date now = Date::now();
  std::lock_guard lock(mutex_);
  std::vector<HTTPCookie> out;
  for (const Stored& stored : cookies_) {
    // Expired cookies are left out of the result but stay in cookies_, as this method is const.
    if (!stored.cookie.isExpired(now)) out.push_back(stored.cookie);
  }
  return out;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const URL& url) const {
  std::vector<HTTPCookie> out;
  for (HTTPCookie& cookie : cookies()) {
    // The loop walks over the copy that cookies() returned, so moving from it leaves the store as
    // it was and needs no lock.
    if (cookie.matchesURL(url)) out.push_back(std::move(cookie));
  }
  // Longer paths come first, so "/a/b" is sent before "/a". Being stable, the sort keeps the
  // stored order among paths of equal length.
  std::stable_sort(out.begin(), out.end(),
                   [](const HTTPCookie& a, const HTTPCookie& b) { return a.path.size() > b.path.size(); });
  return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
  if (!isAcceptable(cookie)) return;
  bool expired = cookie.isExpired(Date::now());
  std::string group = registrableDomain(cookie.domain[0] == '.' ? cookie.domain.substr(1) : cookie.domain);
  std::lock_guard lock(mutex_);
  // Removed before the expiry check, so setting an expired cookie deletes the stored one; this is
  // how a server takes a cookie back. A replaced cookie moves to the end and counts as the newest.
  std::erase_if(cookies_, [&](const Stored& s) { return s.cookie.isSameCookie(cookie); });
  if (expired) return;
  cookies_.push_back({cookie, std::move(group)});
  evictLocked(cookies_.back().group);
}

void HTTPCookieStorage::evictLocked(const std::string& group) {
  size_t inGroup = std::count_if(cookies_.begin(), cookies_.end(), [&](const Stored& s) { return s.group == group; });
  if (inGroup <= kMaximumCookiesPerDomain && cookies_.size() <= kMaximumCookies) return;
  Date now = Date::now();
  std::erase_if(cookies_, [&](const Stored& s) { return s.cookie.isExpired(now); });
  inGroup = std::count_if(cookies_.begin(), cookies_.end(), [&](const Stored& s) { return s.group == group; });
  for (auto it = cookies_.begin(); inGroup > kMaximumCookiesPerDomain && it != cookies_.end();) {
    if (it->group == group) {
      it = cookies_.erase(it);
      --inGroup;
    } else {
      ++it;
    }
  }
  // The front holds the cookies set longest ago, so those go first until kMaximumCookies remain.
  if (cookies_.size() > kMaximumCookies) cookies_.erase(cookies_.begin(), cookies_.end() - kMaximumCookies);
}

void HTTPCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies) {
  // The lock is taken anew for each cookie, so another thread may see part of the list stored. If
  // two entries are the same cookie, the later one wins.
  for (const HTTPCookie& cookie : cookies) setCookie(cookie);
}

void HTTPCookieStorage::setCookiesFromResponseHeaderFields(const Dictionary& headerFields, const URL& url) {
  setCookies(HTTPCookie::cookiesWithResponseHeaderFields(headerFields, url));
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  std::lock_guard lock(mutex_);
  std::erase_if(cookies_, [&](const Stored& s) { return s.cookie.isSameCookie(cookie); });
}

void HTTPCookieStorage::removeAllCookies() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

}  // namespace tvx
