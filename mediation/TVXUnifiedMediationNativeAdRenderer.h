// Renders a mediated native configuration through the custom-event, current-interface or legacy
// native renderer, whichever its classes call for (TVXUnifiedMediationAdRenderer); the native
// renderers are reached by key only. Registered in the renderer table as
// "TVXUnifiedMediationNativeAdRenderer".
#pragma once

#include "mediation/TVXUnifiedMediationAdRenderer.h"

class TVXUnifiedMediationNativeAdRenderer : public TVXUnifiedMediationAdRenderer {
 public:
  TVXUnifiedMediationNativeAdRenderer();
};
