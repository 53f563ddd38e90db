/*
 * Two paths set the content's size, and both end in constrainSubviewToSize: setView uses the new
 * view's own frame, and a notification from the followed source uses the ad size in its user info.
 * Sizing needs content first, so a size that arrives while there is none is dropped, not kept for
 * later.
 */
#include "formats/TVXContainerAdView.h"

#include "TavrixMobileAds/TVXAdSize.h"
#include "foundation/TVXCollections.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXContainerAdView> TVXContainerAdView::create(const tvx::Rect& frame, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXContainerAdView(frame, std::move(context)));
}

void TVXContainerAdView::setView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  // A null view leaves here because its frame is read below.
  if (!replaceContentView(view_, view) || !view) return;
  constrainSubviewToSize(view->frame().size);
}

void TVXContainerAdView::constrainSubviewToSize(tvx::Size size) {
  TVX_CHECK_MAIN_THREAD();
  if (!view_) return;
  // The old pair must go before the list is overwritten: with content going from 320x50 to
  // 300x250, widths of 320 and 300 would otherwise both be required.
  tvx::LayoutConstraint::deactivateConstraints(fixedSizeConstraints_);
  fixedSizeConstraints_ = {view_->widthAnchor().constraintEqualToConstant(size.width),
                           view_->heightAnchor().constraintEqualToConstant(size.height)};
  tvx::LayoutConstraint::activateConstraints(fixedSizeConstraints_);
}

void TVXContainerAdView::setResizeMessageSource(const tvx::ObjectRef& source) {
  TVX_CHECK_MAIN_THREAD();
  if (source == resizeMessageSource_.lock()) return;
  resizeMessageSource_ = source;
  if (!source) {
    observer_.reset();
    return;
  }
  observer_ = std::make_shared<TVXObserverCollection>();
  // The view owns the collection, so the handler captures it weakly to avoid keeping it alive.
  auto weakSelf = tvx::weakFrom(this);
  observer_->addObserverForName(TVXMainThreadNotificationPublisherAdSizeDidChange, source, nullptr,
                                [weakSelf](const tvx::Notification& notification) {
                                  if (auto self = weakSelf.lock()) self->updateSizeFromNotification(notification);
                                });
}

void TVXContainerAdView::updateSizeFromNotification(const tvx::Notification& notification) {
  tvx::Value dictionary = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, "size", TVXClass::Dictionary);
  // A missing "size", or one of another type, keeps the current constraints, as does an invalid ad
  // size.
  if (dictionary.isNull()) return;
  TVXAdSize adSize = TVXAdSizeFromDictionary(dictionary);
  if (!IsTVXAdSizeValid(adSize)) return;
  constrainSubviewToSize(CGSizeFromTVXAdSize(adSize));
}

tvx::Size TVXContainerAdView::intrinsicContentSize() const {
  return view_ ? view_->intrinsicContentSize() : tvx::View::intrinsicContentSize();
}
