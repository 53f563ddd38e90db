/*
 * Builds the public search banner and the internal view behind it, both sized from the same kind
 * of ad size value. create must run on the main thread and finishes the view with commonSetUp
 * before handing it out.
 */
#include "TavrixMobileAds/TVXSearchBannerView.h"

#include "formats/TVXInternalSearchBannerView.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXSearchBannerView> TVXSearchBannerView::create(TVXAdSize adSize, tvx::Point origin) {
  TVX_CHECK_MAIN_THREAD();
  TVXLogPublicAPIUsage("-[TVXBannerView initWithAdSize:origin:]", nullptr);
  tvx::Size size = CGSizeFromTVXAdSize(adSize);
  auto view = tvx::adoptMainThreadObject(new TVXSearchBannerView(tvx::Rect(origin.x, origin.y, size.width, size.height), adSize));
  view->commonSetUp();
  return view;
}

std::shared_ptr<TVXInternalBannerView> TVXSearchBannerView::makeInternalBannerView(
    TVXAdSize adSize, const std::weak_ptr<TVXInternalBannerViewDelegate>& delegate) {
  tvx::Size size = CGSizeFromTVXAdSize(adSize);
  // The frame starts at 0,0 because the public view already carries the origin.
  auto view = TVXInternalSearchBannerView::create(tvx::Rect(0, 0, size.width, size.height), adSize);
  view->setDelegate(delegate);
  view->setAdSize(adSize);
  return view;
}
