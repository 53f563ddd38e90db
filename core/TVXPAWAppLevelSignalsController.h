// App-level facts (SDK version, bundle identifier, app version, allowed experiment IDs) written
// into the global `window.qrxSdk.as` of every main-frame page of a registered publisher web
// view as it starts loading. The script evaluated is always the built-in template; the server's
// settings only switch the feature on. Main thread only, but for the experiment-ID notification,
// which may come on any thread and is moved to the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Value.h"
#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebView.h"

inline constexpr char TVXPAWAppLevelSignalHandlerName[] = "getAppLevelSig";

// {"eid": JSON text of the allowed active experiment IDs (only when any), "pn", "vc", "js"}.
tvx::Dictionary TVXPAWAppLevelSignals();
// The same keys, each value the standard base64 of its UTF-8 bytes.
tvx::Dictionary TVXPAWAppLevelSignalsBase64Encoded();
// The built-in template with its placeholder replaced by the base64 of the signals' JSON text;
// nullopt (and an error event) when they cannot be written as JSON.
std::optional<std::string> TVXPAWJavaScriptAppLevelSignalUserScriptSnippet(const tvx::Dictionary& signals);
// Evaluates the script in the frame (the main frame when empty) of the web view, in the page's
// own world. Nothing for a null web view.
void TVXPAWAppLevelSignalsUpdateGlobals(const std::shared_ptr<tvx::WebView>& webView,
                                        const std::shared_ptr<tvx::WebFrameHandle>& frame);
// "window.webkit.messageHandlers.<name>.postMessage({})".
std::string TVXPAWAppLevelSignalUserScript(const std::string& handlerName);

class TVXPAWAppLevelSignalsController : public tvx::Object, public tvx::ScriptMessageHandler {
 public:
  static std::shared_ptr<TVXPAWAppLevelSignalsController> sharedInstance();
  static std::shared_ptr<TVXPAWAppLevelSignalsController> create();

  // Adds the user script that asks for the globals at each main-frame document start and the
  // handler that answers it. The web view becomes the one an experiment-ID change rewrites.
  void registerWebView(const std::shared_ptr<tvx::WebView>& webView);
  // Rewrites the globals of the last registered web view's main frame (nothing when gone).
  void refreshWebViewGlobals();

  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<tvx::UserContentController>& controller,
                                                    const tvx::ScriptMessage& message) override;

  std::string description() const override { return "<TVXPAWAppLevelSignalsController>"; }

  TVXPAWAppLevelSignalsController();  // create() only

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<tvx::WebView> weakWebView_;
};
