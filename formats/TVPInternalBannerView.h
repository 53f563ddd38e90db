// The internal view of the publisher-console banner: it records manual impressions and refuses
// TVPBannerViewOptions among its ad options (the banner's own properties carry them). Main
// thread only, like its base.
#pragma once

#include "formats/TVXInternalBannerView.h"

class TVPInternalBannerView : public TVXInternalBannerView {
 public:
  // Framed at the origin with the resolved ad size, which counts as set; the delegate is held weakly.
  static std::shared_ptr<TVPInternalBannerView> create(TVXAdSize adSize, tvx::Point origin,
                                                       std::weak_ptr<TVXInternalBannerViewDelegate> delegate);

  // Posts the manual impression of the shown ad on the main queue (at once when there).
  void recordImpression();
  // Drops every TVPBannerViewOptions with a console line each; with nothing left the stored
  // options stay.
  void setAdOptions(const TVXAdLoaderOptionsArray& options) override;

 protected:
  using TVXInternalBannerView::TVXInternalBannerView;
};
