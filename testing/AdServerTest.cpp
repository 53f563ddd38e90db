/*
 * Gives each test its own running local ad server and steers chosen host names to it through the
 * shared route table, which tear-down empties before the server stops so that no route outlives
 * its listener.
 */
#include "testing/AdServerTest.h"

#include "platform/network/URLRouteTable.h"

namespace tvx::testing {

void AdServerTest::SetUp() {
  PlatformTest::SetUp();
  ASSERT_TRUE(server_.start());
}

void AdServerTest::TearDown() {
  URLRouteTable::shared().removeAllRoutes();
  URLRouteTable::shared().setTrustedCertificatesForRoutedConnections("");
  server_.stop();
  PlatformTest::TearDown();
}

void AdServerTest::routeHostToServer(const std::string& host) {
  URLRouteTable::shared().addRoute(host, 0, server_.host(), server_.port());
  if (server_.tlsPort() > 0) {
    URLRouteTable::shared().addRoute(host, 443, server_.host(), server_.tlsPort());
    URLRouteTable::shared().setTrustedCertificatesForRoutedConnections(server_.certificateAuthorityPEM());
  }
}

}  // namespace tvx::testing
