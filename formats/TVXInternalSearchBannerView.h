// The internal view of a search banner. With the fluid ad size (and a supported environment) it
// holds one search view that loads search requests in its own web view and grows to the page's
// height; otherwise it is a plain internal banner view that loads through the ad source. Main
// thread only; delegate calls arrive on the main thread.
#pragma once

#include <memory>

#include "formats/TVXDynamicHeightSearchBannerView.h"
#include "formats/TVXInternalBannerView.h"

class TVXInternalSearchBannerView : public TVXInternalBannerView, public TVXDynamicHeightSearchBannerViewDelegate {
 public:
  static std::shared_ptr<TVXInternalSearchBannerView> create(const tvx::Rect& frame, TVXAdSize adSize);

  // Nil without the fluid ad size or in an unsupported environment.
  const std::shared_ptr<TVXDynamicHeightSearchBannerView>& dynamicHeightAdView() const { return dynamicHeightAdView_; }

  void loadRequest(std::shared_ptr<TVXRequest> request) override;
  // Hides the search view while the new width or height is 0.
  void setFrame(const tvx::Rect& frame) override;
  void setAdUnitID(std::optional<std::string> adUnitID) override;
  // With a search view: no intrinsic width, the search view's height.
  tvx::Size intrinsicContentSize() const override;

  // TVXDynamicHeightSearchBannerViewDelegate.
  void bannerViewDidReceiveAd(TVXDynamicHeightSearchBannerView& view) override;
  void bannerViewDidUpdateDesiredContentSize(TVXDynamicHeightSearchBannerView& view, tvx::Size size) override;
  void bannerViewDidFailToReceiveAdWithError(TVXDynamicHeightSearchBannerView& view, const tvx::ErrorRef& error) override;
  void bannerViewDidReceiveLandingPageURL(TVXDynamicHeightSearchBannerView& view, const tvx::URL& url) override;

 protected:
  TVXInternalSearchBannerView(const tvx::Rect& frame, TVXAdSize adSize) : TVXInternalBannerView(frame, adSize) {}

 private:
  std::shared_ptr<TVXDynamicHeightSearchBannerView> dynamicHeightAdView_;
};
