// The container that a banner ad hands to the banner view: it holds its content centred at a
// fixed size that follows the publisher's size changes. Main thread only; the publisher-size
// notification arrives on the main thread.
#pragma once

#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXView.h"
#include "platform/foundation/NotificationCenter.h"

class TVXContainerAdView : public TVXView {
 public:
  static std::shared_ptr<TVXContainerAdView> create(const tvx::Rect& frame, TVXEventContextRef context);

  const tvx::ViewRef& view() const { return view_; }
  // Replaces the content (the same view is ignored), centred and fixed at its frame's size.
  void setView(const tvx::ViewRef& view);
  // Replaces the content's two size constraints (nothing without content).
  void constrainSubviewToSize(tvx::Size size);
  const std::vector<std::shared_ptr<tvx::LayoutConstraint>>& fixedSizeConstraints() const { return fixedSizeConstraints_; }

  // The sender of publisher-size notifications to follow (held weakly; nil stops following).
  std::shared_ptr<tvx::Object> resizeMessageSource() const { return resizeMessageSource_.lock(); }
  void setResizeMessageSource(const tvx::ObjectRef& source);

  tvx::Size intrinsicContentSize() const override;

 protected:
  using TVXView::TVXView;

 private:
  void updateSizeFromNotification(const tvx::Notification& notification);

  std::vector<std::shared_ptr<tvx::LayoutConstraint>> fixedSizeConstraints_;
  std::shared_ptr<TVXObserverCollection> observer_;
  tvx::ViewRef view_;
  std::weak_ptr<tvx::Object> resizeMessageSource_;
};
