/*
 * Which child may be attached is decided by two members, viewToSwap_ and snapshotView_, against
 * which addSubview compares its argument. Swapping and restoring both go through that filter, so
 * the child attached either way fills the bounds and resizes with them.
 */
#include "web/TVXSwappableView.h"

#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXSwappableView> TVXSwappableView::create(const tvx::ViewRef& viewToSwap, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXSwappableView(viewToSwap, std::move(context)));
  view->addSubview(viewToSwap);
  return view;
}

TVXSwappableView::TVXSwappableView(const tvx::ViewRef& viewToSwap, TVXEventContextRef context)
    : TVXView(viewToSwap ? viewToSwap->frame() : tvx::Rect(), std::move(context)), viewToSwap_(viewToSwap) {}

void TVXSwappableView::addSubview(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  if (!view) return;
  if (view != viewToSwap_ && view != snapshotView_) {
    TVXPostErrorEvent(context(), "Attempted to add subview to swappable view.");
    return;
  }
  tvx::View::addSubview(view);
  view->setFrame(bounds());
  view->setAutoresizingMask(tvx::ViewAutoresizingFlexibleWidth | tvx::ViewAutoresizingFlexibleHeight);
}

void TVXSwappableView::swapViewForImage() {
  TVX_CHECK_MAIN_THREAD();
  if (snapshotView_ || !viewToSwap_) return;
  tvx::ViewRef snapshot = viewToSwap_->snapshotViewAfterScreenUpdates(false);
  if (!snapshot) {
    TVXPostErrorEvent(context(), "Failed to create a snapshot view.");
    snapshot = tvx::View::create(viewToSwap_->frame());
  }
  // Must be stored before addSubview, which would otherwise refuse the snapshot as a foreign view
  // and post an error event.
  snapshotView_ = snapshot;
  addSubview(snapshot);
  // A presenter may already have moved the view into its own hierarchy; the parent check keeps
  // this from pulling it out of there.
  if (viewToSwap_->superview() == sharedView()) viewToSwap_->removeFromSuperview();
}

void TVXSwappableView::restoreSwappedView() {
  TVX_CHECK_MAIN_THREAD();
  // The view goes back before the snapshot leaves, so one of them is attached throughout. Clearing
  // snapshotView_ lets the next swap run.
  addSubview(viewToSwap_);
  if (snapshotView_) snapshotView_->removeFromSuperview();
  snapshotView_.reset();
}

tvx::Size TVXSwappableView::intrinsicContentSize() const {
  return viewToSwap_ ? viewToSwap_->intrinsicContentSize() : tvx::View::intrinsicContentSize();
}
