/*
 * Serves test pages from the local server and runs them in real web views. SetUp routes the page
 * host and opens the networking gate, which has to happen before a page is loaded. The helpers
 * turn asynchronous evaluation and loading into plain calls by waiting for the completion.
 */
#include "testing/ScriptPageTest.h"

#include <gtest/gtest.h>

#include "settings/TVXSettings.h"
#include "web/TVXJSContext.h"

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
  // Work already queued for the web view runs first, so the script sees its effects.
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

std::shared_ptr<TVXJSContext> ScriptPageTest::loadedScriptContext(const std::string& url, std::weak_ptr<tvx::Object> messageSource) {
  auto context =
      TVXJSContext::create(std::make_shared<TVXWebViewConfiguration>(), TVXEventContext::rootContext(), std::move(messageSource));
  // Shared, so that a load that ends after a timed-out wait writes nothing freed.
  struct Load {
    bool done = false;
    tvx::ErrorRef error;
  };
  auto load = std::make_shared<Load>();
  context->loadWithRequest(tvx::WebRequest(url), [load](const tvx::ErrorRef& e) {
    load->error = e;
    load->done = true;
  });
  EXPECT_TRUE(runUntil([load] { return load->done; })) << url;
  // A failed expectation does not stop the helper: the context is returned even when its load
  // failed.
  EXPECT_EQ(load->error, nullptr) << url;
  return context;
}

}  // namespace tvx::testing
