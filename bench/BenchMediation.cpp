/*
 * Builds the inputs of a mediation render and runs it to its end on the main run loop. A
 * configuration goes into a server transaction as its sole ad configuration, and both are then
 * handed to a renderer, whose completion ends the wait. Separately, a banner ad can be assembled
 * around a ready view without any render.
 */
#include "bench/BenchMediation.h"

#include <utility>
#include <vector>

#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "platform/foundation/RunLoop.h"

namespace tvx::bench {

tvx::Dictionary mediationConfiguration(const std::string& renderer, const std::string& adapter, tvx::Dictionary data) {
  return tvx::Dictionary{{"renderers", tvx::Value::array({renderer})},
                         {"adapters", tvx::Value::array({adapter})},
                         {"impression_type", 1},
                         {"data", std::move(data)}};
}

tvx::Dictionary bannerMediationConfiguration(const std::string& renderer, const std::string& adapter, tvx::Dictionary data) {
  // The banner form only adds sizes, so changes to the common keys belong in
  // mediationConfiguration.
  tvx::Dictionary config = mediationConfiguration(renderer, adapter, std::move(data));
  config["ad_sizes"] = tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)});
  config["container_sizes"] = tvx::Value::array({TVXDictionaryFromTVXAdSize(TVXAdSizeBanner)});
  return config;
}

// The path reaches the request through its targeting. The response is built directly from
// dictionaries, with an empty common part, so no network exchange takes place.
TVXServerTransactionRef serverTransaction(const tvx::Value& config, const std::string& path) {
  auto request = TVXServerRequest::create(TVXTargeting::createWithRequest(TVXRequest::request(), path));
  auto response = std::make_shared<TVXServerResponse>(
      tvx::Dictionary{{"common", tvx::Dictionary{}}, {"ad_configs", tvx::Value::array({config})}}, nullptr, tvx::Data());
  return std::make_shared<TVXServerTransaction>(request, response);
}

TVXAdContentRef renderOnMainLoop(const TVXAdRenderingRef& renderer, const TVXServerTransactionRef& transaction,
                                 const tvx::Value& config) {
  bool done = false;
  TVXAdContentRef ad;
  renderer->renderWithServerTransaction(
      transaction, config,
      TVXAdRenderingCompletionHandler([&](const std::vector<TVXAdContentRef>& ads, const std::vector<tvx::ErrorRef>&,
                                          const TVXAdRenderingMetadataRef&) {
        // An empty list still sets `done`, so a failed render returns a null ad at once instead of
        // using up the 30 seconds; the errors themselves are dropped.
        if (!ads.empty()) ad = ads[0];
        done = true;
      }));
  tvx::RunLoop::main().runUntil([&] { return done; }, 30);
  return ad;
}

std::shared_ptr<TVXBannerAd> bannerAdAround(const tvx::ViewRef& view) {
  auto context = TVXEventContext::createWithParent(nullptr, std::string("ad"));
  auto container = TVXFluidContainerAdView::create(tvx::Rect(0, 0, 320, 50), context);
  auto ad = std::make_shared<TVXBannerAd>(context, container, std::make_shared<TVXRootViewControllerProvider>());
  // Comes last because of the dependencies: the ad takes the container, and the sized view takes
  // the ad, so the container can get its content only once both exist.
  container->setView(TVXSizedAdView::create(view, tvx::Size{320, 50}, context, ad));
  return ad;
}

}  // namespace tvx::bench
