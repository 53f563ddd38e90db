// Renders an interstitial configuration through a current-interface adapter into a
// full-screen ad content (TVXRTBMediationFullScreenRenderer). Registered in the renderer table as
// "TVXRTBMediationInterstitialAdRenderer".
#pragma once

#include "mediation/TVXRTBMediationFullScreenRenderer.h"

class TVXRTBMediationInterstitialAdRenderer : public TVXRTBMediationFullScreenRenderer {
 public:
  TVXRTBMediationInterstitialAdRenderer();
};
