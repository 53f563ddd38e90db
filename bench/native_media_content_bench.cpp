// A native ad's HTML media content loaded: the content (its web ad view, the monitors of a web
// creative, the ad load monitor, the time-out and the hop of its completion) against its bare
// part, a web ad view of the same configuration loading the same creative under the same base
// URL. Both end when the creative's load has completed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "foundation/TVXAdContent.h"
#include "native_ads/TVXAdMediaContent.h"
#include "native_ads/TVXHTMLMediaContent.h"
#include "platform/foundation/RunLoop.h"
#include "settings/TVXSettings.h"
#include "web/TVXVideoActionMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

TVX_BENCH_GOAL("native_html_media_content_load", 1.5);

constexpr const char* kCreative =
    "<html><head><script>function ZEPH_ReceiveMessage() {}</script></head>"
    "<body><div id='ad' style='height: 250px;'>HTML media</div></body></html>";
constexpr const char* kBaseURL = "https://pages.tavrix.example/native/";

void prepare() {
  static bool done = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    TVXInstallVideoActionMonitorFactory();
    return true;
  }();
  (void)done;
}

void framework(benchmark::State& state) {
  prepare();
  auto ad = std::make_shared<TVXAdContent>(TVXEventContext::rootContext());
  const tvx::Value media = tvx::Value::dictionary({{"html", kCreative}, {"width", 300}, {"height", 250}, {"base_url", kBaseURL}});
  for (auto _ : state) {
    auto content = TVXHTMLMediaContent::create(ad, tvx::Value::dictionary({}), media);
    bool finished = false;
    tvx::ErrorRef error;
    content->loadMediaContentWithCompletionHandler([&](const tvx::ErrorRef& e, const TVXWebViewControllerRef&) {
      error = e;
      finished = true;
    });
    if (!tvx::RunLoop::main().runUntil([&] { return finished; }, 30) || error) state.SkipWithError("no load");
  }
}

void baseline(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    auto configuration = TVXNativeMediaWebViewConfiguration(tvx::Value::dictionary({}), true, TVXEventContext::rootContext());
    auto view = TVXWebAdView::create(tvx::Rect(0, 0, 300, 250), configuration, TVXEventContext::rootContext());
    bool finished = false;
    tvx::ErrorRef error;
    view->loadHTMLString(kCreative, kBaseURL, [&](const tvx::ErrorRef& e) {
      error = e;
      finished = true;
    });
    if (!tvx::RunLoop::main().runUntil([&] { return finished; }, 30) || error) state.SkipWithError("no load");
  }
}

BENCHMARK(framework)->Name("native_html_media_content_load/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(baseline)->Name("native_html_media_content_load/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
