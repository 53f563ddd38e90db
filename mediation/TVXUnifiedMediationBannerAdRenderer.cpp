/*
 * Hands the shared base the banner's selectors, class name and renderer keys; the base does the
 * choosing.
 */
#include "mediation/TVXUnifiedMediationBannerAdRenderer.h"

#include "core/TVXRendererTable.h"

namespace {

// Nothing reads this object: constructing it during static initialization is what registers the
// class.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXUnifiedMediationBannerAdRenderer>("TVXUnifiedMediationBannerAdRenderer"));

constexpr TVXUnifiedMediationFormat kFormat{
    "getBannerWithSize:",
    "loadBannerForAdConfiguration:completionHandler:",
    "TVXCustomEventBanner",
    "CustomEventRendererBanner",
    "RtbRendererBanner",
    "ThirdPartyRendererBanner",
};

}  // namespace

TVXUnifiedMediationBannerAdRenderer::TVXUnifiedMediationBannerAdRenderer() : TVXUnifiedMediationAdRenderer(kFormat) {}
