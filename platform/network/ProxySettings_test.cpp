/*
 * Checks the dictionary built from the environment, row by row, and then the override and its
 * reset. Both tests change process-wide state, the variables and the override, so they must not
 * run in parallel threads of one process.
 */
#include "platform/network/ProxySettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tvx {
namespace {

TEST(ProxySettingsTest, ReadsTheEnvironmentAndTheInterfaces) {
  struct Case {
    const char* http;
    const char* https;
    const char* httpHost;  // nullptr: no HTTP entries
    int httpPort;
    const char* httpsHost;
    int httpsPort;
  };
  // Between them the rows cover explicit ports, the defaults 80 and 443, a bare host, an empty
  // variable and a URL without a host.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 0, nullptr, 0},
      {"http://proxy.example:3128", nullptr, "proxy.example", 3128, nullptr, 0},
      {"proxy.example", "https://secure.example:8443/", "proxy.example", 80, "secure.example", 8443},
      {"", "secure.example", nullptr, 0, "secure.example", 443},
      {"http://:99", nullptr, nullptr, 0, nullptr, 0},  // no host: no proxy
  };
  for (const auto& c : cases) {
    // Clears both spellings, so neither the caller's environment nor the previous row leaks into
    // this one.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) unsetenv(name);
    if (c.http) setenv("http_proxy", c.http, 1);
    // Set in upper case while http uses lower case, so both spellings are exercised.
    if (c.https) setenv("HTTPS_PROXY", c.https, 1);
    Value s = ProxySettings::system();
    ASSERT_TRUE(s.isDictionary());
    EXPECT_EQ(s["HTTPProxy"].stringValue(), c.httpHost ? c.httpHost : "") << (c.http ? c.http : "-");
    EXPECT_EQ(s["HTTPProxy"].isNull(), c.httpHost == nullptr);
    EXPECT_EQ(s["HTTPPort"].integerValue(), c.httpPort);
    EXPECT_EQ(s["HTTPSProxy"].stringValue(), c.httpsHost ? c.httpsHost : "");
    EXPECT_EQ(s["HTTPSPort"].integerValue(), c.httpsPort);
    // Relies on the loopback interface being called "lo", as on Linux.
    EXPECT_TRUE(s["__SCOPED__"].contains("lo"));
  }
}

TEST(ProxySettingsTest, TestsMaySetTheDictionary) {
  ProxySettings::setSystemForTesting(Value::dictionary({{"HTTPProxy", "p.example"}}));
  EXPECT_EQ(ProxySettings::system()["HTTPProxy"].stringValue(), "p.example");
  // The override outlives the test unless reset. EXPECT above, unlike ASSERT, lets this line run
  // after a failure.
  ProxySettings::resetForTesting();
  EXPECT_TRUE(ProxySettings::system()["__SCOPED__"].isDictionary());
}

}  // namespace
}  // namespace tvx
