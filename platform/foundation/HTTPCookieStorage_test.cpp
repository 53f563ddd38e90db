#include "platform/foundation/HTTPCookieStorage.h"

#include <gtest/gtest.h>

#include "testing/PlatformTest.h"

namespace tvx {
namespace {

class HTTPCookieStorageTest : public testing::PlatformTest {};

URL url(const char* text) { return *URL::parse(text); }

std::vector<std::string> names(const std::vector<HTTPCookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name);
  return out;
}

TEST_F(HTTPCookieStorageTest, ParsesSetCookieValues) {
  useMockTime();
  const double now = Date::now().timeIntervalSince1970();
  auto cookies = HTTPCookie::cookiesWithSetCookieHeaders(
      {
          "a=1",
          "b = two words ; Domain=.Shop.Example; Path=/cart; Secure; HttpOnly; SameSite=Lax",
          "c=3; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
          "d=4; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=relative",
          "e=5; Domain=other.example",  // not the host's domain: refused
          "f=6; Domain=example",        // a parent of the host: allowed
          "noequals",
          "=7",
      },
      url("https://www.shop.example/items/list?x=1"));
  ASSERT_EQ(names(cookies), (std::vector<std::string>{"a", "b", "c", "d", "f"}));
  EXPECT_EQ(cookies[0].domain, "www.shop.example");
  EXPECT_EQ(cookies[0].path, "/items");
  EXPECT_TRUE(cookies[0].isSessionOnly());
  EXPECT_EQ(cookies[1].value, "two words");
  EXPECT_EQ(cookies[1].domain, ".shop.example");
  EXPECT_EQ(cookies[1].path, "/cart");
  EXPECT_TRUE(cookies[1].secure);
  EXPECT_TRUE(cookies[1].httpOnly);
  EXPECT_EQ(cookies[1].sameSitePolicy, "lax");
  EXPECT_DOUBLE_EQ(cookies[2].expiresDate->timeIntervalSince1970(), now + 60);  // Max-Age wins
  EXPECT_DOUBLE_EQ(cookies[3].expiresDate->timeIntervalSince1970(), 2139722880);
  EXPECT_EQ(cookies[3].path, "/items");
  EXPECT_EQ(cookies[4].domain, ".example");
}

TEST_F(HTTPCookieStorageTest, FoldedHeaderFieldKeepsDatesWhole) {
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

TEST_F(HTTPCookieStorageTest, ReplacesExpiresAndDeletes) {
  useMockTime();
  HTTPCookieStorage store;
  URL site = url("http://a.example/");
  store.setCookiesFromResponseHeaderFields({{"Set-Cookie", Value::array({"k=1; Max-Age=10", "s=1"})}}, site);
  store.setCookiesFromResponseHeaderFields({{"Set-Cookie", Value("k=2; Max-Age=10")}}, site);
  ASSERT_EQ(store.cookies().size(), 2u);
  EXPECT_EQ(store.cookiesForURL(site)[1].value, "2");  // replaced, stored after "s"
  advance(11);
  EXPECT_EQ(names(store.cookiesForURL(site)), std::vector<std::string>{"s"});
  store.setCookiesFromResponseHeaderFields({{"Set-Cookie", Value("s=gone; Max-Age=0")}}, site);
  EXPECT_TRUE(store.cookiesForURL(site).empty());
  store.setCookie({.name = "t", .domain = "a.example"});
  store.deleteCookie({.name = "t", .domain = "a.example", .path = "/other"});  // not the same cookie
  EXPECT_EQ(store.cookies().size(), 1u);
  store.deleteCookie({.name = "t", .domain = "a.example"});
  EXPECT_TRUE(store.cookies().empty());
  EXPECT_EQ(HTTPCookie::requestHeaderValue({{.name = "a", .value = "1"}, {.name = "b", .value = "2"}}), "a=1; b=2");
}

}  // namespace
}  // namespace tvx
