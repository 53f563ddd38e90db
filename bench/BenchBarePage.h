// A bare web view with a page whose answers are counted: the baseline side of a script call.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebView.h"

namespace tvx::bench {

struct BarePage {
  // Counts the script messages the page posts to the `vmsg` handler's name.
  struct Counter : tvx::ScriptMessageHandler {
    int answers = 0;
    void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<tvx::UserContentController>&,
                                                      const tvx::ScriptMessage&) override {
      answers++;
    }
  };

  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
  tvx::WebViewRef webView;

  // Loads `html` until it finished. `apart`: on a content thread of its own, as the SDK's
  // hidden pages run.
  bool load(const std::string& html, const std::string& baseURL, bool apart = false, double wait = 30) {
    auto configuration = tvx::WebViewConfiguration::create();
    configuration->userContentController->addScriptMessageHandler(counter, "tvxVMSGHandler");
    configuration->runsOnContentThreadApart = apart;
    webView = tvx::WebView::create(100, 100, configuration);
    webView->loadHTMLString(html, baseURL);
    return tvx::RunLoop::main().runUntil([&] { return !webView->isLoading(); }, wait);
  }

  // Evaluates `script`, which makes the page post one answer, until that answer reaches the main
  // thread. False when the script failed or no answer came.
  bool callUntilAnswer(const std::string& script, double wait = 30) {
    const int before = counter->answers;
    bool failed = false;
    webView->evaluateJavaScript(script, [&failed](const tvx::Value&, const tvx::ErrorRef& error) { failed = static_cast<bool>(error); });
    return tvx::RunLoop::main().runUntil([&] { return failed || counter->answers > before; }, wait) && !failed;
  }

  // The same for the body of an async call that gets `arguments` as values (no script text is
  // made of them), as the framework passes a call's arguments.
  bool callUntilAnswer(const std::string& body, const tvx::Dictionary& arguments, double wait = 30) {
    const int before = counter->answers;
    bool failed = false;
    webView->callAsyncJavaScript(body, arguments, nullptr, tvx::ContentWorld::Page,
                                 [&failed](const tvx::Value&, const tvx::ErrorRef& error) { failed = failed || static_cast<bool>(error); });
    return tvx::RunLoop::main().runUntil([&] { return failed || counter->answers > before; }, wait) && !failed;
  }
};

}  // namespace tvx::bench
