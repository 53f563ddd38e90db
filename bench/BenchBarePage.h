// A bare web view with a page whose answers are counted: the baseline side of a script call.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebView.h"
#include "testing/adserver/SDKCorePage.h"

namespace tvx::bench {

// A call the SDK core page recorded in `window.calls` ({name, form, args}).
struct PageCall {
  bool classic = true;
  std::string name;
  tvx::Value args;
};

inline std::vector<PageCall> pageCallsFrom(const tvx::Value& recorded) {
  std::vector<PageCall> calls;
  for (const auto& call : recorded.arrayValue()) {
    calls.push_back({call["form"].stringValue() == "classic", call["name"].stringValue(), call["args"]});
  }
  return calls;
}

// "name (form), ..." of the calls.
inline std::string describePageCalls(const std::vector<PageCall>& calls) {
  std::string out;
  for (const auto& call : calls) out += (out.empty() ? "" : ", ") + call.name + (call.classic ? " (classic)" : " (async)");
  return out;
}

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

  // Calls of the SDK core page, one after another as a load makes them, with their arguments
  // passed as values: a classic one in the timer turn the framework makes it in, until its
  // posted answer reaches the main thread; an async one until its promise answers.
  bool makeCalls(const std::vector<PageCall>& calls, double wait = 30) {
    for (const auto& call : calls) {
      tvx::Dictionary arguments{{"n", call.name}, {"a", call.args}};
      if (call.classic) {
        if (!callUntilAnswer("setTimeout(function(){classic(n)({args: a, id: 'bench'});}, 1);", arguments, wait)) return false;
        continue;
      }
      bool done = false, failed = false;
      webView->callAsyncJavaScript("return handlers[n](a);", arguments, nullptr, tvx::ContentWorld::Page,
                                   [&](const tvx::Value&, const tvx::ErrorRef& error) {
                                     failed = static_cast<bool>(error);
                                     done = true;
                                   });
      if (!tvx::RunLoop::main().runUntil([&] { return done; }, wait) || failed) return false;
    }
    return true;
  }
};

// The SDK core page with `configurationJSON` alone in a bare web view, on a content thread of
// its own as the framework's runs.
inline std::unique_ptr<BarePage> loadBareSDKCorePage(const std::string& configurationJSON) {
  auto page = std::make_unique<BarePage>();
  page->load(tvx::adserver::sdkCorePageHTML(configurationJSON), "https://pages.tavrix.example/sdk_core.html", true);
  return page;
}

}  // namespace tvx::bench
