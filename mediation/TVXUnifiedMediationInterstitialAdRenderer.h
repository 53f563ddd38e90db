// Renders a mediated interstitial configuration through the custom-event, current-interface or
// legacy interstitial renderer, whichever its classes call for (TVXUnifiedMediationAdRenderer).
// Registered in the renderer table as "TVXUnifiedMediationInterstitialAdRenderer".
#pragma once

#include "mediation/TVXUnifiedMediationAdRenderer.h"

class TVXUnifiedMediationInterstitialAdRenderer : public TVXUnifiedMediationAdRenderer {
 public:
  TVXUnifiedMediationInterstitialAdRenderer();
};
