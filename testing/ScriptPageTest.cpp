#include "testing/ScriptPageTest.h"

#include <gtest/gtest.h>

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

tvx::Value ScriptPageTest::evaluateInWebView(const std::shared_ptr<tvx::WebView>& webView, const std::string& script) {
  runUntilIdle();
  bool done = false;
  tvx::Value out;
  webView->evaluateJavaScript(script, [&](const tvx::Value& v, const tvx::ErrorRef&) {
    out = v;
    done = true;
  });
  EXPECT_TRUE(runUntil([&] { return done; }));
  return out;
}

}  // namespace tvx::testing
