/*
 * Tests drive cookies through two stages, the Set-Cookie parser and the store, and check what
 * comes back out as names, order and fields. Most build a local HTTPCookieStorage, so no cookie
 * leaks from one test to the next through the shared store. Those that depend on expiry switch to
 * mock time first, since both parsing Max-Age and reading the store consult the clock. The last
 * test replays the fuzz corpus through the same checks the fuzz target makes, with failures
 * reported as ordinary expectations.
 */
#include "platform/foundation/HTTPCookieStorage.h"

#include <gtest/gtest.h>

// The fuzz target's checks, replayed below over its seeds and regression inputs.
#define TVX_FUZZ_NO_ENTRY
// Has to precede the include below so that the target's checks expand to this. EXPECT_TRUE records
// a failure and carries on, so one bad input does not hide later ones. The do/while makes the
// macro a single statement, usable in an unbraced if.
#define TVX_FUZZ_CHECK(condition) \
  do {                            \
    EXPECT_TRUE(condition) << #condition; \
  } while (0)
#include "fuzz/cookie_fuzz.cpp"

#include "testing/FuzzCorpus.h"
#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class HTTPCookieStorageTest : public testing::PlatformTest {};

// REQUIRES: text that parses, as the result is dereferenced unchecked.
URL url(const char* text) { return *URL::parse(text); }

// Keeps the order of the cookies, so comparing the result also checks sorting and eviction order.
std::vector<std::string> names(const std::vector<HTTPCookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name);
  return out;
}

TEST_F(HTTPCookieStorageTest, ParsesSetCookieValues) {
  useMockTime();
  // Read under mock time, so that this is the same instant the parser adds Max-Age=60 to and now +
  // 60 can be compared exactly.
  const double now = Date::now().timeIntervalSince1970();
  auto cookies = HTTPCookie::cookiesWithSetCookieHeaders(
      {
          "a=1",
          "b = two words ; Domain=.Shop.Example; Path=/cart; Secure; HttpOnly; SameSite=Lax",
          "c=3; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
          "d=4; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=relative",
          "e=5; Domain=other.example",  // not the host's domain: refused
          "f=6; Domain=shop.example",   // a parent of the host: allowed
          "noequals",
          "=7",
      },
      url("https://www.shop.example/items/list?x=1"));
  // Stops the test on a mismatch, because the indexes below rely on these five. Besides "e", the
  // value without "=" and the one with an empty name are dropped, which puts "f" at index 4.
  ASSERT_EQ(names(cookies), (std::vector<std::string>{"a", "b", "c", "d", "f"}));
  EXPECT_EQ(cookies[0].domain, "www.shop.example");
  // The default path is the URL's path up to its last slash, without the query: "/items/list?x=1"
  // gives "/items".
  EXPECT_EQ(cookies[0].path, "/items");
  EXPECT_TRUE(cookies[0].isSessionOnly());
  EXPECT_EQ(cookies[1].value, "two words");
  // "Domain=.Shop.Example" is lowered and keeps one leading dot; "f" below names the same domain
  // without a dot and ends up in the same form.
  EXPECT_EQ(cookies[1].domain, ".shop.example");
  EXPECT_EQ(cookies[1].path, "/cart");
  EXPECT_TRUE(cookies[1].secure);
  EXPECT_TRUE(cookies[1].httpOnly);
  EXPECT_EQ(cookies[1].sameSitePolicy, "lax");
  EXPECT_DOUBLE_EQ(cookies[2].expiresDate->timeIntervalSince1970(), now + 60);  // Max-Age wins
  EXPECT_DOUBLE_EQ(cookies[3].expiresDate->timeIntervalSince1970(), 2139722880);
  // A Path that does not start with "/" is ignored in favour of the default path.
  EXPECT_EQ(cookies[3].path, "/items");
  EXPECT_EQ(cookies[4].domain, ".shop.example");
}

TEST_F(HTTPCookieStorageTest, FoldedHeaderFieldKeepsDatesWhole) {
  // The comma in "Wed, 21 Oct" must not split the value, while the ones before "b=2" and "c=3"
  // must. The lower-case field name checks that the look-up ignores case.
  Dictionary fields{{"set-cookie", Value("a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT, b=2; Path=/, c=3")},
                    {"Content-Type", Value("text/html")}};
  auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url("http://a.example/"));
  EXPECT_EQ(names(cookies), (std::vector<std::string>{"a", "b", "c"}));
  Dictionary listed{{"Set-Cookie", Value::array({"x=1", "y=2"})}};
  EXPECT_EQ(names(HTTPCookie::cookiesWithResponseHeaderFields(listed, url("http://a.example/"))),
            (std::vector<std::string>{"x", "y"}));
}

TEST_F(HTTPCookieStorageTest, CookiesForURLMatchDomainAtLabelsPathAndScheme) {
  HTTPCookieStorage store;
  store.setCookie({.name = "domain", .domain = ".a.example"});
  store.setCookie({.name = "host", .domain = "a.example"});
  store.setCookie({.name = "sub", .domain = "x.a.example", .path = "/p"});
  store.setCookie({.name = "secure", .domain = ".a.example", .secure = true});
  struct Case {
    const char* url;
    std::vector<std::string> names;
  };
  // The expected lists are in order: equal path lengths keep the order of setting.
  // "banana.example" and "aa.example" both end in the text "a.example" but not at a label
  // boundary, and "/pq" starts with "/p" without lying below it. The file URL has no host to
  // match.
  const Case cases[] = {
      {"http://a.example/", {"domain", "host"}},
      {"https://A.Example/", {"domain", "host", "secure"}},
      {"http://x.a.example/p/q", {"sub", "domain"}},  // longer path first
      {"http://x.a.example/p", {"sub", "domain"}},
      {"http://x.a.example/pq", {"domain"}},
      {"http://banana.example/", {}},
      {"http://aa.example/", {}},
      {"http://a.example.evil/", {}},
      {"file:///tmp/x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(store.cookiesForURL(url(c.url))), c.names) << c.url;
}

// What a response (or a page through document.cookie, which parses the same way) may set.
TEST_F(HTTPCookieStorageTest, SetCookieFollowsTheCookieRules) {
  const std::string big(HTTPCookieStorage::kMaximumCookieBytes, 'v');
  struct Case {
    const char* url;
    // A std::string rather than a C string, so that the case with an embedded NUL reaches the
    // parser whole.
    std::string line;
    const char* domain;  // nullptr: refused
  } cases[] = {
      {"https://ads.evil.com/", "a=1; Domain=com", nullptr},             // a public suffix
      {"https://ads.evil.com/", "a=1; Domain=.co.uk", nullptr},
      {"https://ads.evil.co.uk/", "a=1; Domain=co.uk", nullptr},
      {"https://ads.evil.com/", "a=1; Domain=evil.com", ".evil.com"},
      {"https://evil.com/", "a=1; Domain=evil.com", ".evil.com"},
      {"https://github.io/", "a=1; Domain=github.io", "github.io"},       // the suffix itself: host-only
      {"http://127.0.0.1/", "a=1; Domain=0.0.1", nullptr},                // IP hosts match exactly
      {"http://127.0.0.1/", "a=1; Domain=127.0.0.1", "127.0.0.1"},
      {"http://127.0.0.1/", "a=1", "127.0.0.1"},
      {"http://[::1]/", "a=1; Domain=::1", "::1"},
      {"http://a.example/", "a=1; Secure", nullptr},                      // Secure only from https
      {"https://a.example/", "a=1; Secure", "a.example"},
      {"http://a.example/", std::string("a=v\r\nX-Injected: 1"), nullptr},  // control characters
      {"http://a.example/", std::string("a=v\x01"), nullptr},
      {"http://a.example/", std::string("a\tb=v"), nullptr},
      {"http://a.example/", std::string("a=v\x7f"), nullptr},
      {"http://a.example/", std::string("a=v\0w", 5), nullptr},
      {"http://a.example/", "a=1; Path=/p\x02", nullptr},
      {"http://a.example/", "n=" + big, nullptr},                          // over 4,096 bytes
      {"http://a.example/", "n=" + big.substr(2), "a.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.line);
    // A fresh store for each case, so its size is 1 when the line was accepted and 0 when either
    // the parser or the store refused it.
    HTTPCookieStorage store;
    store.setCookies(HTTPCookie::cookiesWithSetCookieHeaders({c.line}, url(c.url)));
    auto stored = store.cookies();
    // An assertion, since stored[0] is read next.
    ASSERT_EQ(stored.size(), c.domain ? 1u : 0u);
    if (c.domain) {
      EXPECT_EQ(stored[0].domain, c.domain);
    }
  }
}

// The entry itself refuses what the parser would, so that no path into the store (a page's
// document.cookie, a caller's cookie) can put a line break on the wire.
TEST_F(HTTPCookieStorageTest, StoreEntryRefusesUnsendableCookiesAndLeavesTheStoreAsItWas) {
  HTTPCookieStorage store;
  store.setCookie({.name = "kept", .value = "1", .domain = "a.example"});
  // Built directly, bypassing the parser, so only the store's own check stands in the way. The
  // last one is the same cookie as "kept" and counts 4 + 4,096 bytes: a refused replacement must
  // neither overwrite nor delete the stored value.
  const HTTPCookie refused[] = {
      {.name = "a", .value = "v\r\nX-Injected: 1", .domain = "a.example"},
      {.name = "a\n", .value = "v", .domain = "a.example"},
      {.name = "a", .value = "v;w", .domain = "a.example"},
      {.name = "a=b", .value = "v", .domain = "a.example"},
      {.name = "a", .value = "v", .domain = ".com"},
      {.name = "a", .value = "v", .domain = ".127.0.0.1"},
      {.name = "a", .value = "v", .domain = "a.example\r"},
      {.name = "kept", .value = std::string(HTTPCookieStorage::kMaximumCookieBytes, 'x'), .domain = "a.example"},
  };
  for (const auto& cookie : refused) store.setCookie(cookie);
  auto stored = store.cookies();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].value, "1");
  // "1.127.0.0.1" ends with ".127.0.0.1", so a plain suffix comparison would match; an address
  // used as a domain must not cover longer hosts.
  EXPECT_FALSE(HTTPCookie({.name = "a", .value = "1", .domain = ".127.0.0.1"}).matchesHost("1.127.0.0.1"));
}

TEST_F(HTTPCookieStorageTest, BoundsEvictTheLeastRecentlySet) {
  HTTPCookieStorage store;
  // One registrable domain, over several hosts: 50 at most, the oldest go first.
  for (int i = 0; i < 60; ++i) {
    // Odd numbers are host-only cookies of a subdomain and even ones domain cookies, yet both
    // count towards site.example.
    std::string host = i % 2 ? "a.site.example" : ".site.example";
    store.setCookie({.name = "c" + std::to_string(i), .value = "v", .domain = host});
  }
  store.setCookie({.name = "other", .domain = "other.example"});
  auto all = store.cookies();
  // c0 to c9 were evicted, leaving c10 to c59. The extra one is "other", whose domain has its own
  // count.
  ASSERT_EQ(all.size(), HTTPCookieStorage::kMaximumCookiesPerDomain + 1);
  EXPECT_EQ(all.front().name, "c10");
  // Re-setting a cookie makes it the most recent.
  store.setCookie({.name = "c10", .value = "again", .domain = ".site.example"});
  // The group is full again, so this evicts its oldest, which is c11 now that c10 has moved to the
  // back.
  store.setCookie({.name = "c60", .domain = ".site.example"});
  all = store.cookies();
  EXPECT_EQ(all.front().name, "c12");  // c11 made room for c60
  EXPECT_EQ(all.back().name, "c60");
  // Only the domain cookies match the bare host: the 24 even numbers from c12 to c58, plus c10 and
  // c60.
  EXPECT_EQ(names(store.cookiesForURL(url("http://site.example/"))).size(), 26u);

  // 3,000 in all.
  HTTPCookieStorage full;
  for (int d = 0; d < 70; ++d) {
    // 45 stays under the per-domain bound of 50, so only the total bound evicts. 70 * 45 = 3,150
    // is 150 too many: all 45 cookies of d0, d1 and d2 (135), then c0 to c14 of d3.
    for (int i = 0; i < 45; ++i) {
      full.setCookie({.name = "c" + std::to_string(i), .domain = "d" + std::to_string(d) + ".example"});
    }
  }
  all = full.cookies();
  ASSERT_EQ(all.size(), HTTPCookieStorage::kMaximumCookies);
  EXPECT_EQ(all.front().domain, "d3.example");  // 150 of the first domains went
  EXPECT_EQ(all.front().name, "c15");
  EXPECT_EQ(all.back().domain, "d69.example");
}

TEST_F(HTTPCookieStorageTest, ReplacesExpiresAndDeletes) {
  useMockTime();
  HTTPCookieStorage store;
  URL site = url("http://a.example/");
  store.setCookiesFromResponseHeaderFields({{"Set-Cookie", Value::array({"k=1; Max-Age=10", "s=1"})}}, site);
  store.setCookiesFromResponseHeaderFields({{"Set-Cookie", Value("k=2; Max-Age=10")}}, site);
  ASSERT_EQ(store.cookies().size(), 2u);
  EXPECT_EQ(store.cookiesForURL(site)[1].value, "2");  // replaced, stored after "s"
  // One second past the Max-Age of 10, so "k" lapses while the session cookie "s" stays.
  advance(11);
  EXPECT_EQ(names(store.cookiesForURL(site)), std::vector<std::string>{"s"});
  // Max-Age=0 yields an already expired cookie, which deletes the stored "s" instead of replacing
  // it.
  store.setCookiesFromResponseHeaderFields({{"Set-Cookie", Value("s=gone; Max-Age=0")}}, site);
  EXPECT_TRUE(store.cookiesForURL(site).empty());
  store.setCookie({.name = "t", .domain = "a.example"});
  store.deleteCookie({.name = "t", .domain = "a.example", .path = "/other"});  // not the same cookie
  EXPECT_EQ(store.cookies().size(), 1u);
  store.deleteCookie({.name = "t", .domain = "a.example"});
  EXPECT_TRUE(store.cookies().empty());
  EXPECT_EQ(HTTPCookie::requestHeaderValue({{.name = "a", .value = "1"}, {.name = "b", .value = "2"}}), "a=1; b=2");
}

TEST(CookieFuzzReplay, SeedsAndRegressionInputsOfTheFuzzTargetHold) {
  // Failures inside checkCookieInput surface through TVX_FUZZ_CHECK as defined at the top.
  tvx::testing::replayFuzzCorpus("cookie_fuzz", [](const uint8_t* data, size_t size) { fuzz::checkCookieInput(data, size); });
}

}  // namespace
}  // namespace tvx
