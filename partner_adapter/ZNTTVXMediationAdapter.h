// The partner mediation adapter: one object per load, found by the class name
// "ZNTTVXMediationAdapter" (registered at load time). It loads banners, interstitials and native
// ads through the partner SDK's objects, answers the host's load completion once per load and
// forwards the partner's events to the event delegate the host returned (held weakly).
// Loads, present and the native ad's render call run on the host's calling thread (the main
// queue); the partner's callbacks are handled on whatever thread the partner SDK calls them,
// without switching queues. The stored completions and event delegates sit behind one mutex.
//
// The mediated ad handed to the host is a small object of the adapter's (BannerAd,
// InterstitialAd, NativeAd) that holds the adapter and answers through it: the adapter and the
// mediated ad are each a tvx::Object, and one object with both bases would lose shared_from_this.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXMediationAdConfiguration.h"
#include "TavrixMobileAds/TVXMediationAdEventDelegate.h"
#include "partner_adapter/ZNTTVXBaseAdapter.h"
#include "platform/partner_sdk/PartnerSDK.h"

inline constexpr char ZNTTVXMediationAdapterClassName[] = "ZNTTVXMediationAdapter";

class ZNTTVXMediationAdapter : public ZNTTVXBaseAdapter,
                               public tvx::znt::AdViewDelegate,
                               public tvx::znt::InterstitialAdUnitDelegate,
                               public tvx::znt::NativeAdDelegate {
 public:
  class BannerAd;
  class InterstitialAd;
  class NativeAd;

  static std::shared_ptr<ZNTTVXMediationAdapter> create();

  bool respondsToSelector(std::string_view selector) const override;
  void loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration,
                                    TVXMediationBannerLoadCompletionHandler completionHandler) override;
  void loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration> adConfiguration,
                                          TVXMediationInterstitialLoadCompletionHandler completionHandler) override;
  void loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration> adConfiguration,
                                      TVXMediationNativeLoadCompletionHandler completionHandler) override;

  // The banner's view: the partner view once made, else a new empty view at each call.
  std::shared_ptr<tvx::View> view() const;
  // Shows the interstitial when the partner unit is ready; otherwise reports a present failure
  // (ZNTTVXError::AdNotReady) to the event delegate.
  void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController);

  // Native assets (none without a loaded partner ad), read anew at each call.
  std::optional<std::string> headline() const;
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const;
  std::optional<std::string> body() const;
  std::shared_ptr<TVXNativeAdImage> icon() const;
  std::optional<std::string> callToAction() const;
  // The first rating entry's value as a decimal number; none without one, or for a value that
  // is not a number.
  std::optional<tvx::DecimalNumber> starRating() const;
  std::optional<std::string> price() const;
  std::optional<std::string> advertiser() const;
  // Registers the rendered view with the partner ad, with the clickable asset views.
  void didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickableAssetViews);

  // The partner objects of the latest loads.
  std::shared_ptr<tvx::znt::AdView> adView() const;
  std::shared_ptr<tvx::znt::InterstitialAdUnit> interstitialAdUnit() const;
  std::shared_ptr<tvx::znt::NativeAdUnit> nativeAdUnit() const;
  std::shared_ptr<tvx::znt::NativeAd> nativeAd() const;

  // tvx::znt::AdViewDelegate
  std::shared_ptr<tvx::ViewController> adViewPresentationController() override;
  void adViewDidReceiveAdWithAdSize(const std::shared_ptr<tvx::znt::AdView>& adView, tvx::Size adSize) override;
  void adViewDidFailToReceiveAdWith(const std::shared_ptr<tvx::znt::AdView>& adView, tvx::ErrorRef error) override;
  void adViewWillPresentModal(const std::shared_ptr<tvx::znt::AdView>& adView) override;
  void adViewDidDismissModal(const std::shared_ptr<tvx::znt::AdView>& adView) override;
  // tvx::znt::InterstitialAdUnitDelegate
  void interstitialDidReceiveAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>& unit) override;
  void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<tvx::znt::InterstitialAdUnit>& unit,
                                               tvx::ErrorRef error) override;
  void interstitialWillPresentAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>& unit) override;
  void interstitialDidDismissAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>& unit) override;
  void interstitialDidClickAd(const std::shared_ptr<tvx::znt::InterstitialAdUnit>& unit) override;
  // tvx::znt::NativeAdDelegate. Expiry is not reported: the load has answered, and the native
  // event delegate has no expiry event.
  void adDidExpireWithAd(const std::shared_ptr<tvx::znt::NativeAd>& ad) override;
  void adWasClickedWithAd(const std::shared_ptr<tvx::znt::NativeAd>& ad) override;
  void adDidLogImpressionWithAd(const std::shared_ptr<tvx::znt::NativeAd>& ad) override;

 protected:
  ZNTTVXMediationAdapter() = default;

 private:
  void answerBanner(bool received, tvx::ErrorRef error);
  void answerInterstitial(bool received, tvx::ErrorRef error);
  void answerNative(std::shared_ptr<tvx::znt::NativeAd> ad, tvx::ErrorRef error);
  std::shared_ptr<TVXMediationBannerAdEventDelegate> bannerEvents() const;
  std::shared_ptr<TVXMediationInterstitialAdEventDelegate> interstitialEvents() const;
  std::shared_ptr<TVXMediationNativeAdEventDelegate> nativeEvents() const;

  mutable std::mutex mutex_;
  std::shared_ptr<tvx::znt::AdView> adView_;
  std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration_;
  TVXMediationBannerLoadCompletionHandler bannerLoadCompletionHandler_;
  std::weak_ptr<TVXMediationBannerAdEventDelegate> bannerAdEventDelegate_;
  std::shared_ptr<tvx::znt::InterstitialAdUnit> interstitialAdUnit_;
  TVXMediationInterstitialLoadCompletionHandler interstitialLoadCompletionHandler_;
  std::weak_ptr<TVXMediationInterstitialAdEventDelegate> interstitialAdEventDelegate_;
  std::shared_ptr<tvx::znt::NativeAdUnit> nativeAdUnit_;
  std::shared_ptr<tvx::znt::NativeAd> nativeAd_;
  TVXMediationNativeLoadCompletionHandler nativeLoadCompletionHandler_;
  std::weak_ptr<TVXMediationNativeAdEventDelegate> nativeAdEventDelegate_;
};

class ZNTTVXMediationAdapter::BannerAd : public TVXMediationBannerAd {
 public:
  explicit BannerAd(std::shared_ptr<ZNTTVXMediationAdapter> adapter) : adapter_(std::move(adapter)) {}
  std::shared_ptr<tvx::View> view() const override { return adapter_->view(); }
  const std::shared_ptr<ZNTTVXMediationAdapter>& adapter() const { return adapter_; }

 private:
  const std::shared_ptr<ZNTTVXMediationAdapter> adapter_;
};

class ZNTTVXMediationAdapter::InterstitialAd : public TVXMediationInterstitialAd {
 public:
  explicit InterstitialAd(std::shared_ptr<ZNTTVXMediationAdapter> adapter) : adapter_(std::move(adapter)) {}
  void presentFromViewController(std::shared_ptr<tvx::ViewController> viewController) override {
    adapter_->presentFromViewController(std::move(viewController));
  }
  const std::shared_ptr<ZNTTVXMediationAdapter>& adapter() const { return adapter_; }

 private:
  const std::shared_ptr<ZNTTVXMediationAdapter> adapter_;
};

class ZNTTVXMediationAdapter::NativeAd : public TVXMediationNativeAd {
 public:
  explicit NativeAd(std::shared_ptr<ZNTTVXMediationAdapter> adapter) : adapter_(std::move(adapter)) {}
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "didRenderInView:clickableAssetViews:nonclickableAssetViews:viewController:" ||
           selector == "handlesUserClicks" || selector == "handlesUserImpressions";
  }
  std::optional<std::string> headline() const override { return adapter_->headline(); }
  std::vector<std::shared_ptr<TVXNativeAdImage>> images() const override { return adapter_->images(); }
  std::optional<std::string> body() const override { return adapter_->body(); }
  std::shared_ptr<TVXNativeAdImage> icon() const override { return adapter_->icon(); }
  std::optional<std::string> callToAction() const override { return adapter_->callToAction(); }
  std::optional<tvx::DecimalNumber> starRating() const override { return adapter_->starRating(); }
  std::optional<std::string> store() const override { return std::nullopt; }
  std::optional<std::string> price() const override { return adapter_->price(); }
  std::optional<std::string> advertiser() const override { return adapter_->advertiser(); }
  std::optional<tvx::Dictionary> extraAssets() const override { return std::nullopt; }
  void didRenderInView(std::shared_ptr<tvx::View> view, const TVXAssetViewMap& clickableAssetViews,
                       const TVXAssetViewMap& /*nonclickableAssetViews*/,
                       std::shared_ptr<tvx::ViewController> /*viewController*/) override {
    adapter_->didRenderInView(std::move(view), clickableAssetViews);
  }
  bool handlesUserClicks() const override { return true; }
  bool handlesUserImpressions() const override { return true; }
  const std::shared_ptr<ZNTTVXMediationAdapter>& adapter() const { return adapter_; }

 private:
  const std::shared_ptr<ZNTTVXMediationAdapter> adapter_;
};
