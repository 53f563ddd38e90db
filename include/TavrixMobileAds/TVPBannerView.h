// The publisher-console banner view: a banner view with valid ad sizes, manual impressions, ad
// loader options and app events; and the loader option that carries the manual-impression
// switch into each request. Main thread only, like TVXBannerView; the option is a plain value.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXAppEventDelegate.h"
#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXVideoController.h"

class TVPInternalBannerView;

// Asks the ad server to wait for the app's recordImpression() ("d_imp_hdr").
class TVX_EXPORT TVPBannerViewOptions : public TVXAdLoaderOptions {
 public:
  bool enableManualImpressions() const { return enableManualImpressions_; }
  void setEnableManualImpressions(bool enable) { enableManualImpressions_ = enable; }
  std::optional<tvx::Dictionary> requestParameters() const override;
  std::shared_ptr<TVXAdLoaderOptions> copy() const override;

 private:
  bool enableManualImpressions_ = false;
};

class TVX_EXPORT TVPBannerView : public TVXBannerView {
 public:
  static std::shared_ptr<TVPBannerView> create(TVXAdSize adSize, tvx::Point origin = {});
  static std::shared_ptr<TVPBannerView> createWithFrame(const tvx::Rect& frame);

  std::shared_ptr<TVXAppEventDelegate> appEventDelegate() const { return appEventDelegate_.lock(); }
  // Held weakly.
  void setAppEventDelegate(const std::shared_ptr<TVXAppEventDelegate>& delegate) { appEventDelegate_ = delegate; }

  // Boxed ad sizes (NSValueFromTVXAdSize).
  tvx::Array validAdSizes() const;
  void setValidAdSizes(tvx::Array sizes);
  bool enableManualImpressions() const;
  void setEnableManualImpressions(bool enable);
  // TVPBannerViewOptions are refused (set the properties instead); the others are copied.
  void setAdOptions(const TVXAdLoaderOptionsArray& options);
  // Records the impression of the shown ad (with manual impressions on).
  void recordImpression();
  // The same controller for the banner's life; it follows the video of the ad on show.
  std::shared_ptr<TVXVideoController> videoController() const;

  void resize(TVXAdSize adSize) override;
  // No intrinsic width when a valid size is fluid.
  tvx::Size effectiveContentSize() const override;

  // Internal.
  std::shared_ptr<TVPInternalBannerView> publisherBannerView() const;
  static std::shared_ptr<TVPBannerView> createWithAd(TVXAdSize adSize, const std::shared_ptr<TVXBannerAd>& ad,
                                                     const TVXResponseInfoRef& responseInfo);
  std::string description() const override { return "<TVPBannerView>"; }

 protected:
  TVPBannerView(const tvx::Rect& frame, TVXAdSize adSize) : TVXBannerView(frame, adSize) {}
  std::shared_ptr<TVXInternalBannerView> makeInternalBannerView(
      TVXAdSize adSize, const std::weak_ptr<TVXInternalBannerViewDelegate>& delegate) override;
  void adViewDidReceiveAppEvent(const std::optional<std::string>& name, const std::optional<std::string>& info) override;

 private:
  std::weak_ptr<TVXAppEventDelegate> appEventDelegate_;
};
