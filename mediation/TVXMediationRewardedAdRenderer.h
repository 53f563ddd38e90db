// Renders a rewarded or rewarded interstitial (by its "ad_type") configuration through a current-interface adapter into a
// full-screen ad content (TVXRTBMediationFullScreenRenderer). Registered in the renderer table as
// "TVXMediationRewardedAdRenderer".
#pragma once

#include "mediation/TVXRTBMediationFullScreenRenderer.h"

class TVXMediationRewardedAdRenderer : public TVXRTBMediationFullScreenRenderer {
 public:
  TVXMediationRewardedAdRenderer();
};
