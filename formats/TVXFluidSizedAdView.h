// The sized view of fluid banners: full width, with the height that the creative reports
// through the ad's content-size notification, its content centred vertically. Main thread only;
// the height notification is delivered on the main operation queue.
#pragma once

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/View.h"

class TVXFluidSizedAdView : public tvx::View {
 public:
  // The message source (held weakly) posts the content-size notifications.
  static std::shared_ptr<TVXFluidSizedAdView> create(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource);

  const tvx::ViewRef& view() const { return view_; }
  // No intrinsic metric until the creative reports a height.
  double contentHeight() const { return contentHeight_; }
  // A change invalidates the intrinsic size, asks for layout and posts the intrinsic-size
  // change (previous width: no intrinsic metric).
  void setContentHeight(double height);
  // A "height" that is a finite, non-negative number becomes the content height; anything else
  // posts an error event and the height stays.
  void updateContentHeightValueFromNotification(const tvx::Notification& notification);

  tvx::Size intrinsicContentSize() const override;
  void layoutSubviews() override;

 protected:
  explicit TVXFluidSizedAdView(const tvx::ObjectRef& messageSource);

 private:
  tvx::ViewRef view_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<tvx::Object> messageSource_;
  double contentHeight_ = tvx::kViewNoIntrinsicMetric;
};
