#include "formats/TVXBannerAd.h"

#include "foundation/TVXDispatch.h"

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
  if (adView_) TVXDispatchAsyncSafeMainQueue([view = std::move(adView_)]() mutable { view.reset(); });
  if (videoController_) {
    TVXDispatchAsyncSafeMainQueue([controller = std::move(videoController_)]() mutable { controller.reset(); });
  }
}
