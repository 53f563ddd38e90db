/*
 * Shows a media content by hosting the content's own view as a subview that fills this one.
 * setMediaContent takes the public wrapper and passes its internal content to
 * setInternalMediaContent, which lets go of the old observers and hosted view before it installs
 * new ones. mediaContent goes the other way and builds a wrapper on demand when only internal
 * content was set.
 */
#include "TavrixMobileAds/TVXMediaView.h"

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "native/TVXAdVideoController.h"
#include "native_ads/TVXAdMediaContent.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXMediaContentDisplaying.h"
#include "native_ads/TVXPublicNativeAdNotifications.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXMediaView> TVXMediaView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXMediaView(frame));
}

TVXMediaView::TVXMediaView(const tvx::Rect& frame) : tvx::View(frame), observers_(std::make_shared<TVXObserverCollection>()) {}

std::shared_ptr<TVXMediaContent> TVXMediaView::mediaContent() {
  // The new wrapper is kept, so later calls return the same object. With neither content set the
  // result is null.
  if (!mediaContent_ && internalMediaContent_) {
    mediaContent_ = TVXMediaContent::create();
    mediaContent_->setInternalMediaContent(internalMediaContent_);
  }
  return mediaContent_;
}

void TVXMediaView::setMediaContent(const std::shared_ptr<TVXMediaContent>& mediaContent) {
  // Setting the same wrapper again leaves the hosted view and its observers untouched.
  if (mediaContent == mediaContent_) return;
  mediaContent_ = mediaContent;
  setInternalMediaContent(mediaContent ? mediaContent->internalMediaContent() : nullptr);
  auto customAd = mediaContent ? mediaContent->internalCustomNativeAd() : nullptr;
  auto video = internalMediaContent_ ? internalMediaContent_->videoController() : nullptr;
  // Runs after the internal content has been replaced, so the posted view already hosts the new
  // video.
  if (customAd && video && video->hasVideoContent()) {
    TVXPostNotification(tvx::kNativeAdDidUpdateMeasurementView, customAd, tvx::Value::dictionary({{"view", tvx::Value(sharedView())}}));
  }
}

void TVXMediaView::setInternalMediaContent(const std::shared_ptr<TVXMediaContentDisplaying>& content) {
  observers_ = std::make_shared<TVXObserverCollection>();
  // A content's view may since have been moved into another parent; it is removed only while this
  // view is still the parent.
  if (hostedView_ && hostedView_->superview().get() == this) hostedView_->removeFromSuperview();
  hostedView_ = nullptr;
  internalMediaContent_ = content;
  if (!content) return;
  if (auto object = std::dynamic_pointer_cast<tvx::Object>(content)) {
    // The weak pointer keeps the observer from holding the view alive.
    std::weak_ptr<TVXMediaView> weakSelf = std::static_pointer_cast<TVXMediaView>(sharedView());
    observers_->addObserverForName(TVXNotificationMediaContentVideoDidLoad, object, tvx::OperationQueue::mainQueue(),
                                   [weakSelf](const tvx::Notification&) {
                                     if (auto self = weakSelf.lock()) self->invalidateIntrinsicContentSize();
                                   });
  }
  hostedView_ = content->mediaView();
  if (!hostedView_) return;
  // The frame matches the bounds now, and the flexible width and height let it follow later
  // resizes.
  hostedView_->setFrame(bounds());
  hostedView_->setAutoresizingMask(tvx::ViewAutoresizingFlexibleWidth | tvx::ViewAutoresizingFlexibleHeight);
  addSubview(hostedView_);
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

tvx::Size TVXMediaView::intrinsicContentSize() const {
  return internalMediaContent_ ? internalMediaContent_->intrinsicContentSize() : tvx::Size{0, 0};
}

void TVXMediaView::setContentMode(long mode) { contentMode_ = mode; }
