// The container of fluid banners: its content is centred and fills its width unless something
// stronger says otherwise. Main thread only.
#pragma once

#include "foundation/TVXView.h"

class TVXFluidContainerAdView : public TVXView {
 public:
  static std::shared_ptr<TVXFluidContainerAdView> create(const tvx::Rect& frame, TVXEventContextRef context);

  const tvx::ViewRef& view() const { return view_; }
  // Replaces the content (the same view is ignored), centred, its width that of the container
  // at a low priority (249).
  void setView(const tvx::ViewRef& view);
  tvx::Size intrinsicContentSize() const override;

 protected:
  using TVXView::TVXView;

 private:
  tvx::ViewRef view_;
};
