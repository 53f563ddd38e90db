// The view that gives a rendered ad the size its response asked for: it centres its content
// view and follows the publisher's size changes, and tells the ad (its message source) when
// its intrinsic size changes. Main thread only; the publisher-size notification arrives on the
// main thread.
#pragma once

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXView.h"
#include "platform/foundation/NotificationCenter.h"

class TVXSizedAdView : public TVXView {
 public:
  // The frame is the size at the origin; the message source is held weakly.
  static std::shared_ptr<TVXSizedAdView> create(const tvx::ViewRef& view, tvx::Size size, TVXEventContextRef context,
                                                const tvx::ObjectRef& messageSource);

  const tvx::ViewRef& view() const { return view_; }
  tvx::Size contentSize() const { return contentSize_; }
  // Stores the size, asks for layout and posts the intrinsic-size change with the previous size.
  void setContentSize(tvx::Size size);
  // A mediated banner's new view replaces the content view (the same view is ignored).
  void mediationBannerInnerRefreshWithView(const tvx::ViewRef& view);
  // Publisher-size notification: the content takes the resolved size of its "size" dictionary.
  void updateAdSizeFromNotification(const tvx::Notification& notification);

  void layoutSubviews() override;
  tvx::Size intrinsicContentSize() const override { return contentSize_; }

 protected:
  TVXSizedAdView(tvx::Size size, TVXEventContextRef context, const tvx::ObjectRef& messageSource);

 private:
  void setUpContentView(const tvx::ViewRef& view);

  tvx::ViewRef view_;
  std::weak_ptr<tvx::Object> messageSource_;
  std::shared_ptr<TVXObserverCollection> observers_;
  tvx::Size contentSize_;
};
