// HTTP cookies and the process's shared cookie store (in memory). Cookies are values; the store
// may be used from any thread.
//
// A cookie whose domain starts with "." is a domain cookie: it matches that domain and every
// host below it. Any other domain is a host-only cookie that matches that host alone. Matching
// is at label boundaries and ignores case; an IP address is only ever matched exactly.
//
// The store holds what a Cookie header may carry (RFC 6265): setCookie, the one way in for
// responses, pages and callers alike, refuses a name, value, domain or path with a control
// character or ";" (a name also with "=" or white space), a cookie over kMaximumCookieBytes
// (name and value), a domain cookie of a public suffix (Debian's libpsl, e.g. ".com") or of an IP
// address. It keeps at most kMaximumCookiesPerDomain cookies of one registrable domain and
// kMaximumCookies in all; the least recently set go first.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace tvx {

// Whether the host is the domain or lies below it (at a label boundary; both in lower case).
bool hostIsWithinDomain(std::string_view host, std::string_view domain);

struct HTTPCookie {
  std::string name{};
  std::string value{};
  std::string domain{};  // lower case; ".example.com" for a domain cookie
  std::string path = "/";
  std::optional<Date> expiresDate{};  // none: a session cookie
  bool secure = false;
  bool httpOnly = false;
  std::optional<std::string> sameSitePolicy{};

  bool isSessionOnly() const { return !expiresDate.has_value(); }
  bool isExpired(Date now) const { return expiresDate && *expiresDate <= now; }
  // Whether the cookie belongs to the host (RFC 6265 domain matching).
  bool matchesHost(std::string_view host) const;
  // Whether the cookie would be sent with a request for the URL (host, path, secure scheme).
  bool matchesURL(const URL& url) const;
  // Two cookies are the same cookie when name, domain and path agree.
  bool isSameCookie(const HTTPCookie& other) const {
    return name == other.name && domain == other.domain && path == other.path;
  }
  bool operator==(const HTTPCookie&) const = default;

  // The cookies that Set-Cookie header values received from `url` set; malformed values, those
  // whose Domain the URL's host does not belong to or is a public suffix other than the host
  // itself, Secure cookies from a URL that is not https, and those the store would refuse are
  // left out.
  static std::vector<HTTPCookie> cookiesWithSetCookieHeaders(const std::vector<std::string>& setCookieValues,
                                                             const URL& url);
  // Likewise from a response's header fields (a "Set-Cookie" field may hold several values
  // joined with ", ", as the platform folds repeated fields).
  static std::vector<HTTPCookie> cookiesWithResponseHeaderFields(const Dictionary& headerFields, const URL& url);
  // The value of a "Cookie" request header for the cookies ("a=1; b=2"); empty for none.
  static std::string requestHeaderValue(const std::vector<HTTPCookie>& cookies);
};

// Whether the host (no brackets) is an IPv4 or IPv6 address.
bool hostIsIPAddress(std::string_view host);
// Whether the domain (lower case, without a leading ".") is a public suffix such as "com" or
// "co.uk" (an unknown top-level name counts as one).
bool domainIsPublicSuffix(std::string_view domain);

class HTTPCookieStorage : public Object {
 public:
  static constexpr size_t kMaximumCookieBytes = 4096;
  static constexpr size_t kMaximumCookiesPerDomain = 50;
  static constexpr size_t kMaximumCookies = 3000;

  // Whether setCookie would take the cookie (its expiry aside).
  static bool isAcceptable(const HTTPCookie& cookie);

  static std::shared_ptr<HTTPCookieStorage> shared();
  HTTPCookieStorage() = default;

  // Every cookie that has not expired.
  std::vector<HTTPCookie> cookies() const;
  // The unexpired cookies to send with a request for the URL, longer paths first.
  std::vector<HTTPCookie> cookiesForURL(const URL& url) const;
  // Stores the cookie, replacing the same cookie; an expired cookie deletes it instead. A cookie
  // that is not acceptable changes nothing. Evicts past the bounds.
  void setCookie(const HTTPCookie& cookie);
  void setCookies(const std::vector<HTTPCookie>& cookies);
  // Stores the cookies that a response from the URL sets.
  void setCookiesFromResponseHeaderFields(const Dictionary& headerFields, const URL& url);
  // Deletes the stored cookie that is the same cookie (name, domain, path).
  void deleteCookie(const HTTPCookie& cookie);
  void removeAllCookies();

 private:
  struct Stored {
    HTTPCookie cookie;
    std::string group;  // the registrable domain that the per-domain bound counts in
  };
  // REQUIRES: mutex_. Drops expired cookies, then the least recently set past the bounds.
  void evictLocked(const std::string& group);

  mutable std::mutex mutex_;
  std::vector<Stored> cookies_;  // least recently set first
};

}  // namespace tvx
