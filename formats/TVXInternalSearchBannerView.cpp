/*
 * Gives a search banner one of two ways to work, chosen when it is created. For the fluid size in
 * a supported environment, a dynamic-height child view does the loading, and its callbacks are
 * passed on to this view's delegate as if they were the banner's own. Otherwise there is no child,
 * and loading and sizing are left to the base class. The other methods therefore test for the
 * child first.
 */
#include "formats/TVXInternalSearchBannerView.h"

#include "core/TVXApplication.h"
#include "foundation/TVXErrors.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "web/TVXURLOpener.h"

std::shared_ptr<TVXInternalSearchBannerView> TVXInternalSearchBannerView::create(const tvx::Rect& frame, TVXAdSize adSize) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXInternalSearchBannerView(frame, adSize));
  // Has to wait until the view is shared, which is also needed to make it the child's delegate
  // below.
  view->initializeAdSource();
  tvx::ErrorRef error;
  if (TVXAdSizeEqualToSize(adSize, TVXAdSizeFluid) && TVXEnvironmentIsSupported(std::nullopt, &error)) {
    tvx::Size size = view->bounds().size;
    auto search = TVXDynamicHeightSearchBannerView::create(tvx::Rect(0, 0, size.width, size.height));
    // Only the width follows the banner; the height is set when the child reports its content
    // size.
    search->setAutoresizingMask(tvx::ViewAutoresizingFlexibleWidth);
    search->setDelegate(std::static_pointer_cast<TVXDynamicHeightSearchBannerViewDelegate>(view));
    search->setAdUnitID(view->adUnitID());
    view->addSubview(search);
    view->dynamicHeightAdView_ = std::move(search);
  }
  return view;
}

void TVXInternalSearchBannerView::loadRequest(std::shared_ptr<TVXRequest> request) {
  TVX_CHECK_MAIN_THREAD();
  if (!dynamicHeightAdView_) {
    TVXInternalBannerView::loadRequest(std::move(request));
    return;
  }
  tvx::ErrorRef error;
  // Checked again for each load, since the request may carry an ad string, which create() did not
  // have.
  if (!TVXEnvironmentIsSupported(request ? request->adString() : std::nullopt, &error)) {
    std::weak_ptr<TVXInternalSearchBannerView> weak = std::static_pointer_cast<TVXInternalSearchBannerView>(sharedView());
    // The failure arrives after loadRequest has returned. The weak reference keeps a waiting
    // report from holding the view; if the view is gone by then, nobody is told. Going through the
    // child's callback gives the error the same conversion as other failures.
    tvx::DispatchQueue::main()->async([weak, error] {
      auto self = weak.lock();
      if (self && self->dynamicHeightAdView_) self->bannerViewDidFailToReceiveAdWithError(*self->dynamicHeightAdView_, error);
    });
    return;
  }
  dynamicHeightAdView_->loadRequest(request);
}

void TVXInternalSearchBannerView::setFrame(const tvx::Rect& frame) {
  // A frame of 320 by 0 hides the child, for example; one zero side is enough.
  TVXInternalBannerView::setFrame(frame);
  // Shown again once the banner has room.
  if (dynamicHeightAdView_) dynamicHeightAdView_->setHidden(frame.size.width == 0 || frame.size.height == 0);
}

void TVXInternalSearchBannerView::setAdUnitID(std::optional<std::string> adUnitID) {
  // The child is served first because the next line moves the string away.
  if (dynamicHeightAdView_) dynamicHeightAdView_->setAdUnitID(adUnitID);
  TVXInternalBannerView::setAdUnitID(std::move(adUnitID));
}

tvx::Size TVXInternalSearchBannerView::intrinsicContentSize() const {
  if (!dynamicHeightAdView_) return TVXInternalBannerView::intrinsicContentSize();
  // No width of its own, only the child's current height: after a content size of 320 by 180 it is
  // 180.
  return tvx::Size{tvx::kViewNoIntrinsicMetric, dynamicHeightAdView_->frame().size.height};
}

void TVXInternalSearchBannerView::bannerViewDidReceiveAd(TVXDynamicHeightSearchBannerView&) {
  if (auto delegate = this->delegate()) delegate->bannerViewDidReceiveAd(*this);
}

void TVXInternalSearchBannerView::bannerViewDidUpdateDesiredContentSize(TVXDynamicHeightSearchBannerView& view, tvx::Size size) {
  // The frame must change before the other two steps, because intrinsicContentSize() reads its
  // height from it.
  view.setFrame(tvx::Rect(0, 0, size.width, size.height));
  invalidateIntrinsicContentSize();
  if (auto delegate = this->delegate()) delegate->adViewIntrinsicContentSizeDidChange(*this);
}

void TVXInternalSearchBannerView::bannerViewDidFailToReceiveAdWithError(TVXDynamicHeightSearchBannerView&,
                                                                        const tvx::ErrorRef& error) {
  // The delegate gets the error converted to a request error, not the child's own.
  if (auto delegate = this->delegate()) delegate->bannerViewDidFailToReceiveAdWithError(*this, TVXRequestErrorFromNSError(error));
}

void TVXInternalSearchBannerView::bannerViewDidReceiveLandingPageURL(TVXDynamicHeightSearchBannerView&, const tvx::URL& url) {
  // The landing page URL stands for a click: the delegate hears of it before the URL is opened.
  if (auto delegate = this->delegate()) delegate->bannerViewDidRecordClick(*this);
  TVXURLOpener::sharedInstance()->openURL(url, nullptr);
}
