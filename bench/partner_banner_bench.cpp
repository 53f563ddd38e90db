// Rendering a partner banner through the partner adapter (the adapter lookup by class name, its
// configuration, the server parameters it reads, the partner view's load and answer, the SDK's
// container, sized view, banner ad and monitors) against its irreducible parts: the partner view
// made with the IDs and loaded until it answers, and the container, sized view and banner ad made
// around it. The difference is the lookup, the configurations, the adapter and the monitors.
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
#include "partner_adapter/ZNTTVXMediationAdapter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/partner_sdk/PartnerSDK.h"

namespace {

// As the mediated banner's goal: the SDK's lookup, configuration and monitors around the
// network's load, with the adapter's parameter reading on top (about 4.7 times the bare parts on
// the shared build machine).
TVX_BENCH_GOAL("PartnerBanner/real_time", 8.0);

constexpr char kParameter[] = R"({"placement_id": "bench-placement", "endpoint_id": "bench-endpoint"})";

tvx::Value configuration() {
  return tvx::Value(tvx::Dictionary{{"renderers", tvx::Value::array({"RtbRendererBanner"})},
                                    {"adapters", tvx::Value::array({"ZNTTVXMediationAdapter"})},
                                    {"impression_type", 1},
                                    {"data", tvx::Dictionary{{"parameter", kParameter}}},
                                    {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
                                    {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}});
}

TVXServerTransactionRef transaction(const tvx::Value& config) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/bench/partner")));
  auto response = std::make_shared<TVXServerResponse>(
      tvx::Dictionary{{"common", tvx::Dictionary{}}, {"ad_configs", tvx::Value::array({config})}}, nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

void PartnerBannerFramework(benchmark::State& state) {
  // The benchmarks link the static library, which keeps an object file only when it is named:
  // making an adapter keeps its registration, as the shared library keeps every object.
  auto linked = ZNTTVXMediationAdapter::create();
  benchmark::DoNotOptimize(linked);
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
BENCHMARK(PartnerBannerFramework)->Name("PartnerBanner/framework")->UseRealTime();

// The partner's own answer, as an app that calls the partner SDK directly waits for it.
struct Receiver : tvx::znt::AdViewDelegate {
  std::shared_ptr<tvx::ViewController> adViewPresentationController() override { return nullptr; }
  void adViewDidReceiveAdWithAdSize(const std::shared_ptr<tvx::znt::AdView>&, tvx::Size) override { received = true; }
  bool received = false;
};

void PartnerBannerBaseline(benchmark::State& state) {
  auto receiver = std::make_shared<Receiver>();
  for (auto _ : state) {
    receiver->received = false;
    auto adView = tvx::znt::AdView::create(tvx::Rect(0, 0, 320, 50));
    adView->setPlacementID(std::string("bench-placement"));
    adView->setEndpointID(std::string("bench-endpoint"));
    adView->setDelegate(receiver);
    adView->loadAd();
    tvx::RunLoop::main().runUntil([&] { return receiver->received; }, 30);
    auto context = TVXEventContext::createWithParent(nullptr, std::string("ad"));
    auto container = TVXFluidContainerAdView::create(tvx::Rect(0, 0, 320, 50), context);
    auto banner = std::make_shared<TVXBannerAd>(context, container, std::make_shared<TVXRootViewControllerProvider>());
    container->setView(TVXSizedAdView::create(adView, tvx::Size{320, 50}, context, banner));
    if (!receiver->received) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(banner);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PartnerBannerBaseline)->Name("PartnerBanner/baseline")->UseRealTime();

}  // namespace
