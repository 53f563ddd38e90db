/*
 * Hands the shared base the native format's selectors, class name and renderer keys; the base does
 * the choosing.
 */
#include "mediation/TVXUnifiedMediationNativeAdRenderer.h"

#include "core/TVXRendererTable.h"

namespace {

// Nothing reads this object: constructing it during static initialization is what registers the
// class.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXUnifiedMediationNativeAdRenderer>("TVXUnifiedMediationNativeAdRenderer"));

constexpr TVXUnifiedMediationFormat kFormat{
    "getNativeAdWithAdTypes:options:",
    "loadNativeAdForAdConfiguration:completionHandler:",
    "TVXCustomEventNativeAd",
    "CustomEventRendererNative",
    "RtbRendererNative",
    "ThirdPartyRendererNative",
};

}  // namespace

TVXUnifiedMediationNativeAdRenderer::TVXUnifiedMediationNativeAdRenderer() : TVXUnifiedMediationAdRenderer(kFormat) {}
