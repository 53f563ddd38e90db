#include "testing/ScriptPageTest.h"

#include "settings/TVXSettings.h"

namespace tvx::testing {

void ScriptPageTest::SetUp() {
  AdServerTest::SetUp();
  routeHostToServer(kPageHost);
  setSettings({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
}

std::string ScriptPageTest::servePage(const std::string& path, const std::string& html) {
  server().respond(path, adserver::Response::html(html));
  return pageURL(path);
}

void ScriptPageTest::setSettings(const tvx::Dictionary& values) { TVXSettings::sharedInstance()->addEntriesFromDictionary(values); }

}  // namespace tvx::testing
