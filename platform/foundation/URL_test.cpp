#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

// The fuzz target's checks, replayed below over its seeds and regression inputs.
#define TVX_FUZZ_NO_ENTRY
#define TVX_FUZZ_CHECK(condition) \
  do {                            \
    EXPECT_TRUE(condition) << #condition; \
  } while (0)
#include "fuzz/url_parser_fuzz.cpp"

#include "testing/FuzzCorpus.h"

namespace tvx {
namespace {

struct ParseCase {
  const char* text;
  bool valid;
  const char* scheme = "";
  const char* host = nullptr;  // nullptr: none
  int port = -1;               // -1: none
  const char* path = "";
  const char* query = nullptr;     // nullptr: none
  const char* fragment = nullptr;  // nullptr: none
};

TEST(URLTest, ParsesWellFormedReferencesAndRejectsTheRest) {
  const ParseCase cases[] = {
      {"https://ads.example/mads/static/core.html?v=1&x#top", true, "https", "ads.example", -1,
       "/mads/static/core.html", "v=1&x", "top"},
      {"http://127.0.0.1:8080/gen_204", true, "http", "127.0.0.1", 8080, "/gen_204", nullptr, nullptr},
      {"http://[::1]:9/a%20b", true, "http", "::1", 9, "/a b", nullptr, nullptr},
      {"http://u:p@h.example/", true, "http", "h.example", -1, "/", nullptr, nullptr},
      {"vmsg://ad/click?u=%E2%82%AC", true, "vmsg", "ad", -1, "/click", "u=%E2%82%AC", nullptr},
      {"mailto:someone@x.example", true, "mailto", nullptr, -1, "someone@x.example", nullptr, nullptr},
      {"file:///tmp/x.json", true, "file", "", -1, "/tmp/x.json", nullptr, nullptr},
      {"relative/path?q", true, "", nullptr, -1, "relative/path", "q", nullptr},
      {"http://h.example/?", true, "http", "h.example", -1, "/", "", nullptr},
      {"", false},
      {"http://h.example/a b", false},
      {"http://h.example/\xE2\x82\xAC", false},
      {"http://h.example:99999/", false},
      {"http://h.example:8x/", false},
      {"ht tp://x", false},
      {"http://h.example/%zz", false},
      // Queries and fragments: any mix of their characters, each "%" with two hex digits.
      {"vmsg://tvx/result?id=1&result=%7B%22a%22%3A%5B1%5D%7D&x=/?:@!$'()*+,;=~", true, "vmsg", "tvx", -1, "/result",
       "id=1&result=%7B%22a%22%3A%5B1%5D%7D&x=/?:@!$'()*+,;=~", nullptr},
      {"?q=1#f?/", true, "", nullptr, -1, "", "q=1", "f?/"},
      {"#only", true, "", nullptr, -1, "", nullptr, "only"},
      {"a:b#x?y", true, "a", nullptr, -1, "b", nullptr, "x?y"},
      {"a:b?", true, "a", nullptr, -1, "b", "", nullptr},
      {"a:b?x%", false},
      {"a:b?x%4", false},
      {"a:b?x%4g&y", false},
      {"a:b?x y", false},
      {"a:b?[1]", false},
      {"a:b?\xC3\xA9", false},
      {"a:b?x#y#z", false},
      {"a:b#f%zz", false},
      {"http://h.example/%zz?q", false},
      {"ht tp://x?q#f", false},
      {"http://h.example:99999/?q", false},
      // Network hosts: what address parsers would widen or a resolver would read otherwise.
      {"http://0x7f.example/", true, "http", "0x7f.example", -1, "/"},
      {"http://ads_1.example./", true, "http", "ads_1.example.", -1, "/"},
      {"http://[::ffff:127.0.0.1]/", true, "http", "::ffff:127.0.0.1", -1, "/"},
      {"vmsg://a$b/", true, "vmsg", "a$b", -1, "/"},
      {"https://0x7f.1/", false},
      {"http://127.1/", false},
      {"http://2130706433/", false},
      {"http://0177.0.0.1/", false},
      {"http://127.0.0.01/", false},
      {"http://1.2.3.4./", false},
      {"http://1.2.3.4.5/", false},
      {"http://256.0.0.1/", false},
      {"http://foo.1/", false},
      {"https://a%2Fb.example/", false},
      {"https://a%2eexample/", false},
      {"http://ex$ample.example/", false},
      {"http://[fe80::1%25eth0]/", false},
      {"http://[v1.x]/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text read in place, and taken over: the same parts; a text refused is left as it was.
    std::string owned = c.text;
    for (auto url : {URL::parse(std::string_view(c.text)), URL::parse(std::move(owned))}) {
      ASSERT_EQ(url.has_value(), c.valid);
      if (!c.valid) continue;
      EXPECT_EQ(url->absoluteString(), c.text);
      EXPECT_EQ(url->scheme(), c.scheme);
      EXPECT_EQ(url->host(), c.host ? std::optional<std::string>(c.host) : std::nullopt);
      EXPECT_EQ(url->port(), c.port < 0 ? std::nullopt : std::optional<int>(c.port));
      EXPECT_EQ(url->path(), c.path);
      EXPECT_EQ(url->query(), c.query ? std::optional<std::string>(c.query) : std::nullopt);
      EXPECT_EQ(url->fragment(), c.fragment ? std::optional<std::string>(c.fragment) : std::nullopt);
    }
    if (!c.valid) {
      EXPECT_EQ(owned, c.text);
    }
  }
  auto withUser = URL::parse("http://u%40x:p%3A@h.example/");
  ASSERT_TRUE(withUser);
  EXPECT_EQ(withUser->user(), "u@x");
  EXPECT_EQ(withUser->password(), "p:");
  // More path segments than the parser's buffer on the stack holds: the rest comes from the heap.
  std::string deep = "http://h.example";
  for (int i = 0; i < 300; ++i) deep += "/s" + std::to_string(i);
  auto deepURL = URL::parse(deep + "?q");
  ASSERT_TRUE(deepURL);
  EXPECT_EQ(deepURL->percentEncodedPath(), deep.substr(16));
  EXPECT_EQ(deepURL->percentEncodedQuery(), "q");
  auto copied = URL::parse(std::string_view(deepURL->absoluteString()));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->percentEncodedQuery(), "q");
  EXPECT_FALSE(URL::parse(deep + "/a b"));
}

TEST(URLTest, ResolvesRelativeReferencesAgainstABase) {
  auto base = URL::parse("http://a.example/b/c/d;p?q");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"g", "http://a.example/b/c/g"},
      {"./g/", "http://a.example/b/c/g/"},
      {"/g", "http://a.example/g"},
      {"//g.example/x", "http://g.example/x"},
      {"?y", "http://a.example/b/c/d;p?y"},
      {"#s", "http://a.example/b/c/d;p?q#s"},
      {"../../g", "http://a.example/g"},
      {"https://other.example/z", "https://other.example/z"},
  };
  for (const auto& [reference, expected] : cases) {
    SCOPED_TRACE(reference);
    auto url = URL::parse(reference, *base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), expected);
  }
  EXPECT_FALSE(URL::parse("g", *URL::parse("relative/only")));
  EXPECT_FALSE(URL::parse("a b", *base));
}

TEST(URLTest, PercentCoding) {
  EXPECT_EQ(percentEncode("a b&c=d/€", CharacterSet::unreserved()), "a%20b%26c%3Dd%2F%E2%82%AC");
  EXPECT_EQ(percentEncode("a/b?c", CharacterSet::urlQueryAllowed()), "a/b?c");
  EXPECT_EQ(percentDecode("a%20b%E2%82%ACc+d"), "a b€c+d");
  EXPECT_EQ(percentDecode("%"), std::nullopt);
  EXPECT_EQ(percentDecode("%4"), std::nullopt);
  EXPECT_EQ(percentDecode("%G0"), std::nullopt);
  EXPECT_EQ(percentDecode("%FF"), std::nullopt);  // not UTF-8
  EXPECT_EQ(percentDecode("%%41"), std::nullopt);
  EXPECT_EQ(percentDecode("%41%42%43"), "ABC");
  EXPECT_EQ(percentDecode(""), "");
  // Bad escapes after a run of plain text longer than the escapes leave room for.
  EXPECT_EQ(percentDecode("abcdefgh%%"), std::nullopt);
  EXPECT_EQ(percentDecode("abcdefgh%4"), std::nullopt);
  EXPECT_EQ(percentDecode("abcdefgh%41%"), std::nullopt);
}

TEST(URLTest, ComponentsQueryItemsRoundTrip) {
  auto components = URLComponents::parse("https://h.example/p?a=1&b&c=x%20y&=e&a=2&%FF=%41%42%FE");
  ASSERT_TRUE(components);
  auto items = components->queryItems();
  ASSERT_TRUE(items);
  // Text that does not decode to UTF-8 stays as written.
  std::vector<URLQueryItem> expected = {
      {"a", "1"}, {"b", std::nullopt}, {"c", "x y"}, {"", "e"}, {"a", "2"}, {"%FF", "%41%42%FE"}};
  EXPECT_EQ(*items, expected);

  URLComponents built;
  built.setScheme("https");
  built.setHost("h.example");
  built.setPath("/a path/€");
  built.setQueryItems(std::vector<URLQueryItem>{{"k&=", "v+1 2#"}, {"flag", std::nullopt}});
  EXPECT_EQ(built.string(), "https://h.example/a%20path/%E2%82%AC?k%26%3D=v%2B1%202%23&flag");
  auto url = built.url();
  ASSERT_TRUE(url);
  EXPECT_EQ(URLComponents(*url).queryItems(), (std::vector<URLQueryItem>{{"k&=", "v+1 2#"}, {"flag", std::nullopt}}));

  EXPECT_EQ(URLComponents::parse("http://h.example/")->queryItems(), std::nullopt);
  EXPECT_EQ(URLComponents::parse("http://h.example/?")->queryItems(), std::vector<URLQueryItem>{});
  built.setQueryItems(std::nullopt);
  EXPECT_EQ(built.string(), "https://h.example/a%20path/%E2%82%AC");

  URLComponents bad;
  bad.setHost("h.example");
  bad.setPercentEncodedPath("no-slash");
  EXPECT_FALSE(bad.url());
}

TEST(URLTest, PathHelpersAndFileURLs) {
  URL file = URL::fileURL("/tmp/a dir/file.json");
  EXPECT_TRUE(file.isFileURL());
  EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20dir/file.json");
  EXPECT_EQ(file.path(), "/tmp/a dir/file.json");
  EXPECT_EQ(file.lastPathComponent(), "file.json");
  EXPECT_EQ(file.pathExtension(), "json");
  EXPECT_EQ(file.deletingLastPathComponent().path(), "/tmp/a dir/");
  EXPECT_EQ(URL::fileURL("/tmp", true).appendingPathComponent("x y").path(), "/tmp/x y");
  auto web = URL::parse("https://h.example/a/?q=1");
  EXPECT_EQ(web->appendingPathComponent("b.html").absoluteString(), "https://h.example/a/b.html?q=1");
}

TEST(URLParserFuzzReplay, SeedsAndRegressionInputsOfTheFuzzTargetHold) {
  tvx::testing::replayFuzzCorpus("url_parser_fuzz", [](const uint8_t* data, size_t size) { fuzz::checkURLInput(data, size); });
}

}  // namespace
}  // namespace tvx
