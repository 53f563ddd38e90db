/*
 * Wraps one content view and keeps it in the middle as sizes change. create() installs the content
 * first and then subscribes to the size notifications of the message source. A usable notification
 * resizes the content and goes through setContentSize(), which ends by telling the source; an
 * unusable one ends as an error event.
 */
#include "formats/TVXSizedAdView.h"

#include <cmath>

#include "TavrixMobileAds/TVXAdSize.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXSizedAdView> TVXSizedAdView::create(const tvx::ViewRef& view, tvx::Size size, TVXEventContextRef context,
                                                       const tvx::ObjectRef& messageSource) {
  TVX_CHECK_MAIN_THREAD();
  auto sized = tvx::adoptMainThreadObject(new TVXSizedAdView(size, std::move(context), messageSource));
  sized->setUpContentView(view);
  // The subscription is made here because a weak pointer needs the finished shared owner. A strong
  // one in the block would tie the view to its own observer.
  std::weak_ptr<TVXSizedAdView> weak = sized;
  sized->observers_->addObserverForName(TVXMainThreadNotificationPublisherAdSizeDidChange, messageSource, nullptr,
                                        [weak](const tvx::Notification& notification) {
                                          if (auto self = weak.lock()) self->updateAdSizeFromNotification(notification);
                                        });
  return sized;
}

TVXSizedAdView::TVXSizedAdView(tvx::Size size, TVXEventContextRef context, const tvx::ObjectRef& messageSource)
    : TVXView(tvx::Rect(tvx::Point{}, size), std::move(context)),
      messageSource_(messageSource),
      observers_(std::make_shared<TVXObserverCollection>()),
      contentSize_(size) {}

void TVXSizedAdView::setUpContentView(const tvx::ViewRef& view) {
  if (!view) return;
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  // The middle in this view's own coordinates: bounds of 320 by 50 at the origin give (160, 25).
  view->setCenter(tvx::Point{bounds().midX(), bounds().midY()});
  view->setAutoresizingMask(tvx::ViewAutoresizingFlexibleLeftMargin | tvx::ViewAutoresizingFlexibleRightMargin |
                            tvx::ViewAutoresizingFlexibleTopMargin | tvx::ViewAutoresizingFlexibleBottomMargin);
  view_ = view;
  addSubview(view);
}

void TVXSizedAdView::layoutSubviews() {
  TVXView::layoutSubviews();
  if (view_) view_->setCenter(tvx::Point{bounds().midX(), bounds().midY()});
}

void TVXSizedAdView::setContentSize(tvx::Size size) {
  TVX_CHECK_MAIN_THREAD();
  // Kept before the overwrite, since the notification below carries the old size.
  tvx::Size previous = contentSize_;
  contentSize_ = size;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  // Once the source has ended nothing is posted, but the new size and the layout request still
  // stand.
  if (auto source = messageSource_.lock()) {
    TVXPostNotification(TVXMainThreadNotificationAdIntrinsicContentSizeDidChange, source,
                        tvx::Value(tvx::Dictionary{{TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey,
                                                    TVXDictionaryFromCGSize(previous)}}));
  }
}

void TVXSizedAdView::updateAdSizeFromNotification(const tvx::Notification& notification) {
  tvx::Value dictionary = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, "size", TVXClass::Dictionary);
  tvx::Size size = CGSizeFromTVXAdSize(TVXAdSizeFromDictionary(dictionary));
  // A size no view can take (not a number, infinite, negative) leaves the content as it is.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.height < 0) {
    TVXPostErrorEvent(context(), "Publisher size notification has an invalid size. %@", dictionary);
    return;
  }
  // Only the size changes here; the layout that setContentSize() asks for centres the content
  // again.
  if (view_) view_->setFrame(tvx::Rect(view_->frame().origin, size));
  setContentSize(size);
}

void TVXSizedAdView::mediationBannerInnerRefreshWithView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  if (view == view_) return;
  if (view_) view_->removeFromSuperview();
  // Cleared first because setUpContentView() returns early on null: a null replacement then leaves
  // no content view instead of the removed one.
  view_.reset();
  setUpContentView(view);
}
