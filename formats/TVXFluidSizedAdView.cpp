/*
 * Gives a fluid banner its height. A size notification from the message source is checked, stored
 * as the content height and announced in a further notification, while layout centres the content
 * at that height. Until a height is known, the content's own intrinsic height stands in, and after
 * that the bounds.
 */
#include "formats/TVXFluidSizedAdView.h"

#include <cmath>

#include "foundation/TVXCollections.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXView.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXFluidSizedAdView> TVXFluidSizedAdView::create(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource) {
  TVX_CHECK_MAIN_THREAD();
  auto fluid = tvx::adoptMainThreadObject(new TVXFluidSizedAdView(messageSource));
  if (view) {
    // layoutSubviews sets the frame by hand, so neither constraints nor autoresizing may move the
    // view.
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    view->setAutoresizingMask(tvx::ViewAutoresizingNone);
    fluid->view_ = view;
    fluid->addSubview(view);
  }
  // The observer is owned by the view it calls; a strong capture would keep both alive for good.
  std::weak_ptr<TVXFluidSizedAdView> weak = fluid;
  fluid->observers_->addObserverForName(TVXNotificationAdSizeDidChange, messageSource, tvx::OperationQueue::mainQueue(),
                                        [weak](const tvx::Notification& notification) {
                                          if (auto self = weak.lock()) self->updateContentHeightValueFromNotification(notification);
                                        });
  fluid->setNeedsLayout();
  return fluid;
}

TVXFluidSizedAdView::TVXFluidSizedAdView(const tvx::ObjectRef& messageSource)
    : tvx::View(tvx::Rect()), observers_(std::make_shared<TVXObserverCollection>()), messageSource_(messageSource) {}

void TVXFluidSizedAdView::updateContentHeightValueFromNotification(const tvx::Notification& notification) {
  // Numbers and numeric text answer; a height that no view can take is refused like a missing one.
  double height = TVXDoubleForKeyWithDefaultValue(notification.userInfo, "height", std::nan(""));
  // A missing height arrives as NaN, so the finite check covers it too.
  if (!std::isfinite(height) || height < 0) {
    TVXPostErrorEvent(TVXEventContextForObject(messageSource_.lock()), "Content size notification is missing a valid height. %@",
                      notification.userInfo);
    return;
  }
  setContentHeight(height);
}

void TVXFluidSizedAdView::setContentHeight(double height) {
  TVX_CHECK_MAIN_THREAD();
  // Repeated reports of the same height cause no new layout and no notification.
  if (height == contentHeight_) return;
  // Built before the assignment below, since it must carry the old height.
  tvx::Value userInfo(tvx::Dictionary{{TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey,
                                       TVXDictionaryFromCGSize({tvx::kViewNoIntrinsicMetric, contentHeight_})}});
  contentHeight_ = height;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
  if (auto source = messageSource_.lock()) {
    TVXPostNotification(TVXMainThreadNotificationAdIntrinsicContentSizeDidChange, source, std::move(userInfo));
  }
}

tvx::Size TVXFluidSizedAdView::intrinsicContentSize() const {
  double height = contentHeight_;
  if (height == tvx::kViewNoIntrinsicMetric && view_) height = view_->intrinsicContentSize().height;
  return {tvx::kViewNoIntrinsicMetric, height};
}

void TVXFluidSizedAdView::layoutSubviews() {
  tvx::View::layoutSubviews();
  if (!view_) return;
  double height = intrinsicContentSize().height;
  if (height == tvx::kViewNoIntrinsicMetric) height = bounds().size.height;
  // With bounds 100 high and content 60, y is 20; content 140 high gets y -20 and overhangs
  // equally at both ends.
  view_->setFrame(tvx::Rect(0, (bounds().size.height - height) * 0.5, bounds().size.width, height));
}
