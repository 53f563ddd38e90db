// The next ad's load beside a creative that floods the bridge with script messages (300 every
// millisecond, the flooder released at the end), against the same load beside a quiet page.
// A load is a new web ad view's HTML loaded and its first action heard. The counter
// longest_block_ms is the longest main-queue block seen while loading (the run loop's own
// bookkeeping, an upper bound at most twice the true figure).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/RunLoop.h"
#include "settings/TVXSettings.h"
#include "web/TVXWebAdView.h"

namespace {

TVX_BENCH_GOAL("script_message_flood", 1.5);

constexpr const char* kBaseURL = "https://pages.tavrix.example/bench/";

constexpr const char* kQuietHTML =
    "<!DOCTYPE html><body><div style='height:50px'>quiet</div>"
    "<script>window.webkit.messageHandlers.tvxVMSGHandler.postMessage('vmsg://tvx/ready');</script></body>";

constexpr const char* kFloodHTML =
    "<!DOCTYPE html><body><script>"
    "var h=window.webkit.messageHandlers.tvxVMSGHandler,n=0;"
    "setInterval(function(){for(var i=0;i<300;i++)h.postMessage('vmsg://tvx/appEvent?name=flood&info='+(n++));},1);"
    "</script></body>";

std::shared_ptr<TVXWebAdView> makeView() {
  return TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), TVXEventContext::rootContext());
}

void run(benchmark::State& state, bool flood) {
  TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
  auto& loop = tvx::RunLoop::main();
  uint64_t longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<TVXWebAdView> flooder;
    if (flood) {
      flooder = makeView();
      flooder->loadHTMLString(kFloodHTML, kBaseURL, nullptr);
      // The flood is under way once its messages wait on the main thread.
      if (!loop.runUntil([&] { return flooder->webViewController()->pendingScriptMessageCount() > 0; }, 30)) {
        state.SkipWithError("no flood");
        return;
      }
    }
    auto view = makeView();
    auto observers = std::make_shared<TVXObserverCollection>();
    bool ready = false;
    observers->addObserverForName("com.tavrix.ad.action.received.ready", view, nullptr,
                                  [&](const tvx::Notification&) { ready = true; });
    loop.resetTaskDurations();
    state.ResumeTiming();

    view->loadHTMLString(kQuietHTML, kBaseURL, nullptr);
    bool heard = loop.runUntil([&] { return ready; }, 30);

    state.PauseTiming();
    longest = std::max(longest, loop.taskDurations().quantileUpperBoundNanoseconds(1.0));
    observers.reset();
    view.reset();
    flooder.reset();
    loop.runFor(0.05);  // what the released views still had queued
    state.ResumeTiming();
    if (!heard) {
      state.SkipWithError("the next load was not heard");
      return;
    }
  }
  state.counters["longest_block_ms"] = static_cast<double>(longest) / 1e6;
}

void framework(benchmark::State& state) { run(state, true); }
void baseline(benchmark::State& state) { run(state, false); }

BENCHMARK(framework)->Name("script_message_flood/framework")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(baseline)->Name("script_message_flood/baseline")->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
