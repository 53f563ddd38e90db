/*
 * Enters the renderer class in the renderer table during static initialisation, before any lookup
 * by name, and gives the shared full-screen renderer its fixed rewarded values.
 */
#include "mediation/TVXMediationRewardedAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "foundation/TVXRequestConstants.h"

namespace {

const TVXRendererRegistration kRegistration(TVXAdRendererClass::of<TVXMediationRewardedAdRenderer>("TVXMediationRewardedAdRenderer"));

}  // namespace

TVXMediationRewardedAdRenderer::TVXMediationRewardedAdRenderer()
    : TVXRTBMediationFullScreenRenderer({Kind::Rewarded, TVXAdFormatRewarded, 2, TVXAdTypeRewardBasedVideo, "Mediated rewarded presentation error : Mediated Ad Nil.", false, true}) {}
