// The search banner view: with the fluid ad size it shows search ads that a hosted search page
// renders for a search request and grows to the height the page asks for; with any other size
// it loads as a plain banner. Main thread only, like TVXBannerView.
#pragma once

#include <memory>

#include "TavrixMobileAds/TVXBannerView.h"
#include "TavrixMobileAds/TVXExport.h"

class TVX_EXPORT TVXSearchBannerView : public TVXBannerView {
 public:
  static std::shared_ptr<TVXSearchBannerView> create(TVXAdSize adSize, tvx::Point origin = {});
  std::string description() const override { return "<TVXSearchBannerView>"; }

 protected:
  TVXSearchBannerView(const tvx::Rect& frame, TVXAdSize adSize) : TVXBannerView(frame, adSize) {}
  std::shared_ptr<TVXInternalBannerView> makeInternalBannerView(
      TVXAdSize adSize, const std::weak_ptr<TVXInternalBannerViewDelegate>& delegate) override;
};
