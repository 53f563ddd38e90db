// Renders a rewarded configuration through a current-interface adapter into a
// full-screen ad content (TVXRTBMediationFullScreenRenderer). Registered in the renderer table as
// "TVXRTBMediationRewardBasedVideoAdRenderer".
#pragma once

#include "mediation/TVXRTBMediationFullScreenRenderer.h"

class TVXRTBMediationRewardBasedVideoAdRenderer : public TVXRTBMediationFullScreenRenderer {
 public:
  TVXRTBMediationRewardBasedVideoAdRenderer();
};
