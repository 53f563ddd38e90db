// One round trip of a script function of a hidden script context, against the bare web view
// doing the same call of the same page function:
//   classic: TVXJSFunction's call (payload, setTimeout turn, `vmsg` answer, result parsing)
//            vs a bare web view evaluating the same page function with the same payload in a
//            setTimeout turn, until its posted answer reaches the main thread;
//   async:   the direct async call (argument, exception and result checks)
//            vs callAsyncJavaScript of the same async page function.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UserContentController.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSettings.h"
#include "testing/adserver/ScriptPages.h"
#include "web/TVXJSContext.h"

namespace {

// Both sides wait for the page's timer turn and its answer; the framework adds the payload, the
// routing of the `vmsg` answer and its parsing. The direct call adds only its checks.
TVX_BENCH_GOAL("script_function_classic", 3.0);
TVX_BENCH_GOAL("script_function_async", 2.0);

// One loaded context for the whole run.
TVXJSContextRef sharedContext() {
  static TVXJSContextRef context = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    auto created = TVXJSContext::create(std::make_shared<TVXWebViewConfiguration>(), TVXEventContext::rootContext());
    bool loaded = false;
    created->loadWithHTMLString(tvx::adserver::kScriptContextTestPage, "https://pages.tavrix.example/bench.html",
                                [&](const tvx::ErrorRef&) { loaded = true; });
    tvx::RunLoop::main().runUntil([&] { return loaded; }, 30);
    return created;
  }();
  return context;
}

void waitFor(const bool& done, benchmark::State& state) {
  if (!tvx::RunLoop::main().runUntil([&] { return done; }, 30)) state.SkipWithError("no answer");
}

const tvx::Value& arguments() {
  static const tvx::Value value = tvx::Value::dictionary({{"k", 1}, {"name", "banner"}, {"sizes", tvx::Value::array({320, 50})}});
  return value;
}

void classicFramework(benchmark::State& state) {
  auto context = sharedContext();
  for (auto _ : state) {
    bool done = false;
    context->functionWithName("echo")->callWithArguments(arguments(), [&](const tvx::Value& result, const tvx::ErrorRef& error) {
      if (error || !result.isDictionary()) state.SkipWithError("failed call");
      done = true;
    });
    waitFor(done, state);
  }
}

// Counts the answers that the page posts.
struct AnswerCounter : tvx::ScriptMessageHandler {
  int answers = 0;
  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<tvx::UserContentController>&,
                                                    const tvx::ScriptMessage&) override {
    answers++;
  }
};

void classicBaseline(benchmark::State& state) {
  static auto counter = std::make_shared<AnswerCounter>();
  static tvx::WebViewRef webView = [] {
    auto configuration = tvx::WebViewConfiguration::create();
    configuration->userContentController->addScriptMessageHandler(counter, "tvxVMSGHandler");
    auto view = tvx::WebView::create(100, 100, configuration);
    view->loadHTMLString(tvx::adserver::kScriptContextTestPage, "https://pages.tavrix.example/bench.html");
    tvx::RunLoop::main().runUntil([&] { return !view->isLoading(); }, 30);
    return view;
  }();
  // The same page function with the same payload in a timer turn; it posts its answer as in the
  // framework's call.
  const std::string script =
      "setTimeout(function(){echo({args: {k: 1, name: 'banner', sizes: [320, 50]}, id: 'bench-baseline'});}, 1)";
  for (auto _ : state) {
    const int before = counter->answers;
    bool failed = false;
    webView->evaluateJavaScript(script, [&](const tvx::Value&, const tvx::ErrorRef& error) { failed = static_cast<bool>(error); });
    if (!tvx::RunLoop::main().runUntil([&] { return failed || counter->answers > before; }, 30) || failed) {
      state.SkipWithError("no answer");
    }
  }
}

void asyncFramework(benchmark::State& state) {
  auto context = sharedContext();
  for (auto _ : state) {
    bool done = false;
    context->functionWithName("direct")->callFunctionWithName(
        "tavrix.zeph.asyncEcho", tvx::Value::dictionary({{"v", 5}}), [&](const tvx::Value& result, const tvx::ErrorRef& error) {
          if (error || result["v"].integerValue() != 5) state.SkipWithError("failed call");
          done = true;
        });
    waitFor(done, state);
  }
}

void asyncBaseline(benchmark::State& state) {
  auto context = sharedContext();
  auto webView = context->webViewController()->webView();
  for (auto _ : state) {
    bool done = false;
    webView->callAsyncJavaScript("return tavrix.zeph.asyncEcho(x);", tvx::Dictionary{{"x", tvx::Value::dictionary({{"v", 5}})}},
                                 nullptr, tvx::ContentWorld::Page, [&](const tvx::Value& result, const tvx::ErrorRef& error) {
                                   if (error || result["v"].integerValue() != 5) state.SkipWithError("failed call");
                                   done = true;
                                 });
    waitFor(done, state);
  }
}

BENCHMARK(classicFramework)->Name("script_function_classic/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(classicBaseline)->Name("script_function_classic/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(asyncFramework)->Name("script_function_async/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(asyncBaseline)->Name("script_function_async/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
