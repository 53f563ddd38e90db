// The web view's navigation and UI delegate protocols. Every method is called on the main
// thread. Methods have do-nothing defaults; a delegate overrides what it needs.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/webkit/WebContentLoader.h"
#include "platform/webkit/WebKitTypes.h"

namespace tvx {

class WebView;
class WebViewConfiguration;
using WebViewRef = std::shared_ptr<WebView>;

class WebNavigationDelegate {
 public:
  virtual ~WebNavigationDelegate() = default;

  // Asked for every navigation of the page's frames (main frame, iframes, location changes,
  // link activations, loads). The handler must be called once; later calls do nothing. The
  // default allows.
  virtual void webViewDecidePolicyForNavigationAction(const WebViewRef& webView, const NavigationAction& action,
                                                      std::function<void(NavigationActionPolicy)> decisionHandler) {
    (void)webView, (void)action;
    decisionHandler(NavigationActionPolicy::Allow);
  }
  // Asked once the main frame's document has been fetched, before it is used (documents given as
  // HTML text are not asked). The handler must be called once; Cancel ends the navigation with
  // webViewDidFailProvisionalNavigation (kWebKitErrorFrameLoadInterruptedByPolicyChange). The
  // default allows.
  virtual void webViewDecidePolicyForNavigationResponse(const WebViewRef& webView, const WebResponse& response,
                                                        std::function<void(NavigationResponsePolicy)> decisionHandler) {
    (void)webView, (void)response;
    decisionHandler(NavigationResponsePolicy::Allow);
  }
  // Main-frame navigation events.
  virtual void webViewDidStartProvisionalNavigation(const WebViewRef&) {}
  virtual void webViewDidCommitNavigation(const WebViewRef&) {}
  virtual void webViewDidFinishNavigation(const WebViewRef&) {}
  virtual void webViewDidFailNavigation(const WebViewRef&, const ErrorRef&) {}
  virtual void webViewDidFailProvisionalNavigation(const WebViewRef&, const ErrorRef&) {}
  // The page's content process ended (told once per process).
  virtual void webViewWebContentProcessDidTerminate(const WebViewRef&) {}
};

class WebUIDelegate {
 public:
  virtual ~WebUIDelegate() = default;
  // window.open and links that target a new window. Return a web view created with
  // `configuration` to open the page in it, or nullptr to open nothing (the default).
  virtual WebViewRef webViewCreateWebView(const WebViewRef& webView, const std::shared_ptr<WebViewConfiguration>& configuration,
                                          const NavigationAction& action, const WindowFeatures& features) {
    (void)webView, (void)configuration, (void)action, (void)features;
    return nullptr;
  }
  // window.close().
  virtual void webViewDidClose(const WebViewRef&) {}
};

}  // namespace tvx
