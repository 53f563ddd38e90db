// Rendering a native ad through a current-interface adapter (the adapter lookup, its
// configuration and loader options, the load on the main queue, the SDK native ad made from the
// adapter's ad and its monitors) against its irreducible parts: the same load called on the main
// queue with a ready configuration, and an SDK native ad made around the adapter's assets. The
// difference is the lookup, the configuration and the monitors.
#include <benchmark/benchmark.h>

#include <utility>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "bench/BenchGoals.h"
#include "bench/BenchMediation.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "mediation/TVXMediatedNativeAdAssets.h"
#include "mediation/TVXRTBMediationNativeAdRenderer.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

// The SDK adds the class lookup, the adapter's configuration, its loader options and about
// fifteen monitors with their observers and the view monitor's recognisers (about 9 to 10
// times the bare parts on the shared build machine).
TVX_BENCH_GOAL("MediatedNative/real_time", 12.0);

constexpr char kAdapter[] = "BenchMediatedNativeAdapter";

tvx::Value configuration() {
  tvx::Dictionary config = tvx::bench::mediationConfiguration("RtbRendererNative", kAdapter, {{"placement", "bench"}});
  config["options"] = tvx::Dictionary{{"native", tvx::Dictionary{{"max_num_ads", 1}}}};
  return tvx::Value(std::move(config));
}

void MediatedNativeFramework(benchmark::State& state) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  tvx::bench::measureRenders(state, config, tvx::bench::serverTransaction(config, "/bench/native"),
                             [] { return std::make_shared<TVXRTBMediationNativeAdRenderer>(); }, "no native ad");
}
BENCHMARK(MediatedNativeFramework)->Name("MediatedNative/framework")->UseRealTime();

void MediatedNativeBaseline(benchmark::State& state) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  auto adapter = tvx::ClassRegistry::shared().createAs<TVXMediationAdapter>(kAdapter);
  auto mediationConfiguration = std::make_shared<TVXMediationNativeAdConfiguration>(
      TVXAdLoaderOptionsArray{}, config.dictionaryValue(), nullptr,
      std::make_shared<TVXMediationCredentials>(TVXAdFormatNative, config.dictionaryValue().at("data")), nullptr);
  auto features = std::make_shared<TVXNativeAdFeatures>(config, tvx::Value());
  for (auto _ : state) {
    bool done = false;
    std::shared_ptr<TVXMediationNativeAd> loaded;
    TVXInternalNativeAdRef nativeAd;
    tvx::DispatchQueue::main()->async([&] {
      adapter->loadNativeAdForAdConfiguration(mediationConfiguration, [&](std::shared_ptr<TVXMediationNativeAd> ad, tvx::ErrorRef) {
        loaded = std::move(ad);
        return std::shared_ptr<TVXMediationNativeAdEventDelegate>();
      });
      auto context = TVXEventContext::createWithParent(nullptr, std::string("ad"));
      nativeAd = TVXInternalNativeAd::create(context, TVXAdLoaderAdTypeNative, features, std::make_shared<TVXRootViewControllerProvider>());
      nativeAd->setAssets(std::make_shared<TVXMediatedNativeAdAssets>(loaded));
      done = true;
    });
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    benchmark::DoNotOptimize(nativeAd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MediatedNativeBaseline)->Name("MediatedNative/baseline")->UseRealTime();

}  // namespace
