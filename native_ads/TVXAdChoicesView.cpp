/*
 * Hosts one replaceable content view, takes its intrinsic size from it and keeps it centred.
 * Setting a view detaches the previous one and requests a layout pass, which does the centring.
 */
#include "TavrixMobileAds/TVXAdChoicesView.h"

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXAdChoicesView> TVXAdChoicesView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXAdChoicesView(frame));
}

TVXAdChoicesView::TVXAdChoicesView(const tvx::Rect& frame) : tvx::View(frame) {}

void TVXAdChoicesView::setAdChoicesContentView(const tvx::ViewRef& view) {
  // The parent test leaves the old view in place if it has since been moved into another view.
  if (adChoicesContentView_ && adChoicesContentView_->superview().get() == this) adChoicesContentView_->removeFromSuperview();
  adChoicesContentView_ = view;
  if (view) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(view);
  }
  setNeedsLayout();
}

tvx::Size TVXAdChoicesView::intrinsicContentSize() const {
  return adChoicesContentView_ ? adChoicesContentView_->intrinsicContentSize() : tvx::Size{0, 0};
}

void TVXAdChoicesView::layoutSubviews() {
  tvx::View::layoutSubviews();
  if (!adChoicesContentView_) return;
  tvx::Rect b = bounds();
  // Bounds at (10, 0) sized 40 x 20 give the centre (30, 10).
  adChoicesContentView_->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
}
