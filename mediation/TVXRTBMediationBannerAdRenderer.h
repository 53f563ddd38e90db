// Renders a banner configuration through a current-interface adapter: the adapter loads its
// banner on the main queue, and its view is wrapped in the SDK's sized and container views and
// a TVXBannerAd that owns the renderer, the adapter and the adapter's ad. Registered in the
// renderer table as "TVXRTBMediationBannerAdRenderer". The adapter's load completion counts
// once; a later call gets no event delegate. The views are built on the main queue whatever
// thread the adapter answers on.
#pragma once

#include <atomic>
#include <memory>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "mediation/TVXRTBMediationRenderer.h"

class TVXRTBMediationBannerAdRenderer : public TVXRTBMediationRenderer {
 public:
  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  // Also counts as the banner's click, once.
  void willPresentFullScreenView() override;

  const std::shared_ptr<TVXMediationBannerAdConfiguration>& mediationConfiguration() const { return mediationConfiguration_; }

 private:
  using Relay = TVXMediationEventRelay<TVXMediationBannerAdEventDelegate, TVXRTBMediationBannerAdRenderer>;
  void loadOnMainQueue(const tvx::MediationAdapterLookup& lookup);
  // Main queue.
  void completedLoad(const std::shared_ptr<TVXMediationAdapter>& adapter, const std::shared_ptr<TVXMediationBannerAd>& ad,
                     const tvx::ErrorRef& error);

  std::shared_ptr<TVXMediationAdapter> loadingAdapter_;
  std::shared_ptr<TVXMediationBannerAdConfiguration> mediationConfiguration_;
  TVXAdRenderingMetadataRef metadata_;
  std::shared_ptr<Relay> relay_;
  std::atomic<bool> loadCompleted_{false};
};
