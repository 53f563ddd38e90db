// Fixture of tests that talk to the local ad server: a fresh server on 127.0.0.1 per test,
// and host names routed to it through the URL layer's route table. Test thread only.
#pragma once

#include <string>

#include "testing/PlatformTest.h"
#include "testing/adserver/LocalAdServer.h"

namespace tvx::testing {

class AdServerTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  adserver::LocalAdServer& server() { return server_; }
  // Connections to `host` reach the server for the rest of the test: port 443 its TLS
  // listener (whose authority the URL layer then trusts for routed connections), every other
  // port its plain listener.
  void routeHostToServer(const std::string& host);
  // "http://" + host + path, for a host routed to the server.
  static std::string hostURL(const std::string& host, const std::string& path) { return "http://" + host + path; }

 private:
  adserver::LocalAdServer server_;
};

}  // namespace tvx::testing
