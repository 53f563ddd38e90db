// A web view for fuzz targets that run scripts against the DOM: the fuzzing thread is the main
// thread, every load but data: and about:blank fails without touching the network, and a page
// script that runs past a short limit ends the page (the next run makes a new one).
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/webkit/WebContentLoader.h"
#include "platform/webkit/WebView.h"
#include "platform/webkit/WebViewConfiguration.h"
#include "platform/webkit/WebViewDelegates.h"

namespace tvx::fuzz {

// data: and about:blank only; answers on a later main-queue turn, as a real loader does.
class LocalOnlyLoader : public WebContentLoader {
 public:
  uint64_t load(const WebRequest& request, Completion completion) override {
    WebResponse response;
    response.url = request.url();
    std::string body;
    ErrorRef error;
    if (request.url().rfind("data:", 0) == 0) {
      if (!decodeDataURL(request.url(), &response.mimeType, &body)) error = Error::make("fuzz", -1000);
    } else if (request.url() == "about:blank" || request.url().empty()) {
      response.mimeType = "text/html";
    } else {
      error = Error::make("fuzz", -1002);
    }
    DispatchQueue::main()->async([completion = std::move(completion), response, body = std::move(body), error]() mutable {
      completion(response, std::move(body), error);
    });
    return ++next_;
  }
  void cancel(uint64_t) override {}

 private:
  uint64_t next_ = 0;
};

class FuzzPage : public WebNavigationDelegate {
 public:
  static FuzzPage& shared() {
    static auto* page = new FuzzPage();
    return *page;
  }

  static void initialize() {
    useTemporarySandbox();
    RunLoop::designateMainThread();
    WebContentLoader::setShared(std::make_shared<LocalOnlyLoader>());
  }

  // Runs `script` in a document of `html`: a new one, or with `reuse` the last one while its
  // page lives (for scripts that change nothing). The result, or nullopt when the script threw,
  // was stopped or the page ended.
  std::optional<Value> run(const std::string& html, const std::string& script, bool reuse = false) {
    if (!view_ || view_->isWebContentProcessTerminated()) makeView();
    if (!reuse || !finished_ || html != loaded_) {
      finished_ = false;
      loaded_ = html;
      view_->loadHTMLString(html, "about:blank");
      if (!RunLoop::main().runUntil([&] { return finished_ || view_->isWebContentProcessTerminated(); }, 30)) std::abort();
      if (!finished_) return std::nullopt;
    }
    bool done = false;
    std::optional<Value> result;
    view_->evaluateJavaScript(script, [&](const Value& value, const ErrorRef& error) {
      done = true;
      if (!error) result = value;
    });
    // A stopped script ends within the page's limit; far past it the engine hangs.
    if (!RunLoop::main().runUntil([&] { return done; }, 30)) std::abort();
    // What the script left queued (timers due now, posted messages) runs before the next input.
    RunLoop::main().runFor(0);
    return result;
  }

  void webViewDidFinishNavigation(const WebViewRef&) override { finished_ = true; }

 private:
  void makeView() {
    finished_ = false;
    auto configuration = WebViewConfiguration::create();
    configuration->scriptTimeLimit = 0.25;
    view_ = WebView::create(Rect(0, 0, 320, 480), configuration);
    self_ = std::shared_ptr<FuzzPage>(this, [](FuzzPage*) {});
    view_->setNavigationDelegate(self_);
  }

  WebViewRef view_;
  std::shared_ptr<FuzzPage> self_;
  bool finished_ = false;
  std::string loaded_;
};

}  // namespace tvx::fuzz

// The script engine keeps its allocations in garbage-collected arenas that the leak checker
// does not scan; what only it holds is not a leak of ours. (One target per binary includes this.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libmozjs-102.so\n"; }

namespace tvx::fuzz {

// The bytes as a JavaScript string literal (each byte one character).
inline std::string jsStringLiteral(const uint8_t* data, size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tvx::fuzz
