// The container of interscroller ads: a clipping view with an optional header and footer label
// that scrolls over its ad view, which stays fixed in the centre of the window's safe area.
// Main thread only.
#pragma once

#include "foundation/TVXView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Label.h"

class TVXInterscrollerContainerAdView : public TVXView {
 public:
  // The configuration (the ad configuration's "ad_cover") may hold "header" and "footer"
  // dictionaries with "text", "height" and "text_size"; a label exists only for a height of 0
  // or more.
  static std::shared_ptr<TVXInterscrollerContainerAdView> create(const tvx::Rect& frame, TVXEventContextRef context,
                                                                 const tvx::Value& configuration);

  const std::shared_ptr<tvx::Label>& headerView() const { return headerView_; }
  const std::shared_ptr<tvx::Label>& footerView() const { return footerView_; }
  const tvx::ViewRef& adView() const { return adView_; }
  // The first non-nil view is added behind the labels; a later one posts an error event.
  void setAdView(const tvx::ViewRef& adView);

  // The ad view's place in the old window ends with the move; in the new one it is centred.
  void willMoveToWindow(const std::shared_ptr<tvx::Window>& newWindow) override;
  void didMoveToWindow() override;
  tvx::Size intrinsicContentSize() const override;

 protected:
  using TVXView::TVXView;

 private:
  std::shared_ptr<tvx::Label> makeLabel(const tvx::Value& configuration) const;

  std::shared_ptr<tvx::Label> headerView_;
  std::shared_ptr<tvx::Label> footerView_;
  tvx::ViewRef adView_;
};
