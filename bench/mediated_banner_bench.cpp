// Rendering a banner through a current-interface adapter (the adapter lookup, its configuration,
// the load on the main queue, the SDK's container, sized view, banner ad and monitors around the
// adapter's view) against its irreducible parts: the same load called on the main queue with a
// ready configuration, and the container, sized view and banner ad made around its view. The
// difference is the lookup, the configuration and the monitors.
#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/BenchMediation.h"
#include "formats/TVXBannerAd.h"
#include "mediation/TVXRTBMediationBannerAdRenderer.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

// The SDK adds the class lookup, the adapter's configuration and about fifteen monitors, each
// with its observers (about 4.6 times the bare parts on the shared build machine).
TVX_BENCH_GOAL("MediatedBanner/real_time", 8.0);

constexpr char kAdapter[] = "BenchMediatedBannerAdapter";

tvx::Value configuration() {
  return tvx::Value(tvx::bench::bannerMediationConfiguration("RtbRendererBanner", kAdapter, {{"placement", "bench"}}));
}

void MediatedBannerFramework(benchmark::State& state) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  tvx::bench::measureRenders(state, config, tvx::bench::serverTransaction(config, "/bench/banner"),
                             [] { return std::make_shared<TVXRTBMediationBannerAdRenderer>(); }, "no banner");
}
BENCHMARK(MediatedBannerFramework)->Name("MediatedBanner/framework")->UseRealTime();

void MediatedBannerBaseline(benchmark::State& state) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  auto adapter = tvx::ClassRegistry::shared().createAs<TVXMediationAdapter>(kAdapter);
  auto mediationConfiguration = std::make_shared<TVXMediationBannerAdConfiguration>(
      TVXAdSizeBanner, config.dictionaryValue(), nullptr,
      std::make_shared<TVXMediationCredentials>(TVXAdFormatBanner, config.dictionaryValue().at("data")), nullptr);
  for (auto _ : state) {
    bool done = false;
    std::shared_ptr<TVXMediationBannerAd> loaded;
    std::shared_ptr<TVXBannerAd> banner;
    tvx::DispatchQueue::main()->async([&] {
      adapter->loadBannerForAdConfiguration(mediationConfiguration,
                                            [&](std::shared_ptr<TVXMediationBannerAd> ad, tvx::ErrorRef) {
                                              loaded = std::move(ad);
                                              return std::shared_ptr<TVXMediationBannerAdEventDelegate>();
                                            });
      banner = tvx::bench::bannerAdAround(loaded->view());
      done = true;
    });
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    benchmark::DoNotOptimize(banner);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MediatedBannerBaseline)->Name("MediatedBanner/baseline")->UseRealTime();

}  // namespace
