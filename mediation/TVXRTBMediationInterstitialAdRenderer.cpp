/*
 * Adds the interstitial renderer to the renderer table during static initialization and gives the
 * shared full-screen base its format, ad type and the error text for a nil ad.
 */
#include "mediation/TVXRTBMediationInterstitialAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "foundation/TVXRequestConstants.h"

namespace {

const TVXRendererRegistration kRegistration(TVXAdRendererClass::of<TVXRTBMediationInterstitialAdRenderer>("TVXRTBMediationInterstitialAdRenderer"));

}  // namespace

TVXRTBMediationInterstitialAdRenderer::TVXRTBMediationInterstitialAdRenderer()
    : TVXRTBMediationFullScreenRenderer({Kind::Interstitial, TVXAdFormatInterstitial, 1, TVXAdTypeInterstitial, "RTB interstitial presentation error : Mediated Ad Nil.", false, false}) {}
