// Rendering a banner through a current-interface adapter (the adapter lookup, its configuration,
// the load on the main queue, the SDK's container, sized view, banner ad and monitors around the
// adapter's view) against its irreducible parts: the same load called on the main queue with a
// ready configuration, and the container, sized view and banner ad made around its view. The
// difference is the lookup, the configuration and the monitors.
#include <benchmark/benchmark.h>

#include "TavrixMobileAds/TVXRequest.h"
#include "bench/BenchGoals.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXRootViewControllerProvider.h"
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
  return tvx::Value(tvx::Dictionary{{"renderers", tvx::Value::array({"RtbRendererBanner"})},
                                    {"adapters", tvx::Value::array({kAdapter})},
                                    {"impression_type", 1},
                                    {"data", tvx::Dictionary{{"placement", "bench"}}},
                                    {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
                                    {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}});
}

TVXServerTransactionRef transaction(const tvx::Value& config) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/bench/banner")));
  auto response = std::make_shared<TVXServerResponse>(
      tvx::Dictionary{{"common", tvx::Dictionary{}}, {"ad_configs", tvx::Value::array({config})}}, nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

void MediatedBannerFramework(benchmark::State& state) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  auto serverTransaction = transaction(config);
  for (auto _ : state) {
    bool done = false;
    TVXAdContentRef ad;
    auto renderer = std::make_shared<TVXRTBMediationBannerAdRenderer>();
    renderer->renderWithServerTransaction(
        serverTransaction, config,
        TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>&,
                                            const TVXAdRenderingMetadataRef&) {
          if (!ads.empty()) ad = ads[0];
          done = true;
        }));
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    if (!ad) state.SkipWithError("no banner");
    benchmark::DoNotOptimize(ad);
  }
  state.SetItemsProcessed(state.iterations());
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
      auto context = TVXEventContext::createWithParent(nullptr, std::string("ad"));
      auto container = TVXFluidContainerAdView::create(tvx::Rect(0, 0, 320, 50), context);
      auto ad = std::make_shared<TVXBannerAd>(context, container, std::make_shared<TVXRootViewControllerProvider>());
      container->setView(TVXSizedAdView::create(loaded->view(), tvx::Size{320, 50}, context, ad));
      banner = ad;
      done = true;
    });
    tvx::RunLoop::main().runUntil([&] { return done; }, 30);
    benchmark::DoNotOptimize(banner);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MediatedBannerBaseline)->Name("MediatedBanner/baseline")->UseRealTime();

}  // namespace
