/*
 * Prepares the process for ad loads against a local server, and reads values out of the SDK core
 * page. The reading takes two steps on the main run loop, first fetching the shared page context
 * and then evaluating the expression in its web view. Each step has its own timeout, so a call can
 * take up to twice `wait`.
 */
#include "bench/BenchLoopback.h"

#include <utility>

#include "core/TVXSDKCoreContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSettings.h"
#include "web/TVXJSContextController.h"

namespace tvx::bench {

bool startLoopbackAdServer(tvx::adserver::LocalAdServer& server, std::unique_ptr<tvx::adserver::SDKCorePage>& page,
                           std::unique_ptr<tvx::adserver::AdEndpoint>& endpoint, tvx::adserver::Response answer) {
  tvx::Bundle::setMainInfoDictionaryForTesting({{"CFBundleIdentifier", "com.tavrix.bench"},
                                                {"CFBundleShortVersionString", "1.0"},
                                                {"TVXApplicationIdentifier", "vt-app-pid-3940256099942544~1458002511"}});
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
  // On failure `page` and `endpoint` stay as passed, though the bundle entries and the setting are
  // already changed.
  if (!server.start()) return false;
  page = std::make_unique<tvx::adserver::SDKCorePage>(server);
  page->routeFrameworkHosts();
  endpoint = std::make_unique<tvx::adserver::AdEndpoint>(server);
  endpoint->setResponse(std::move(answer));
  return true;
}

tvx::Value sdkCorePageValue(const std::string& expression, double wait) {
  std::shared_ptr<TVXSDKCoreContext> context;
  bool done = false;
  TVXJSContextController::sharedInstance()->asyncSDKCoreContext([&](const TVXSDKCoreContextRef& c, const tvx::ErrorRef&) {
    // Moves the result to the main thread, where the wait below reads it; `c` is copied because
    // the block runs after the callback.
    tvx::DispatchQueue::main()->async([&, c] {
      context = std::dynamic_pointer_cast<TVXSDKCoreContext>(c);
      done = true;
    });
  });
  if (!tvx::RunLoop::main().runUntil([&] { return done; }, wait) || !context) return tvx::Value();
  tvx::Value value;
  // Without this reset the second wait would end at once.
  done = false;
  context->JSContext()->webViewController()->webView()->evaluateJavaScript(expression, [&](const tvx::Value& v, const tvx::ErrorRef&) {
    value = v;
    done = true;
  });
  tvx::RunLoop::main().runUntil([&] { return done; }, wait);
  return value;
}

}  // namespace tvx::bench
