// URL helpers: parsing strings, reading and adding query parameters, pattern matching,
// comparison, the canonical form, and deleting a URL's cookies. Plain functions; any thread
// (web-view cookies are deleted on the main thread). Bad input posts an error event and gives a
// safe value; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// The URL of the string; nullopt for nullopt, and with an error event for text that is no URL.
std::optional<tvx::URL> TVXURLFromString(std::optional<std::string_view> string);
// The URLs of the strings that parse, in order (non-strings and the others are skipped with
// an error event).
std::vector<tvx::URL> TVXURLsFromStrings(const std::vector<std::string>& strings);
std::vector<tvx::URL> TVXURLsFromStrings(const tvx::Value& strings);

// Whether a case-insensitive regular expression of any pattern finds a match in the URL's
// absolute string. Patterns that do not compile post an error event and are skipped; the rest
// are not compiled once one matches. Each search runs under the regular expressions' time
// limit: one that times out counts as no match and posts an error event.
bool TVXURLMatchesAnyURLPatterns(const std::optional<tvx::URL>& url, const std::vector<std::string>& patterns);
bool TVXURLMatchesAnyURLPatterns(const std::optional<tvx::URL>& url, const tvx::Value& patterns);

// The URL with "key=value" appended to its query for each parameter (in key order), after "?"
// or "&" and before any "#" fragment, and an existing "adurl=" parameter moved to stay last. Keys and value descriptions are escaped as URL
// parameters, so neither can add parameters of its own; a parameter whose value escapes to ""
// is appended as the bare key. The URL itself for no parameters; nullopt (with an error event)
// when the result does not parse.
std::optional<tvx::URL> TVXURLByAddingQueryParameters(const std::optional<tvx::URL>& url, const tvx::Dictionary& parameters);

// The percent-decoded values of the query parameter named exactly `key` ("key=value" pieces
// only), or nullopt when there are none.
std::optional<std::vector<std::string>> TVXURLParameterValuesForKey(const std::optional<tvx::URL>& url, std::string_view key);
std::optional<std::string> TVXURLParameterValueForKey(const std::optional<tvx::URL>& url, std::string_view key);

// The query parameters as a dictionary of strings (later names replace earlier ones); names
// lowercased when asked. The parsing method is the setting components_query_parsing, read
// once per process.
tvx::Dictionary TVXDictionaryFromURLQueryParameters(const std::optional<tvx::URL>& url, bool lowercaseKeys);
// The value that dictionary holds for `key` (names as written), read without decoding the
// other values.
std::optional<std::string> TVXURLQueryParameterForKey(const tvx::URL& url, std::string_view key);

std::optional<std::string> TVXAbsoluteURLStringWithoutFragmentComponent(const std::optional<tvx::URL>& url);
// Case-insensitive; false when the URL has no scheme.
bool TVXIsURLSchemeEqualToString(const std::optional<tvx::URL>& url, std::string_view scheme);
// True for two nullopts, false for one; else whether they agree but for their fragments.
bool TVXURLsAreEqualIgnoringFragment(const std::optional<tvx::URL>& a, const std::optional<tvx::URL>& b);

// The URL without fragment, with port 80 when it names none, and without trailing slashes. A
// URL without host comes back as it is; a result that does not parse posts an error event and
// gives the URL as it is.
std::optional<tvx::URL> TVXCanonicalURL(const std::optional<tvx::URL>& url);

// Deletes the cookies that the shared HTTP cookie store holds for the URL and, when the setting
// delete_webview_cookies is on, the web views' cookies whose domain is the URL's host or a
// domain above it (matched at label boundaries: a cookie of "a.com" is not deleted for
// "banana.com"; one of ".a.com" is deleted for "x.a.com" but not for "a.com").
void TVXClearCookiesForURL(const std::optional<tvx::URL>& url);
