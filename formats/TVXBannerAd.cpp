/*
 * Builds a banner ad in its HTML or mediated form and gives up its view and video controller on
 * destruction.
 */
#include "formats/TVXBannerAd.h"

TVXBannerAd::TVXBannerAd(TVXEventContextRef context, tvx::ViewRef adView, tvx::ObjectRef videoController, bool isFluid,
                         bool isCollapsible)
    : TVXAdContent(std::move(context)),
      adView_(std::move(adView)),
      videoController_(std::move(videoController)),
      isFluid_(isFluid),
      isCollapsible_(isCollapsible) {}

TVXBannerAd::TVXBannerAd(TVXEventContextRef context, tvx::ViewRef adView,
                         std::shared_ptr<TVXRootViewControllerProvider> provider)
    : TVXAdContent(std::move(context), std::move(provider)), adView_(std::move(adView)) {}

TVXBannerAd::~TVXBannerAd() {
  // Moved out, so that destroying the members on the current thread does not release them there.
  releaseWithMonitors(std::move(adView_));
  releaseWithMonitors(std::move(videoController_));
}
