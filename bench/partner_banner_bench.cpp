// Rendering a partner banner through the partner adapter (the adapter lookup by class name, its
// configuration, the server parameters it reads, the partner view's load and answer, the SDK's
// container, sized view, banner ad and monitors) against its irreducible parts: the partner view
// made with the IDs and loaded until it answers, and the container, sized view and banner ad made
// around it. The difference is the lookup, the configurations, the adapter and the monitors.
#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/BenchMediation.h"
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

void PartnerBannerFramework(benchmark::State& state) {
  // The benchmarks link the static library, which keeps an object file only when it is named:
  // making an adapter keeps its registration, as the shared library keeps every object.
  auto linked = ZNTTVXMediationAdapter::create();
  benchmark::DoNotOptimize(linked);
  tvx::Value config(tvx::bench::bannerMediationConfiguration("RtbRendererBanner", "ZNTTVXMediationAdapter", {{"parameter", kParameter}}));
  tvx::bench::measureRenders(state, config, tvx::bench::serverTransaction(config, "/bench/partner"),
                             [] { return std::make_shared<TVXRTBMediationBannerAdRenderer>(); }, "no banner");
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
    auto banner = tvx::bench::bannerAdAround(adView);
    if (!receiver->received) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(banner);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PartnerBannerBaseline)->Name("PartnerBanner/baseline")->UseRealTime();

}  // namespace
