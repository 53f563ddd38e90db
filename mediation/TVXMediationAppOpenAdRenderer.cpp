/*
 * Configures the shared full-screen mediation renderer for app open ads and registers it under its
 * class name when the program's static objects are set up.
 */
#include "mediation/TVXMediationAppOpenAdRenderer.h"

#include "core/TVXRendererTable.h"
#include "foundation/TVXRequestConstants.h"

namespace {

const TVXRendererRegistration kRegistration(TVXAdRendererClass::of<TVXMediationAppOpenAdRenderer>("TVXMediationAppOpenAdRenderer"));

}  // namespace

TVXMediationAppOpenAdRenderer::TVXMediationAppOpenAdRenderer()
    : TVXRTBMediationFullScreenRenderer({Kind::AppOpen, TVXAdFormatAppOpen, 6, TVXAdTypeAppOpenAd, "RTB app open presentation error : Mediated Ad Nil.", true, false}) {}
