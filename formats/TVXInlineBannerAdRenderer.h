// Renders an HTML banner configuration into a TVXBannerAd: the web ad view loads the creative
// inside the banner's view stack (swappable, sized and container views), the ad gets every
// monitor that watches a banner, and the ad is reported once the creative declares itself
// loaded (and, for fluid sizes, once its content height is known). Registered in the renderer
// table as "TVXInlineBannerAdRenderer". The render may be called on any queue; everything after
// reading the configuration runs on the main queue, where the completion handler is called.
#pragma once

#include <memory>

#include "core/TVXAdRendering.h"

class TVXAdLoadMonitor;

// The ad network class name of the banners rendered here.
inline constexpr char TVXTavrixAdNetworkClassName[] = "TVXMAdapterTavrixMorvikAds";

class TVXInlineBannerAdRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  // Main thread.
  const std::shared_ptr<TVXAdLoadMonitor>& adLoadMonitor() const { return adLoadMonitor_; }

 private:
  struct Render;
  void renderOnMainQueue(const std::shared_ptr<Render>& render);

  std::shared_ptr<TVXAdLoadMonitor> adLoadMonitor_;
};
