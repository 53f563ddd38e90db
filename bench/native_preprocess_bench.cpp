// Preprocessing of a native ad's JSON through the native script context and the local native-ads
// page, against the bare script call of the same page function with the same argument:
//   classic: the native context's call (argument with the SDK's parameters, the function
//            object's payload, setTimeout turn, `vmsg` answer, result parsing) vs a bare web view
//            evaluating the page function with the same payload in a setTimeout turn, until its
//            posted answer reaches the main thread;
//   async:   the same call with preprocess_native_async_js on vs callAsyncJavaScript of the
//            page's async entry.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchBarePage.h"
#include "bench/BenchGoals.h"
#include "native_ads/TVXNativeAdContext.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/WebView.h"
#include "settings/TVXSettings.h"
#include "testing/NativeAdConfigurations.h"
#include "testing/adserver/SDKCorePage.h"

namespace {

// Both sides carry the same JSON into the page and its answer back; the framework adds the
// argument's wrapping, the routing of the answer and its parsing.
TVX_BENCH_GOAL("native_preprocess_classic", 3.0);
TVX_BENCH_GOAL("native_preprocess_async", 2.0);

constexpr const char* kBaseURL = "https://mads.tavrix-ads.example/mads/static/mad/sdk/native/production/native_ads.html";

const tvx::Value& nativeJSON() {
  static const tvx::Value value = *tvx::parseJSON(tvx::testing::kNativeAdConfigurationJSON);
  return value;
}

// The argument as the context sends it.
const tvx::Value& argument() {
  static const tvx::Value value = tvx::Value::dictionary(
      {{"response", nativeJSON()}, {"sdk_params", tvx::Value::dictionary({{"sdk_version", "11.8.0"}, {"is_pentrel", true}})}});
  return value;
}

// One loaded native context for the whole run.
TVXNativeAdContextRef sharedContext() {
  static TVXNativeAdContextRef context = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    auto native = TVXNativeAdContext::create(TVXEventContext::rootContext(), std::nullopt);
    auto page = TVXJSContext::create(std::make_shared<TVXWebViewConfiguration>(), TVXEventContext::rootContext(), native);
    bool loaded = false;
    page->loadWithHTMLString(tvx::adserver::sdkCorePageHTML(), kBaseURL, [&](const tvx::ErrorRef&) { loaded = true; });
    tvx::RunLoop::main().runUntil([&] { return loaded; }, 30);
    native->setJSContext(page);
    return native;
  }();
  return context;
}

void waitFor(const bool& done, benchmark::State& state) {
  if (!tvx::RunLoop::main().runUntil([&] { return done; }, 30)) state.SkipWithError("no answer");
}

void preprocess(benchmark::State& state, bool async) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{"preprocess_native_async_js", async}});
  auto context = sharedContext();
  for (auto _ : state) {
    bool done = false;
    context->preprocessNativeAdDictionary(nativeJSON(), [&](const tvx::Value& result, const tvx::ErrorRef& error) {
      if (error || !result["json"].isDictionary()) state.SkipWithError("failed call");
      done = true;
    });
    waitFor(done, state);
  }
}

void classicFramework(benchmark::State& state) { preprocess(state, false); }
void asyncFramework(benchmark::State& state) { preprocess(state, true); }

void classicBaseline(benchmark::State& state) {
  static tvx::bench::BarePage* page = [] {
    auto* made = new tvx::bench::BarePage();
    made->load(tvx::adserver::sdkCorePageHTML(), kBaseURL, true);
    return made;
  }();
  // The same page function with the same payload in a timer turn; it posts its answer as in the
  // framework's call.
  const std::string script = "setTimeout(function(){tavrix.zeph.nativeAds.preProcessJson({args: " +
                             tvx::writeJSON(argument()).value_or("{}") + ", id: 'bench-baseline'});}, 1)";
  for (auto _ : state) {
    if (!page->callUntilAnswer(script)) state.SkipWithError("no answer");
  }
}

void asyncBaseline(benchmark::State& state) {
  auto webView = sharedContext()->JSContext()->webViewController()->webView();
  for (auto _ : state) {
    bool done = false;
    webView->callAsyncJavaScript("return ZEPH_preProcessNativeJson(x);", tvx::Dictionary{{"x", argument()}}, nullptr,
                                 tvx::ContentWorld::Page, [&](const tvx::Value& result, const tvx::ErrorRef& error) {
                                   if (error || !result["json"].isDictionary()) state.SkipWithError("failed call");
                                   done = true;
                                 });
    waitFor(done, state);
  }
}

BENCHMARK(classicFramework)->Name("native_preprocess_classic/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(classicBaseline)->Name("native_preprocess_classic/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(asyncFramework)->Name("native_preprocess_async/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(asyncBaseline)->Name("native_preprocess_async/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
