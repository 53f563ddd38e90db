/*
 * Feeds parseRoutes one text of ten entries, of which seven are malformed, and checks that the
 * other three come back in order.
 */
#include "platform/network/URLRouteTable.h"

#include <gtest/gtest.h>

namespace {

TEST(URLRouteTableTest, EnvironmentRoutesParseAndSkipMalformedEntries) {
  auto routes = tvx::URLRouteTable::parseRoutes(
      "ads.example=127.0.0.1:8080, ads.example:443=127.0.0.1:8443,bad,=1.2.3.4:1,h=addr,h=a:0,h=a:70000,h:x=a:1,h=:5,"
      "other.example=::1:9");
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].host, "ads.example");
  EXPECT_EQ(routes[0].port, 0);
  EXPECT_EQ(routes[0].address, "127.0.0.1");
  EXPECT_EQ(routes[0].toPort, 8080);
  EXPECT_EQ(routes[1].port, 443);
  EXPECT_EQ(routes[1].toPort, 8443);
  // The address keeps its inner colons; the last one introduces the port.
  EXPECT_EQ(routes[2].address, "::1");
  EXPECT_EQ(routes[2].toPort, 9);
  EXPECT_TRUE(tvx::URLRouteTable::parseRoutes("").empty());
}

}  // namespace
