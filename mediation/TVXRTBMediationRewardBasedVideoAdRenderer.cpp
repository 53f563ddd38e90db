/*
 * Supplies the rewarded settings to the shared full-screen renderer, which does the rendering, and
 * registers the class during static initialization under a name that lookups must match exactly.
 */
#include "mediation/TVXRTBMediationRewardBasedVideoAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "foundation/TVXRequestConstants.h"

namespace {

const TVXRendererRegistration kRegistration(TVXAdRendererClass::of<TVXRTBMediationRewardBasedVideoAdRenderer>("TVXRTBMediationRewardBasedVideoAdRenderer"));

}  // namespace

TVXRTBMediationRewardBasedVideoAdRenderer::TVXRTBMediationRewardBasedVideoAdRenderer()
    : TVXRTBMediationFullScreenRenderer({Kind::Rewarded, TVXAdFormatRewarded, 2, TVXAdTypeRewardBasedVideo, "RTB rewarded presentation error : Mediated Ad Nil.", false, false}) {}
