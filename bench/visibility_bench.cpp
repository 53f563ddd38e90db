// One visibility sample of an ad view ten levels deep in a scroll view, with nothing changed
// since the last sample (the steady state of a banner on screen), against the bare geometry it
// needs: the visible bounds, the scroll containers' bounds and the view's frame in the window.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchGoals.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXViewVisibility.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Window.h"

namespace {

struct Stage {
  Stage() {
    // The app is not launched here: both sides skip the app-state test and look at the geometry.
    tvx::setSetting(tvx::settings::ViewVisibilityMonitorShouldCheckBackgroundState, true);
    window = tvx::Window::create(tvx::Rect(0, 0, 400, 800));
    window->makeKeyAndVisible();
    auto scroll = tvx::ScrollView::create(tvx::Rect(0, 0, 400, 800));
    scroll->setContentSize(tvx::Size{400, 4000});
    window->addSubview(scroll);
    tvx::ViewRef parent = scroll;
    for (int depth = 0; depth < 8; ++depth) {
      auto child = tvx::View::create(tvx::Rect(0, 10, 400, 600));
      child->setClipsToBounds(depth % 2 == 0);
      parent->addSubview(child);
      parent = child;
    }
    adView = tvx::View::create(tvx::Rect(40, 0, 320, 50));
    parent->addSubview(adView);
  }
  tvx::WindowRef window;
  tvx::ViewRef adView;
};

void BM_visibility_sample_framework(benchmark::State& state) {
  Stage stage;
  auto ad = std::make_shared<tvx::Object>();
  auto monitor = TVXViewVisibilityMonitor::create(stage.adView, ad);
  tvx::RunLoop::main().drain();
  for (auto _ : state) monitor->updateVisibilityStatus();
  // The samples' records are compared on the monitor's queue; wait for them.
  tvx::RunLoop::main().runUntil([] { return tvx::dispatchPoolPendingCount() == 0; });
  tvx::RunLoop::main().drain();
  state.SetItemsProcessed(state.iterations());
}

void BM_visibility_sample_baseline(benchmark::State& state) {
  Stage stage;
  if (TVXVisibleBoundsRelativeToWindow(stage.adView, true) == tvx::Rect::zero()) state.SkipWithError("ad view not on screen");
  for (auto _ : state) {
    benchmark::DoNotOptimize(TVXVisibleBoundsRelativeToWindow(stage.adView, true));
    benchmark::DoNotOptimize(TVXScrollableSuperviewBoundsForView(stage.adView));
    benchmark::DoNotOptimize(stage.adView->convertRectToView(stage.adView->bounds(), nullptr));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_visibility_sample_framework)->Name("visibility_sample/framework");
BENCHMARK(BM_visibility_sample_baseline)->Name("visibility_sample/baseline");
TVX_BENCH_GOAL("visibility_sample", 3.0);

}  // namespace
