// A view that holds one view (the creative's web view) and can lend it out: while the view is
// away (shown by a full-screen presenter) a snapshot of it stands in its place. Main thread
// only.
#pragma once

#include "foundation/TVXView.h"

class TVXSwappableView : public TVXView {
 public:
  // Takes the view's frame as its own and adds it.
  static std::shared_ptr<TVXSwappableView> create(const tvx::ViewRef& viewToSwap, TVXEventContextRef context);

  // Only the view to swap and the current snapshot may be added; each fills the bounds and
  // follows their size. Any other view posts an error event and is not added.
  void addSubview(const tvx::ViewRef& view);

  // Puts a snapshot (an empty view of the same frame when none can be made) in place of the
  // view and takes the view out when it is still here. Nothing while a snapshot stands in.
  void swapViewForImage();
  // Adds the view back and drops the snapshot.
  void restoreSwappedView();

  const tvx::ViewRef& viewToSwap() const { return viewToSwap_; }
  const tvx::ViewRef& snapshotView() const { return snapshotView_; }
  tvx::Size intrinsicContentSize() const override;

 protected:
  TVXSwappableView(const tvx::ViewRef& viewToSwap, TVXEventContextRef context);

 private:
  tvx::ViewRef viewToSwap_;
  tvx::ViewRef snapshotView_;
};
