// Fixture of tests that run real pages in web views: the local ad server answers for the host
// kPageHost (plain and TLS), the networking gate is open, and pages are served by path. Test
// thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/webkit/WebView.h"
#include "testing/AdServerTest.h"

class TVXJSContext;

namespace tvx::testing {

inline constexpr const char* kPageHost = "pages.tavrix.example";

class ScriptPageTest : public AdServerTest {
 protected:
  void SetUp() override;

  // Serves `html` at `path`; returns the page's https URL.
  std::string servePage(const std::string& path, const std::string& html);
  static std::string pageURL(const std::string& path, bool secure = true) {
    return std::string(secure ? "https://" : "http://") + kPageHost + path;
  }
  // Pushes settings values for this test.
  static void setSettings(const tvx::Dictionary& values);
  // Evaluates `script` in the web view after everything already sent to it; its value (null
  // when the script failed).
  tvx::Value evaluateInWebView(const std::shared_ptr<tvx::WebView>& webView, const std::string& script);
  // A new script context, sending its actions from `messageSource` (itself when none), that has
  // loaded `url`; a failed or unfinished load fails the test.
  std::shared_ptr<TVXJSContext> loadedScriptContext(const std::string& url, std::weak_ptr<tvx::Object> messageSource = {});
};

}  // namespace tvx::testing
