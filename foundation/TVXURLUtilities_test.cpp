/*
 * Checks the URL helpers against literal URLs, from parsing and pattern matching through query
 * editing and reading to canonical forms and cookie deletion. Where bad input should be reported,
 * an EventRecorder is created before the calls and settled before its messages are read. Query
 * dictionaries can be read in two ways, and the choice is cached at its first use, so a test that
 * changes the setting must do so before any query is read. The cookie tests install an in-memory
 * web store as the default and drain the main queue, where the deletion runs, before looking at
 * what is left.
 */
#include "foundation/TVXURLUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/WebCookieStore.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::URL;
using tvx::Value;
using tvx::testing::EventRecorder;

class TVXURLUtilitiesTest : public tvx::testing::PlatformTest {};

// Uses URL::parse and not TVXURLFromString, whose error event for bad text would disturb the
// recorded messages.
std::optional<URL> url(const char* text) { return URL::parse(text); }

// An absent URL becomes "(nil)", so a failed comparison prints it instead of reading an empty
// optional.
std::string text(const std::optional<URL>& u) { return u ? u->absoluteString() : "(nil)"; }

// A look-up of one name answers what the dictionary holds for it, or nothing.
void expectLookupsMatchDictionary(const char* text, std::initializer_list<const char*> names) {
  auto parsed = URL::parse(text);
  // Leaves only this helper on failure; the calling test goes on.
  ASSERT_TRUE(parsed) << text;
  const URL& u = *parsed;
  // Names stay as written here, because the single look-up compares them case-sensitively.
  tvx::Dictionary dictionary = TVXDictionaryFromURLQueryParameters(u, false);
  for (const char* name : names) {
    auto it = dictionary.find(name);
    EXPECT_EQ(TVXURLQueryParameterForKey(u, name),
              it == dictionary.end() ? std::nullopt : std::optional<std::string>(it->second.stringValue()))
        << u.absoluteString() << " " << name;
  }
}

TEST_F(TVXURLUtilitiesTest, ParsesStringsAndReportsFailures) {
  EventRecorder recorder;
  EXPECT_EQ(TVXURLFromString(std::nullopt), std::nullopt);
  EXPECT_EQ(text(TVXURLFromString("https://a.example/x")), "https://a.example/x");
  EXPECT_EQ(TVXURLFromString("not a url"), std::nullopt);
  // The number and the text with a space are skipped with an event each, leaving two URLs in their
  // original order.
  auto urls = TVXURLsFromStrings(Value::array({"http://a.example/", 5, "bad url", "vmsg://ad/click"}));
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[1].absoluteString(), "vmsg://ad/click");
  EXPECT_EQ(TVXURLsFromStrings(std::vector<std::string>{"x y", "http://b.example/"}).size(), 1u);
  recorder.settle();
  auto messages = recorder.errorMessages();
  std::sort(messages.begin(), messages.end());  // events arrive from a concurrent queue
  // Four events for four bad inputs; the nullopt at the start is not an error and posts none.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Failed to create NSURL from URL string: 5",
                                      "Failed to create NSURL from URL string: bad url",
                                      "Failed to create NSURL from URL string: not a url",
                                      "Failed to create NSURL from URL string: x y"}));
}

TEST_F(TVXURLUtilitiesTest, MatchesPatternsCaseInsensitively) {
  EventRecorder recorder;
  auto store = url("https://apps.example/app/id123?mt=8");
  EXPECT_TRUE(TVXURLMatchesAnyURLPatterns(store, std::vector<std::string>{"^https?://APPS\\.example/"}));
  EXPECT_TRUE(TVXURLMatchesAnyURLPatterns(store, Value::array({"nomatch", "id\\d+"})));
  EXPECT_FALSE(TVXURLMatchesAnyURLPatterns(store, std::vector<std::string>{"play\\.example"}));
  EXPECT_FALSE(TVXURLMatchesAnyURLPatterns(std::nullopt, std::vector<std::string>{".*"}));
  // "(" does not compile and is skipped with an event, yet "mt=8" after it still gets its turn.
  EXPECT_TRUE(TVXURLMatchesAnyURLPatterns(store, std::vector<std::string>{"(", "mt=8"}));
  recorder.settle();
  ASSERT_EQ(recorder.errorMessages().size(), 1u);
  EXPECT_TRUE(recorder.errorMessages()[0].starts_with("Failed to create regex from pattern "));
  EXPECT_TRUE(recorder.errorMessages()[0].ends_with(", error: "));
}

TEST_F(TVXURLUtilitiesTest, APatternThatTimesOutIsNoMatch) {
  EventRecorder recorder;
  // The "!" keeps "$" from matching after the run of letters, so the nested "+" makes a
  // backtracking search try the ways to divide 40 letters into groups, 2^39 of them.
  auto runaway = url(("https://a.example/" + std::string(40, 'a') + "!").c_str());
  EXPECT_FALSE(TVXURLMatchesAnyURLPatterns(runaway, std::vector<std::string>{"(a+)+$"}));
  // The next pattern is still tried.
  EXPECT_TRUE(TVXURLMatchesAnyURLPatterns(runaway, std::vector<std::string>{"(a+)+$", "A\\.EXAMPLE"}));
  recorder.settle();
  // Two equal messages, one from each call above.
  EXPECT_EQ(recorder.errorMessages(), (std::vector<std::string>(2, "Regex match timed out. Pattern: (a+)+$")));
}

TEST_F(TVXURLUtilitiesTest, AddsQueryParametersBeforeTheLandingPage) {
  struct Case {
    const char* url;
    tvx::Dictionary parameters;
    const char* expected;
  };
  // Parameters are written in key order, so "empty" precedes "v", and a value that escapes to ""
  // leaves the bare key. With "?x=2&adurl=..." the text is cut after the "&", "a=1" is added
  // there, and "&adurl=..." goes back on the end. "adurl=" in the path, in a fragment or inside
  // another value is plain text and is not moved.
  const Case cases[] = {
      {"http://a.example/p", {{"a", 1}}, "http://a.example/p?a=1"},
      {"http://a.example/p?x=2", {{"a", 1}}, "http://a.example/p?x=2&a=1"},
      {"http://a.example/p?", {{"a", 1}}, "http://a.example/p?a=1"},  // not "p??a=1"
      {"http://a.example/p?x=2&adurl=https://shop.example/l?q=1", {{"a", 1}},
       "http://a.example/p?x=2&a=1&adurl=https://shop.example/l?q=1"},
      {"http://a.example/p?adurl=https://shop.example/", {{"a", 1}, {"b", true}},
       "http://a.example/p?a=1&b=1&adurl=https://shop.example/"},
      {"http://a.example/p", {{"v", "a b&c=d/é"}, {"empty", ""}},
       "http://a.example/p?empty&v=a%20b%26c%3Dd%2F%C3%A9"},
      // A key cannot bring parameters of its own.
      {"http://a.example/p", {{"k&admin=1", "x"}, {"ms=AbC", ""}}, "http://a.example/p?k%26admin%3D1=x&ms%3DAbC"},
      {"http://a.example/p?q", {}, "http://a.example/p?q"},
      // Parameters go before the fragment, not into it.
      {"http://a.example/p#top", {{"a", 1}}, "http://a.example/p?a=1#top"},
      {"http://a.example/p?x=2#s?y=3&adurl=z", {{"a", 1}}, "http://a.example/p?x=2&a=1#s?y=3&adurl=z"},
      {"http://a.example/p&adurl=z", {{"a", 1}}, "http://a.example/p&adurl=z?a=1"},
      {"http://a.example/p?u=b?adurl=z", {{"a", 1}}, "http://a.example/p?u=b?adurl=z&a=1"},
      {"http://a.example/p?#", {{"a", 1}}, "http://a.example/p?a=1#"},
      {"http://a.example/p?x=2&adurl=https://shop.example/l#deal", {{"a", 1}},
       "http://a.example/p?x=2&a=1&adurl=https://shop.example/l#deal"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(TVXURLByAddingQueryParameters(url(c.url), c.parameters)), c.expected) << c.url;
  EXPECT_EQ(TVXURLByAddingQueryParameters(std::nullopt, {{"a", 1}}), std::nullopt);
}

TEST_F(TVXURLUtilitiesTest, ReadsParameterValues) {
  EventRecorder recorder;
  // Key "a" has two readable values and one, %FF, that is not UTF-8. "b" has no "=" and "d=1=2"
  // splits into three parts, so neither counts as a key with a value.
  auto u = url("http://a.example/?a=1&a=2&b&c=x%20y&a=%FF&d=1=2");
  // The only look-up of "a" in this URL. Another one would meet %FF again and change the event
  // count checked at the end.
  EXPECT_EQ(TVXURLParameterValuesForKey(u, "a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(TVXURLParameterValueForKey(u, "c"), "x y");
  EXPECT_EQ(TVXURLParameterValueForKey(u, "b"), std::nullopt);
  EXPECT_EQ(TVXURLParameterValuesForKey(u, "d"), std::nullopt);
  EXPECT_EQ(TVXURLParameterValuesForKey(u, "A"), std::nullopt);
  EXPECT_EQ(TVXURLParameterValuesForKey(url("http://a.example/"), "a"), std::nullopt);
  EXPECT_EQ(TVXURLParameterValueForKey(std::nullopt, "a"), std::nullopt);
  recorder.settle();
  EXPECT_EQ(recorder.errorMessages().size(), 1u);  // the value that is no UTF-8
}

TEST_F(TVXURLUtilitiesTest, QueryDictionaryThroughComponents) {
  // In this mode ";" does not separate parameters, so the last value is "2;z=3", and "b" is left
  // out because it has no value.
  auto u = url("http://a.example/p?A=1&b&c=x%20y&a=2;z=3#f");
  // Lowercasing makes "A" and "a" one key, and the later value replaces "1".
  EXPECT_EQ(TVXDictionaryFromURLQueryParameters(u, true),
            (tvx::Dictionary{{"a", Value("2;z=3")}, {"c", Value("x y")}}));
  EXPECT_EQ(TVXDictionaryFromURLQueryParameters(u, false),
            (tvx::Dictionary{{"A", Value("1")}, {"a", Value("2;z=3")}, {"c", Value("x y")}}));
  EXPECT_TRUE(TVXDictionaryFromURLQueryParameters(std::nullopt, true).empty());
  expectLookupsMatchDictionary("http://a.example/p?A=1&b&c=x%20y&a=2;z=3#f", {"A", "a", "b", "c", "z", "f"});
  // "id=%32" decodes to "2" and replaces the earlier "1", and the name "x%3Dy" is found as "x=y".
  // Values that are not UTF-8 are still read in this mode.
  expectLookupsMatchDictionary("vmsg://tvx/result?id=1&result=%7B%7D&id=%32&x%3Dy=%FF&bad=%C3", {"id", "result", "x=y", "bad"});
}

TEST_F(TVXURLUtilitiesTest, QueryDictionaryBySplittingWhenComponentsAreOff) {
  // Must come before the first query is read, which caches the switch.
  tvx::setSettingValueForKey(tvx::settings::EnableNSURLComponentsQueryParsing, Value("0"));
  // Here ";" separates too, giving "B=2" its own entry. "c" has no "=", "e=x=y" has one too many
  // and %FF cannot be decoded, so all three are dropped.
  EXPECT_EQ(TVXDictionaryFromURLQueryParameters(url("http://a.example/?a=1;B=2&c&d=%FF&e=x=y&a=3"), true),
            (tvx::Dictionary{{"a", Value("3")}, {"b", Value("2")}}));
  // The final "a=%FF" cannot be decoded and must not displace the "3" before it, in the dictionary
  // or in the look-up.
  expectLookupsMatchDictionary("http://a.example/?a=1;B=2&c&d=%FF&e=x=y&a=3&a=%FF", {"a", "B", "b", "c", "d", "e"});
  // A name that cannot be decoded drops its whole pair, so looking up the raw byte finds nothing.
  expectLookupsMatchDictionary("vmsg:result?id=7&id=%C3&%FF=1", {"id", "\xFF"});
  // The switch was read once: turning it on again changes nothing in this process.
  tvx::setSettingValueForKey(tvx::settings::EnableNSURLComponentsQueryParsing, Value("1"));
  // Reading through components would give one entry, "a" with "1;b=2"; two entries show that
  // splitting is still in force.
  EXPECT_EQ(TVXDictionaryFromURLQueryParameters(url("http://a.example/?a=1;b=2"), false),
            (tvx::Dictionary{{"a", Value("1")}, {"b", Value("2")}}));
}

TEST_F(TVXURLUtilitiesTest, ComparesAndStripsFragments) {
  EXPECT_EQ(TVXAbsoluteURLStringWithoutFragmentComponent(url("http://a.example/p?q#f")), "http://a.example/p?q");
  EXPECT_EQ(TVXAbsoluteURLStringWithoutFragmentComponent(std::nullopt), std::nullopt);
  EXPECT_TRUE(TVXURLsAreEqualIgnoringFragment(url("http://a.example/p#1"), url("http://a.example/p#2")));
  EXPECT_TRUE(TVXURLsAreEqualIgnoringFragment(std::nullopt, std::nullopt));
  EXPECT_FALSE(TVXURLsAreEqualIgnoringFragment(url("http://a.example/p"), std::nullopt));
  EXPECT_FALSE(TVXURLsAreEqualIgnoringFragment(url("http://a.example/p"), url("http://a.example/q")));
  EXPECT_TRUE(TVXIsURLSchemeEqualToString(url("VMSG://ad"), "vmsg"));
  // A URL without a scheme does not match even the empty string.
  EXPECT_FALSE(TVXIsURLSchemeEqualToString(url("relative/path"), ""));
  EXPECT_FALSE(TVXIsURLSchemeEqualToString(std::nullopt, "http"));
}

TEST_F(TVXURLUtilitiesTest, CanonicalURL) {
  // Port 80 is added whatever the scheme, but an explicit 8080 stays. Slashes are trimmed from the
  // end of the whole text once the fragment is gone, so "?q=a//#x" ends as "?q=a". The mailto and
  // file URLs have no host and come back unchanged, trailing slash included.
  const std::pair<const char*, const char*> cases[] = {
      {"http://h.example/p/#f", "http://h.example:80/p"},
      {"https://h.example", "https://h.example:80"},
      {"http://h.example:8080//", "http://h.example:8080"},
      {"http://h.example/p?q=a//#x", "http://h.example:80/p?q=a"},
      {"mailto:someone@h.example", "mailto:someone@h.example"},
      {"file:///tmp/dir/", "file:///tmp/dir/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text(TVXCanonicalURL(url(in))), out) << in;
  EXPECT_EQ(TVXCanonicalURL(std::nullopt), std::nullopt);
}

// Replaces the process-wide default store with a new one and returns it, so that the caller can
// inspect the same store that the deletion works on.
std::shared_ptr<tvx::MemoryWebCookieStore> makeDefaultWebStore(std::vector<const char*> domains) {
  auto store = std::make_shared<tvx::MemoryWebCookieStore>();
  for (const char* domain : domains) store->setCookie({.name = "w", .domain = domain}, nullptr);
  tvx::WebCookieStore::setDefaultStore(store);
  return store;
}

std::vector<std::string> domainsIn(tvx::WebCookieStore& store) {
  std::vector<std::string> domains;
  bool done = false;
  store.getAllCookies([&](std::vector<tvx::HTTPCookie> cookies) {
    for (const auto& c : cookies) domains.push_back(c.domain);
    done = true;
  });
  // The cookies come through a callback that writes to this function's locals, so the main loop is
  // run until it has been called.
  EXPECT_TRUE(tvx::RunLoop::main().runUntil([&] { return done; }));
  // Sorted to make the order predictable; expected lists must be sorted as well, with a leading
  // "." before letters.
  std::sort(domains.begin(), domains.end());
  return domains;
}

TEST_F(TVXURLUtilitiesTest, ClearCookiesDeletesWebCookiesAtLabelBoundaries) {
  struct Case {
    const char* url;
    std::vector<std::string> left;
  };
  // For "X.A.example" the host is lowercased, then matches itself, "a.example" above it and
  // ".a.example"; "na.example" stays because its match would start in the middle of a label. For
  // "a.example" the dotted domain stays, since it covers only hosts below it.
  const Case cases[] = {
      {"http://banana.example/", {".a.example", "a.example", "na.example", "x.a.example"}},
      {"http://a.example/", {".a.example", "na.example", "x.a.example"}},
      {"http://X.A.example/", {"na.example"}},
      {"http://a.example.evil/", {".a.example", "a.example", "na.example", "x.a.example"}},
  };
  for (const Case& c : cases) {
    auto store = makeDefaultWebStore({"a.example", ".a.example", "na.example", "x.a.example"});
    drainMainQueue();
    TVXClearCookiesForURL(url(c.url));
    // The deletion is queued on the main thread and then has to fetch the cookies, so it must
    // finish before the store is read.
    drainMainQueue();
    EXPECT_EQ(domainsIn(*store), c.left) << c.url;
  }
}

TEST_F(TVXURLUtilitiesTest, ClearCookiesDeletesTheHTTPCookiesOfTheURL) {
  auto http = tvx::HTTPCookieStorage::shared();
  // The HTTP store follows its own matching: the ".a.example" cookie goes for "a.example" as well,
  // unlike in the web store. The "/p" cookie stays because it does not apply to the path "/".
  http->setCookies({{.name = "host", .domain = "a.example"},
                    {.name = "parent", .domain = ".a.example"},
                    {.name = "path", .domain = "a.example", .path = "/p"},
                    {.name = "other", .domain = "banana.example"}});
  auto web = makeDefaultWebStore({"a.example"});
  tvx::setSettingValueForKey(tvx::settings::RemoveWebviewCookiesOnDelete, Value("0"));
  TVXClearCookiesForURL(url("http://a.example/"));
  // A missing URL returns at once and deletes nothing.
  TVXClearCookiesForURL(std::nullopt);
  drainMainQueue();
  std::vector<std::string> left;
  for (const auto& c : http->cookies()) left.push_back(c.name);
  EXPECT_EQ(left, (std::vector<std::string>{"path", "other"}));
  EXPECT_EQ(domainsIn(*web), std::vector<std::string>{"a.example"});  // switched off
}

}  // namespace
