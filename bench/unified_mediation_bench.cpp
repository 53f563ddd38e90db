// Rendering a banner through the unified mediated renderer (the legacy, current and custom-event
// lookups of the configuration's classes, the chosen key's class from the renderer table and the
// current-interface banner render it forwards to) against its irreducible part: the same render
// through the current-interface banner renderer made directly. The difference is the choice.
// (The benchmark links the library's static archive, so it names both renderer classes; the
// current-interface one registers itself under its key when linked.)
#include <benchmark/benchmark.h>

#include "TavrixMobileAds/TVXRequest.h"
#include "bench/BenchGoals.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "mediation/TVXRTBMediationBannerAdRenderer.h"
#include "mediation/TVXUnifiedMediationBannerAdRenderer.h"
#include "platform/foundation/RunLoop.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

// Three class lookups and a table lookup beside a banner render with its monitors (about 1.1
// times the direct render on the shared build machine).
TVX_BENCH_GOAL("UnifiedBanner/real_time", 1.3);

constexpr char kAdapter[] = "BenchUnifiedBannerAdapter";

tvx::Value configuration() {
  return tvx::Value(tvx::Dictionary{{"renderers", tvx::Value::array({"ThirdPartyUnifiedRendererBanner"})},
                                    {"adapters", tvx::Value::array({kAdapter})},
                                    {"impression_type", 1},
                                    {"data", tvx::Dictionary{{"placement", "bench"}}},
                                    {"ad_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})},
                                    {"container_sizes", tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)})}});
}

TVXServerTransactionRef transaction(const tvx::Value& config) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), std::string("/bench/unified")));
  auto response = std::make_shared<TVXServerResponse>(
      tvx::Dictionary{{"common", tvx::Dictionary{}}, {"ad_configs", tvx::Value::array({config})}}, nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

// Renders with a new renderer of the factory until its banner is there.
template <class MakeRenderer>
void renderBanners(benchmark::State& state, MakeRenderer makeRenderer) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config = configuration();
  auto serverTransaction = transaction(config);
  for (auto _ : state) {
    bool done = false;
    TVXAdContentRef ad;
    TVXAdRenderingRef renderer = makeRenderer();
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

void UnifiedBannerFramework(benchmark::State& state) {
  renderBanners(state, [] { return std::make_shared<TVXUnifiedMediationBannerAdRenderer>(); });
}
BENCHMARK(UnifiedBannerFramework)->Name("UnifiedBanner/framework")->UseRealTime();

void UnifiedBannerBaseline(benchmark::State& state) {
  renderBanners(state, [] { return std::make_shared<TVXRTBMediationBannerAdRenderer>(); });
}
BENCHMARK(UnifiedBannerBaseline)->Name("UnifiedBanner/baseline")->UseRealTime();

}  // namespace
