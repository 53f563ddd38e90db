// Renders an immersive-video native configuration into a TVXInternalNativeAd of type "6" whose
// media content is a TVXImmersiveVideoMediaContent. Registered in the renderer table as
// "TVXImmersiveVideoNativeAdRenderer". The render may be called on any queue; the completion runs
// once, on the main queue or where the media content's load ends.
#pragma once

#include "core/TVXAdRendering.h"

class TVXImmersiveVideoNativeAdRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
};
