// The renderer of HTML full-screen ads (interstitial, rewarded, app open, consent forms): it
// builds the web ad view, the full-screen view controller and its presenter, the full-screen
// content with its monitors, loads the creative and reports the content once the creative says
// it is ready. Called on any queue; everything after reading the configuration runs on the main
// queue, where the completion handler is called, once.
#pragma once

#include <atomic>
#include <memory>

#include "core/TVXAdRendering.h"

class TVXAdLoadMonitor;

// The ad network class name reported for first-party ads.
inline constexpr char TVXTavrixAdNetworkClassName[] = "TVXMAdapterTavrixMorvikAds";

class TVXInlineInterstitialAdRenderer : public TVXAdRendering {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;
  // Stops waiting for the creative: the render reports nothing more. Any thread.
  void invalidateAndCancel() override;

  std::string description() const override { return "<TVXInlineInterstitialAdRenderer>"; }
  ~TVXInlineInterstitialAdRenderer() override;

 private:
  void render(const TVXServerTransactionRef& serverTransaction, const TVXEventContextRef& context,
              const tvx::Value& adConfiguration, const std::string& html, const std::optional<std::string>& baseURL,
              const tvx::ObjectRef& videoMonitorPreparation, TVXAdRenderingCompletionHandler completionHandler);

  // Holds the finishing step until the creative declares itself loaded. Main thread.
  std::shared_ptr<TVXAdLoadMonitor> adLoadMonitor_;
  TVXAdRenderingCompletionHandler handler_;  // a copy, to let a cancelled render drop it
  std::atomic<bool> cancelRequested_{false};  // set by invalidateAndCancel on any thread
};
