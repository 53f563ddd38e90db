// Registers publisher web views: their user content controller gets the script message
// handlers of the publisher web-view signals once (web views sharing one controller are one
// registration), and the app-level signals when the server turns them on. Registrations are
// never undone. Main thread only.
#pragma once

#include <memory>

#include "core/TVXPAWScriptMessageHandler.h"
#include "platform/webkit/WebView.h"

class TVXPAWController : public tvx::Object {
 public:
  static std::shared_ptr<TVXPAWController> sharedInstance();

  // Runs the publisher-initiated early activities first when paw:early_init:enabled says so.
  void registerWebView(const std::shared_ptr<tvx::WebView>& webView);

  const std::shared_ptr<TVXPAWScriptMessageHandler>& scriptMessageHandler() const { return scriptMessageHandler_; }

  std::string description() const override { return "<TVXPAWController>"; }

  TVXPAWController();  // sharedInstance() only

 private:
  std::shared_ptr<TVXPAWScriptMessageHandler> scriptMessageHandler_;
};
