#include "foundation/TVXURLUtilities.h"

#include <algorithm>
#include <mutex>

#include "foundation/TVXReporting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXStrings.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UTF8.h"
#include "platform/webkit/WebCookieStore.h"
#include "foundation/TVXSettingsSeam.h"

namespace {

using tvx::URL;

// Escaped as a URL parameter; the letters and digits of other scripts that this leaves as they
// are get percent-encoded too, as a URL holds ASCII only.
std::string escapeAsURLParameter(std::string_view text) {
  static const tvx::CharacterSet kEscapedASCII = tvx::CharacterSet::unreserved().adding("%");
  return tvx::percentEncode(TVXStringByEscapingAsURLParameter(text), kEscapedASCII);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::string withoutFragment(const URL& url) {
  const std::string& text = url.absoluteString();
  return text.substr(0, text.find('#'));
}

bool hasHost(const URL& url) {
  auto host = url.host();
  return host && !host->empty();
}

// The web views' rule: the cookie's domain is the host or a domain above it, at a label
// boundary; a leading "." marks a domain that only covers hosts below it.
bool webCookieDomainMatchesHost(std::string_view cookieDomain, const std::string& host) {
  std::string domain = tvx::lowercased(cookieDomain);
  if (domain.starts_with('.')) {
    std::string_view parent = std::string_view(domain).substr(1);
    return host != parent && tvx::hostIsWithinDomain(host, parent);
  }
  return tvx::hostIsWithinDomain(host, domain);
}

// The parsing switch, read at the first use in the process (tests start without it).
struct QueryParsingSwitch {
  std::mutex mutex;
  std::optional<bool> enabled;
};
QueryParsingSwitch& queryParsingSwitch() {
  static auto* state = new QueryParsingSwitch;
  return *state;
}
const bool kQueryParsingResetRegistered = tvx::registerResetHook("url_utilities.components_query_parsing", [] {
  std::lock_guard lock(queryParsingSwitch().mutex);
  queryParsingSwitch().enabled.reset();
});

bool componentsQueryParsing() {
  auto& state = queryParsingSwitch();
  std::lock_guard lock(state.mutex);
  if (!state.enabled) {
    state.enabled = tvx::setting(tvx::settings::EnableNSURLComponentsQueryParsing);
  }
  return *state.enabled;
}

}  // namespace

std::optional<URL> TVXURLFromString(std::optional<std::string_view> string) {
  if (!string) return std::nullopt;
  std::optional<URL> url = URL::parse(*string);
  if (!url) TVXPostErrorEvent(nullptr, "Failed to create NSURL from URL string: %@", *string);
  return url;
}

std::vector<URL> TVXURLsFromStrings(const std::vector<std::string>& strings) {
  std::vector<URL> urls;
  for (const std::string& s : strings) {
    if (auto url = TVXURLFromString(s)) urls.push_back(std::move(*url));
  }
  return urls;
}

std::vector<URL> TVXURLsFromStrings(const tvx::Value& strings) {
  std::vector<URL> urls;
  for (const tvx::Value& s : strings.arrayValue()) {
    if (!s.isString()) {
      TVXPostErrorEvent(nullptr, "Failed to create NSURL from URL string: %@", s);
      continue;
    }
    if (auto url = TVXURLFromString(s.stringValue())) urls.push_back(std::move(*url));
  }
  return urls;
}

bool TVXURLMatchesAnyURLPatterns(const std::optional<URL>& url, const std::vector<std::string>& patterns) {
  if (!url) return false;
  for (const std::string& pattern : patterns) {
    tvx::ErrorRef error;
    auto regex = tvx::RegularExpression::create(pattern, tvx::RegularExpression::kCaseInsensitive, &error);
    if (!regex) {
      // The message's one placeholder carries the compile error's description.
      TVXPostErrorEvent(nullptr, "Failed to create regex from pattern %@, error: ",
                        error ? error->localizedDescription() : std::string());
      continue;
    }
    bool timedOut = false;
    if (regex->firstMatch(url->absoluteString(), std::nullopt, &timedOut)) return true;
    if (timedOut) TVXPostErrorEvent(nullptr, "Regex match timed out. Pattern: %@", pattern);
  }
  return false;
}

bool TVXURLMatchesAnyURLPatterns(const std::optional<URL>& url, const tvx::Value& patterns) {
  std::vector<std::string> strings;
  for (const tvx::Value& p : patterns.arrayValue()) {
    if (p.isString()) strings.push_back(p.stringValue());
  }
  return TVXURLMatchesAnyURLPatterns(url, strings);
}

std::optional<URL> TVXURLByAddingQueryParameters(const std::optional<URL>& url, const tvx::Dictionary& parameters) {
  if (!url || parameters.empty()) return url;
  // Parameters go into the query: the fragment is set aside and appended again at the end.
  std::string text = url->absoluteString();
  std::string fragment;
  if (size_t hash = text.find('#'); hash != std::string::npos) {
    fragment = text.substr(hash);
    text.erase(hash);
  }
  std::string_view separator = url->query() && !url->query()->empty() ? "&" : "?";
  // An empty query already ends in its "?".
  if (url->query() && url->query()->empty() && text.ends_with('?')) separator = "";
  // The landing-page parameter stays last: cut it off and append it again at the end.
  std::string landingTail;
  // Only a parameter of the query counts: the first one, or one after "&" ("&adurl=" in the path
  // and "?adurl=" inside a value are text).
  size_t queryStart = text.find('?');
  size_t adurl = queryStart == std::string::npos                  ? std::string::npos
                 : text.compare(queryStart, 7, "?adurl=") == 0 ? queryStart
                                                                 : text.find("&adurl=", queryStart);
  if (adurl != std::string::npos) {
    landingTail = text.substr(adurl + 1);
    text.erase(adurl + 1);
    separator = "";
  }
  for (const auto& [key, value] : parameters) {
    text += separator;
    text += escapeAsURLParameter(key);
    std::string escaped = escapeAsURLParameter(tvx::describeValue(value));
    if (!escaped.empty()) {
      text += '=';
      text += escaped;
    }
    separator = "&";
  }
  if (!landingTail.empty()) {
    text += '&';
    text += landingTail;
  }
  text += fragment;
  return TVXURLFromString(text);
}

std::optional<std::vector<std::string>> TVXURLParameterValuesForKey(const std::optional<URL>& url, std::string_view key) {
  if (!url) return std::nullopt;
  auto query = url->query();
  if (!query) return std::nullopt;
  tvx::Value values = tvx::Value::array();
  for (std::string_view piece : split(*query, "&")) {
    std::vector<std::string_view> parts = split(piece, "=");
    if (parts.size() != 2 || parts[0] != key) continue;
    auto decoded = tvx::percentDecode(parts[1]);
    TVXMutableArrayAddObject(values, decoded ? tvx::Value(*decoded) : tvx::Value());
  }
  if (values.arrayValue().empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const tvx::Value& v : values.arrayValue()) out.push_back(v.stringValue());
  return out;
}

std::optional<std::string> TVXURLParameterValueForKey(const std::optional<URL>& url, std::string_view key) {
  auto values = TVXURLParameterValuesForKey(url, key);
  if (!values) return std::nullopt;
  return values->front();
}

namespace {

// Visits the parameters that TVXDictionaryFromURLQueryParameters reads, in order:
// `visit(key, decodeValue)` with the key decoded as written and a call that decodes the value
// (nullopt: the pair is not read). Values are decoded only when asked for.
template <class F>
void visitQueryParameters(const URL& url, F&& visit) {
  if (componentsQueryParsing()) {
    // The query items decoded straight from the URL's text; pieces without a value are not
    // read at all.
    auto query = url.percentEncodedQuery();
    if (!query) return;
    tvx::forEachPercentEncodedQueryItem(*query, [&](std::string_view name, std::optional<std::string_view> value) {
      if (!value) return;
      visit(tvx::percentDecodedOrAsWritten(name), [text = *value] { return std::optional<std::string>(tvx::percentDecodedOrAsWritten(text)); });
    });
    return;
  }
  // Read in place, in the URL's text: an action URL can carry a whole ad answer. The query is
  // what follows the text's first "?" or "#" when that is a "?", up to the "#" after it.
  std::string_view query;
  std::string_view text = url.absoluteString();
  if (size_t mark = text.find_first_of("?#"); mark != std::string_view::npos && text[mark] == '?') {
    query = text.substr(mark + 1, text.find('#', mark) == std::string_view::npos ? std::string_view::npos
                                                                                 : text.find('#', mark) - mark - 1);
  } else {
    // The resource specifier: everything after "scheme:".
    text.remove_prefix(url.scheme().empty() ? 0 : url.scheme().size() + 1);
    mark = text.find('?');
    if (mark != std::string_view::npos) query = text.substr(mark + 1);
  }
  for (std::string_view piece : split(query, "&;")) {
    std::vector<std::string_view> parts = split(piece, "=");
    if (parts.size() != 2) continue;
    auto key = tvx::percentDecode(parts[0]);
    if (!key) continue;
    visit(std::move(*key), [text = parts[1]] { return tvx::percentDecode(text); });
  }
}

}  // namespace

tvx::Dictionary TVXDictionaryFromURLQueryParameters(const std::optional<URL>& url, bool lowercaseKeys) {
  tvx::Dictionary out;
  if (!url) return out;
  visitQueryParameters(*url, [&](std::string key, const auto& decodeValue) {
    auto value = decodeValue();
    if (!value) return;
    out.insert_or_assign(lowercaseKeys ? tvx::lowercased(key) : std::move(key), tvx::Value(std::move(*value)));
  });
  return out;
}

std::optional<std::string> TVXURLQueryParameterForKey(const URL& url, std::string_view key) {
  std::optional<std::string> found;
  visitQueryParameters(url, [&](const std::string& name, const auto& decodeValue) {
    if (name != key) return;
    if (auto value = decodeValue()) found = std::move(value);
  });
  return found;
}

std::optional<std::string> TVXAbsoluteURLStringWithoutFragmentComponent(const std::optional<URL>& url) {
  if (!url) return std::nullopt;
  return withoutFragment(*url);
}

bool TVXIsURLSchemeEqualToString(const std::optional<URL>& url, std::string_view scheme) {
  if (!url || url->scheme().empty()) return false;
  return tvx::lowercased(url->scheme()) == tvx::lowercased(scheme);
}

bool TVXURLsAreEqualIgnoringFragment(const std::optional<URL>& a, const std::optional<URL>& b) {
  if (!a || !b) return !a && !b;
  return withoutFragment(*a) == withoutFragment(*b);
}

std::optional<URL> TVXCanonicalURL(const std::optional<URL>& url) {
  if (!url || !hasHost(*url)) return url;
  tvx::URLComponents components(*url);
  components.setPercentEncodedFragment(std::nullopt);
  if (!components.port()) components.setPort(80);
  std::string text = components.string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  std::optional<URL> canonical = URL::parse(text);
  if (!canonical) {
    TVXPostErrorEvent(nullptr, "Invalid canonical URL from string: %@", text);
    return url;
  }
  return canonical;
}

void TVXClearCookiesForURL(const std::optional<URL>& url) {
  if (!url) return;
  auto storage = tvx::HTTPCookieStorage::shared();
  for (const tvx::HTTPCookie& cookie : storage->cookiesForURL(*url)) storage->deleteCookie(cookie);
  if (!tvx::setting(tvx::settings::RemoveWebviewCookiesOnDelete)) return;
  std::string host = tvx::lowercased(url->host().value_or(""));
  TVXDispatchAsyncSafeMainQueue([host] {
    auto store = tvx::WebCookieStore::defaultStore();
    store->getAllCookies([store, host](std::vector<tvx::HTTPCookie> cookies) {
      for (const tvx::HTTPCookie& cookie : cookies) {
        if (webCookieDomainMatchesHost(cookie.domain, host)) store->deleteCookie(cookie, nullptr);
      }
    });
  });
}
