/*
 * Holds one content view whose width follows the container's through a weak constraint, and
 * reports that view's intrinsic size as its own.
 */
#include "formats/TVXFluidContainerAdView.h"

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXFluidContainerAdView> TVXFluidContainerAdView::create(const tvx::Rect& frame, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXFluidContainerAdView(frame, std::move(context)));
}

void TVXFluidContainerAdView::setView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  // A refused replacement or a null view ends here, so no second width constraint is added.
  if (!replaceContentView(view_, view) || !view) return;
  auto width = view->widthAnchor().constraintEqualToAnchorMultiplier(widthAnchor(), 1, 0);
  width->setPriority(249);
  width->setActive(true);
}

tvx::Size TVXFluidContainerAdView::intrinsicContentSize() const {
  return view_ ? view_->intrinsicContentSize() : tvx::View::intrinsicContentSize();
}
