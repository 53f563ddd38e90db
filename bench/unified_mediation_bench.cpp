// Rendering a banner through the unified mediated renderer (the legacy, current and custom-event
// lookups of the configuration's classes, the chosen key's class from the renderer table and the
// current-interface banner render it forwards to) against its irreducible part: the same render
// through the current-interface banner renderer made directly. The difference is the choice.
// (The benchmark links the library's static archive, so it names both renderer classes; the
// current-interface one registers itself under its key when linked.)
#include <benchmark/benchmark.h>

#include "bench/BenchGoals.h"
#include "bench/BenchMediation.h"
#include "mediation/TVXRTBMediationBannerAdRenderer.h"
#include "mediation/TVXUnifiedMediationBannerAdRenderer.h"
#include "testing/TVXFakeMediationAdapter.h"

namespace {

// Three class lookups and a table lookup beside a banner render with its monitors (about 1.1
// times the direct render on the shared build machine).
TVX_BENCH_GOAL("UnifiedBanner/real_time", 1.3);

constexpr char kAdapter[] = "BenchUnifiedBannerAdapter";

// Renders with a new renderer of the factory until its banner is there.
template <class MakeRenderer>
void renderBanners(benchmark::State& state, MakeRenderer makeRenderer) {
  tvx::testing::registerFakeCurrentAdapter(kAdapter);
  tvx::Value config(tvx::bench::bannerMediationConfiguration("ThirdPartyUnifiedRendererBanner", kAdapter, {{"placement", "bench"}}));
  tvx::bench::measureRenders(state, config, tvx::bench::serverTransaction(config, "/bench/unified"), makeRenderer, "no banner");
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
