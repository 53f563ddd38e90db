// Events from native code to a loaded creative: a batch of events sent through the web ad
// view (parameters with version and device, the event queue, the main-queue hop) against the
// same scripts evaluated straight in the same web view. Both batches end the same way: the
// creative counts the events and answers through the bridge, which the web ad view turns into
// an action notification.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/BenchGoals.h"
#include "foundation/TVXObserverCollection.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/RunLoop.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDevice.h"
#include "testing/Creatives.h"
#include "web/TVXJSContext.h"
#include "web/TVXWebAdView.h"

namespace {

TVX_BENCH_GOAL("web_ad_view_events", 1.5);

constexpr int kBatch = 32;

struct LoadedView {
  std::shared_ptr<TVXWebAdView> view;
  std::shared_ptr<TVXObserverCollection> observers = std::make_shared<TVXObserverCollection>();
  bool batchDone = false;
};

LoadedView& loadedView() {
  static LoadedView* loaded = [] {
    TVXSettings::sharedInstance()->addEntriesFromDictionary({{TVXSettingsKeyAllowNetworkTrafficBeforeSDKInitialized, true}});
    auto* made = new LoadedView;
    made->view = TVXWebAdView::create(tvx::Rect(0, 0, 320, 50), TVXEventContext::rootContext());
    made->observers->addObserverForName("com.tavrix.ad.action.received.eventsDone", made->view, nullptr,
                                        [made](const tvx::Notification&) { made->batchDone = true; });
    bool done = false;
    made->view->loadHTMLString(tvx::testing::creativeFile("event_counter.html"), "https://pages.tavrix.example/bench/",
                               [&](const tvx::ErrorRef&) { done = true; });
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    return made;
  }();
  return *loaded;
}

const tvx::Dictionary& parameters() {
  static const tvx::Dictionary value{{"volume", 0.5}, {"muted", false}};
  return value;
}

// Arms the creative for one batch and waits for its answer.
template <class Send>
void runBatches(benchmark::State& state, Send send) {
  auto& loaded = loadedView();
  auto webView = loaded.view->webViewController()->webView();
  for (auto _ : state) {
    loaded.batchDone = false;
    webView->evaluateJavaScript("expect(" + std::to_string(kBatch) + ")");
    for (int i = 0; i < kBatch; ++i) send(loaded);
    if (!tvx::RunLoop::main().runUntil([&] { return loaded.batchDone; }, 30)) state.SkipWithError("no answer");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void framework(benchmark::State& state) {
  runBatches(state, [](LoadedView& loaded) { loaded.view->dispatchSDKEvent("onVolumeChanged", parameters()); });
}

void baseline(benchmark::State& state) {
  // The script the web ad view sends, made once: the bare evaluation of the same call.
  tvx::Dictionary built{{"version", TVXSDKVersionString}, {"device", TVXDevice::sharedInstance()->deviceSubmodel()}};
  for (const auto& [key, value] : parameters()) built[key] = value;
  const std::string script = TVXJSScriptForFunctionName("onVolumeChanged", tvx::Value(built));
  runBatches(state, [&](LoadedView& loaded) { loaded.view->webViewController()->webView()->evaluateJavaScript(script); });
}

BENCHMARK(framework)->Name("web_ad_view_events/framework")->Unit(benchmark::kMicrosecond);
BENCHMARK(baseline)->Name("web_ad_view_events/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
