/*
 * Hands the shared base the interstitial's selectors, class name and renderer keys; the base does
 * the choosing.
 */
#include "mediation/TVXUnifiedMediationInterstitialAdRenderer.h"

#include "core/TVXRendererTable.h"

namespace {

const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXUnifiedMediationInterstitialAdRenderer>("TVXUnifiedMediationInterstitialAdRenderer"));

// Filled by position: the last three strings are the custom-event, current-interface and legacy
// renderer keys, in that order.
constexpr TVXUnifiedMediationFormat kFormat{
    "getInterstitial",
    "loadInterstitialForAdConfiguration:completionHandler:",
    "TVXCustomEventInterstitial",
    "CustomEventRendererInterstitial",
    "RtbRendererInterstitial",
    "ThirdPartyRendererInterstitial",
};

}  // namespace

TVXUnifiedMediationInterstitialAdRenderer::TVXUnifiedMediationInterstitialAdRenderer() : TVXUnifiedMediationAdRenderer(kFormat) {}
