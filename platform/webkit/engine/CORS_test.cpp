/*
 * Runs originOf over a table of URLs, then passes one of its results to responseAllowed to show
 * that the two agree on the text of an origin.
 */
#include "platform/webkit/engine/CORS.h"

#include <gtest/gtest.h>

namespace tvx::engine::cors {
namespace {

TEST(CORSTest, AnOriginIsSchemeHostAndANonDefaultPortAndReadsAsItself) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://Ads.Example/creative.html?x=1", "https://ads.example"},
      {"https://ads.example:443/", "https://ads.example"},
      {"http://ads.example:8080/a", "http://ads.example:8080"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"https://[2001:DB8::1]/", "https://[2001:db8::1]"},
      {"data:text/html,x", "null"},
      {"about:blank", "null"},
      {"ftp://ads.example/", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(originOf(c.url), c.origin);
    // An origin fed back in must come out unchanged, brackets and port included; the "null" rows
    // have no URL to feed back.
    if (std::string(c.origin) != "null") {
      EXPECT_EQ(originOf(c.origin), c.origin);
    }
  }
  // A page on an IPv6 host reads the answers that name its origin.
  HTTPHeaders headers{{"Access-Control-Allow-Origin", "http://[::1]:8080"}};
  // Without credentials the origin header alone is enough.
  EXPECT_TRUE(responseAllowed(headers, originOf("http://[::1]:8080/page.html"), false));
}

}  // namespace
}  // namespace tvx::engine::cors
