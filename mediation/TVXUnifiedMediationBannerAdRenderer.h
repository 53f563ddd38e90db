// Renders a mediated banner configuration through the custom-event, current-interface or legacy
// banner renderer, whichever its classes call for (TVXUnifiedMediationAdRenderer). Registered in
// the renderer table as "TVXUnifiedMediationBannerAdRenderer".
#pragma once

#include "mediation/TVXUnifiedMediationAdRenderer.h"

class TVXUnifiedMediationBannerAdRenderer : public TVXUnifiedMediationAdRenderer {
 public:
  TVXUnifiedMediationBannerAdRenderer();
};
