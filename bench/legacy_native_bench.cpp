// Rendering a native ad through a legacy adapter (the adapter lookup, the adapter made and asked
// on the main queue, the SDK native ad over the adapter's ad and its native monitors) against its
// irreducible parts: the adapter's native ad made as the adapter makes it, and the SDK native ad
// whose assets read from it, both on the main queue. The difference is the lookup, the
// connector and the monitors.
#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/BenchMediation.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "mediation/TVXMediatedNativeAdBridge.h"
#include "mediation/TVXMediationNativeAdRenderer.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "testing/TVXFakeLegacyAdapter.h"

namespace {

// The SDK adds the class lookup, the connector and about a dozen monitors, among them the
// native ad view monitor with its gesture recognisers, each with its observers, made and, with
// the ad, torn down again (7 to 13 times the bare parts on the shared build machine).
TVX_BENCH_GOAL("LegacyNative/real_time", 16.0);

constexpr char kAdapter[] = "BenchLegacyNativeAdapter";

tvx::Value configuration() {
  return tvx::Value(tvx::bench::mediationConfiguration("ThirdPartyRendererNative", kAdapter, {{"pubid", "bench"}}));
}

void LegacyNativeFramework(benchmark::State& state) {
  auto fake = tvx::testing::registerFakeLegacyAdapter(kAdapter, tvx::testing::FakeLegacyAdapterClass::Kind::Adapter);
  tvx::Value config = configuration();
  auto serverTransaction = tvx::bench::serverTransaction(config, "/bench/native");
  for (auto _ : state) {
    auto renderer = std::make_shared<TVXMediationNativeAdRenderer>();
    TVXAdContentRef ad = tvx::bench::renderOnMainLoop(renderer, serverTransaction, config);
    if (!ad) state.SkipWithError("no native ad");
    benchmark::DoNotOptimize(ad);
    // The ad goes, and what it left on the main queue runs, inside the measured time.
    ad.reset();
    renderer.reset();
    tvx::RunLoop::main().drain();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LegacyNativeFramework)->Name("LegacyNative/framework")->UseRealTime();

void LegacyNativeBaseline(benchmark::State& state) {
  auto calls = std::make_shared<tvx::testing::FakeLegacyCalls>();
  tvx::Value config = configuration();
  for (auto _ : state) {
    bool done = false;
    TVXInternalNativeAdRef native;
    tvx::DispatchQueue::main()->async([&] {
      auto mediated = std::make_shared<tvx::testing::FakeLegacyNativeAd>(calls);
      auto features = std::make_shared<TVXNativeAdFeatures>(config, tvx::Value());
      native = TVXInternalNativeAdFromMediatedAd(mediated, nullptr, features, std::make_shared<TVXRootViewControllerProvider>());
      done = true;
    });
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    benchmark::DoNotOptimize(native);
    native.reset();
    tvx::RunLoop::main().drain();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LegacyNativeBaseline)->Name("LegacyNative/baseline")->UseRealTime();

}  // namespace
