// What the mediation benchmarks share: an ad configuration and the server transaction that
// answers it, a render waited for on the main run loop, and a banner ad made around a view.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/TVXAdRendering.h"
#include "core/TVXServerTransaction.h"
#include "formats/TVXBannerAd.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

namespace tvx::bench {

// A mediated ad configuration: its renderer key, one adapter class, impression type 1 and the
// adapter's data.
tvx::Dictionary mediationConfiguration(const std::string& renderer, const std::string& adapter, tvx::Dictionary data);

// The same with the banner's ad and container sizes.
tvx::Dictionary bannerMediationConfiguration(const std::string& renderer, const std::string& adapter, tvx::Dictionary data);

// A server transaction for the ad unit path whose response holds the one configuration.
TVXServerTransactionRef serverTransaction(const tvx::Value& config, const std::string& path);

// Renders the configuration and runs the main run loop until the completion. Answers the first
// ad, or nothing.
TVXAdContentRef renderOnMainLoop(const TVXAdRenderingRef& renderer, const TVXServerTransactionRef& transaction,
                                 const tvx::Value& config);

// Renders with a new renderer of the factory in each iteration; skips with the message when an
// iteration brings no ad.
template <class MakeRenderer>
void measureRenders(benchmark::State& state, const tvx::Value& config, const TVXServerTransactionRef& transaction,
                    MakeRenderer makeRenderer, const char* noAd) {
  for (auto _ : state) {
    TVXAdContentRef ad = renderOnMainLoop(makeRenderer(), transaction, config);
    if (!ad) state.SkipWithError(noAd);
    benchmark::DoNotOptimize(ad);
  }
  state.SetItemsProcessed(state.iterations());
}

// The SDK's fluid container, sized view and banner ad around a network's 320x50 view.
std::shared_ptr<TVXBannerAd> bannerAdAround(const tvx::ViewRef& view);

}  // namespace tvx::bench
