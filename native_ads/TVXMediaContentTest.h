// Fixture of the media content tests: real pages in web views from the local ad server, with a
// stand-in of the native video page at the video support URL: its renderVideo records each
// configuration it gets (window.rendered) and the page announces its script with "jsLoaded".
// Test thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXSettingsKeys.h"
#include "testing/ScriptPageTest.h"
#include "web/TVXVideoActionMonitor.h"
#include "web/TVXWebAdView.h"
#include "web/TVXWebViewController.h"

namespace tvx::testing {

// The native video page. `beforeReady` runs first (e.g. a delay of the load); `onRender(c)`
// runs for every configuration after it is recorded.
inline std::string nativeVideoPage(const std::string& beforeReady = "", const std::string& onRender = "") {
  return "<!DOCTYPE html><html><head><script>\n"
         "function send(action) { window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/' + action); }\n"
         "window.rendered = []; window.received = [];\n"
         "function ZEPH_ReceiveMessage(name, parameters) { window.received.push({name: name, parameters: parameters}); }\n"
         "window.tavrix = {zeph: {nativeAds: {renderVideo: function (c) { window.rendered.push(c); " +
         onRender + " }}}};\n" + beforeReady +
         "\nsend('jsLoaded');\n"
         "</script></head><body><div id='ad'></div></body></html>";
}

// What one load completion received.
struct MediaLoadResult {
  int calls = 0;
  ErrorRef error;
  TVXWebViewControllerRef controller;
  std::function<void(const ErrorRef&, const TVXWebViewControllerRef&)> handler() {
    return [this](const ErrorRef& e, const TVXWebViewControllerRef& c) {
      calls++;
      error = e;
      controller = c;
    };
  }
};

class MediaContentTest : public ScriptPageTest {
 protected:
  void SetUp() override {
    ScriptPageTest::SetUp();
    TVXInstallVideoActionMonitorFactory();
    ad = std::make_shared<TVXAdContent>(TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("ad")));
    serveVideoPage(nativeVideoPage());
  }
  // Serves the page at the video support URL.
  void serveVideoPage(const std::string& html) {
    setSettings({{std::string(tvx::settings::MediaContentVideoSupportURL.name), servePage("/native_video.html", html)}});
  }
  Value evaluate(const std::shared_ptr<TVXWebAdView>& view, const std::string& script) {
    return evaluateInWebView(view->webViewController()->webView(), script);
  }
  // Calls `done` when `name` is next posted from `sender`.
  void observe(const std::string& name, const ObjectRef& sender, std::function<void()> done) {
    observers->addObserverForName(name, sender, nullptr, [done](const Notification&) { done(); });
  }

  std::shared_ptr<TVXAdContent> ad;
  std::shared_ptr<TVXObserverCollection> observers = std::make_shared<TVXObserverCollection>();
};

}  // namespace tvx::testing
