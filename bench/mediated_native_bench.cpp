// Rendering a native ad through a current-interface adapter (the adapter lookup, its
// configuration and loader options, the load on the main queue, the SDK native ad made from the
// adapter's ad and its monitors) against its irreducible parts: the same load called on the main
// queue with a ready configuration, and an SDK native ad made around the adapter's assets. The
// difference is the lookup, the configuration and the monitors.
#include <benchmark/benchmark.h>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "bench/BenchGoals.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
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
  return tvx::Value(tvx::Dictionary{{"renderers", tvx::Value::array({"RtbRendererNative"})},
                                    {"adapters", tvx::Value::array({kAdapter})},
                                    {"impression_type", 1},
                                    {"data", tvx::Dictionary{{"placement", "bench"}}},
                                    {"options", tvx::Dictionary{{"native", tvx::Dictionary{{"max_num_ads", 1}}}}}});
}

TVXServerTransactionRef transaction(const tvx::Value& config) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/bench/native")));
  auto response = std::make_shared<TVXServerResponse>(
      tvx::Dictionary{{"common", tvx::Dictionary{}}, {"ad_configs", tvx::Value::array({config})}}, nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

void MediatedNativeFramework(benchmark::State& state) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  auto serverTransaction = transaction(config);
  for (auto _ : state) {
    bool done = false;
    TVXAdContentRef ad;
    auto renderer = std::make_shared<TVXRTBMediationNativeAdRenderer>();
    renderer->renderWithServerTransaction(
        serverTransaction, config,
        TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>&,
                                            const TVXAdRenderingMetadataRef&) {
          if (!ads.empty()) ad = ads[0];
          done = true;
        }));
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    if (!ad) state.SkipWithError("no native ad");
    benchmark::DoNotOptimize(ad);
  }
  state.SetItemsProcessed(state.iterations());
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
