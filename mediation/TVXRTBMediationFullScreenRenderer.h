// The shared work of the full-screen renderers for current-interface adapters (interstitial,
// rewarded, rewarded interstitial, app open): the adapter loads its ad on the main queue, the
// loaded ad becomes a TVXFullScreenAdContent whose ad controller is the renderer, and present()
// tells the adapter's ad to present itself. Each member names its load, formats, monitors and
// texts in a Member description. The adapter's load completion counts once, the content is
// built on the main queue whatever thread the adapter answers on, a throw from the load fails
// the render with internal error 1, and an answer with neither ad nor error is a load failure.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "formats/TVXAdPresenting.h"
#include "formats/TVXFullScreenAdContent.h"
#include "mediation/TVXRTBMediationRenderer.h"

// Posts the two present-failure notifications for the ad (nothing for a null ad); a null error
// becomes presentation error 22.
void TVXPostFullScreenAdFailedToPresentNotifications(const std::shared_ptr<TVXAdContent>& ad, tvx::ErrorRef error);

class TVXRTBMediationFullScreenRenderer : public TVXRTBMediationRenderer, public TVXAdPresenting {
 public:
  enum class Kind { Interstitial, Rewarded, AppOpen };
  struct Member {
    Kind kind;
    int64_t credentialsFormat;
    int64_t contentFormat;
    const char* adType;           // for the monitors
    const char* presentNilText;   // the present failure when the adapter's ad is gone
    bool videoPingBeforeCommon;   // app open
    bool standalone;              // the rewarded renderer of the "ThirdPartyRenderer" keys
  };
  explicit TVXRTBMediationFullScreenRenderer(Member member) : member_(member) {}

  void renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction, const tvx::Value& adConfiguration,
                                   TVXAdRenderingCompletionHandler completionHandler) override;

  bool canPresentFromViewController(const tvx::ViewControllerRef& controller, tvx::ErrorRef* error) override;
  void present() override;

  void willPresentFullScreenView() override;
  void didFailToPresentWithError(tvx::ErrorRef error) override;
  void didRewardUser();
  void didStartVideo();
  void didEndVideo();

  const std::shared_ptr<TVXMediationAdConfiguration>& mediatedConfiguration() const { return mediatedConfiguration_; }
  std::shared_ptr<TVXFullScreenAdContent> content() const;

 private:
  using Relay = TVXMediationEventRelay<TVXMediationInterstitialAdEventDelegate, TVXRTBMediationFullScreenRenderer>;
  using AppOpenRelay = TVXMediationEventRelay<TVXMediationAppOpenAdEventDelegate, TVXRTBMediationFullScreenRenderer>;
  using RewardedRelay = TVXMediationRewardedEventRelay<TVXRTBMediationFullScreenRenderer>;

  void loadOnMainQueue(const tvx::MediationAdapterLookup& lookup);
  // Main queue: builds the content around the loaded ad.
  void completedLoad(const std::shared_ptr<TVXMediationAdapter>& adapter, const tvx::ObjectRef& ad, const tvx::ErrorRef& error);
  // Posts from the main queue for the standalone member, at once for the others.
  void postRewardedNotification(const char* name, tvx::Value userInfo);
  std::string loadSelector() const;

  Member member_;  // the standalone member picks its load at render
  std::shared_ptr<TVXMediationAdapter> loadingAdapter_;
  std::shared_ptr<TVXMediationAdConfiguration> mediatedConfiguration_;
  std::weak_ptr<tvx::Object> mediatedAd_;
  TVXAdRenderingMetadataRef metadata_;
  tvx::ObjectRef relay_;
  std::atomic<bool> loadCompleted_{false};
};
