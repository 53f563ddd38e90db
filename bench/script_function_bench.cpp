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

#include "bench/BenchBarePage.h"
#include "bench/BenchGoals.h"
#include "platform/foundation/RunLoop.h"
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

void classicBaseline(benchmark::State& state) {
  // On a content thread of its own, as the context's page.
  static tvx::bench::BarePage* page = [] {
    auto* made = new tvx::bench::BarePage();
    made->load(tvx::adserver::kScriptContextTestPage, "https://pages.tavrix.example/bench.html", true);
    return made;
  }();
  // The same page function with the same payload in a timer turn; it posts its answer as in the
  // framework's call.
  const std::string script =
      "setTimeout(function(){echo({args: {k: 1, name: 'banner', sizes: [320, 50]}, id: 'bench-baseline'});}, 1)";
  for (auto _ : state) {
    if (!page->callUntilAnswer(script)) state.SkipWithError("no answer");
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
