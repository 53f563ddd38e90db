// Renders an app open configuration through a current-interface adapter into a
// full-screen ad content (TVXRTBMediationFullScreenRenderer). Registered in the renderer table as
// "TVXMediationAppOpenAdRenderer".
#pragma once

#include "mediation/TVXRTBMediationFullScreenRenderer.h"

class TVXMediationAppOpenAdRenderer : public TVXRTBMediationFullScreenRenderer {
 public:
  TVXMediationAppOpenAdRenderer();
};
