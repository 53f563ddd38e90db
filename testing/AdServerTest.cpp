#include "testing/AdServerTest.h"

#include "platform/network/URLRouteTable.h"

namespace tvx::testing {

void AdServerTest::SetUp() {
  PlatformTest::SetUp();
  ASSERT_TRUE(server_.start());
}

void AdServerTest::TearDown() {
  URLRouteTable::shared().removeAllRoutes();
  server_.stop();
  PlatformTest::TearDown();
}

void AdServerTest::routeHostToServer(const std::string& host) {
  URLRouteTable::shared().addRoute(host, 0, server_.host(), server_.port());
}

}  // namespace tvx::testing
