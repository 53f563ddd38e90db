// The base of the SDK's ad views: a view with the ad's event context that tells the rest of the
// SDK when it moves to a window and when its size changes; and the names of the notifications
// that the ad container views post and observe. Main thread only; notifications are posted on
// the main thread.
#pragma once

#include <memory>

#include "foundation/TVXEventContext.h"
#include "platform/uikit/View.h"

extern const char* const TVXMainThreadNotificationAdViewDidMoveToWindow;            // "com.tavrix.mt.ad-view.window-move.did"
extern const char* const TVXMainThreadNotificationAdViewSizeDidChange;              // "com.tavrix.mt.ad-view.size-change.did"
extern const char* const TVXMainThreadNotificationAdIntrinsicContentSizeDidChange;  // "com.tavrix.mt.ad-view.intrinsic-content-size-change.did"
extern const char* const TVXMainThreadNotificationPublisherAdSizeDidChange;         // "com.tavrix.mt.ad.publisher-size.change.did"
extern const char* const TVXNotificationAdSizeDidChange;                            // "com.tavrix.ad.size-change.did"
// The previous intrinsic size ({"width", "height"}) in an intrinsic-size change.
extern const char* const TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey;

class TVXView : public tvx::View, public TVXEventContextSource {
 public:
  static std::shared_ptr<TVXView> create(const tvx::Rect& frame, TVXEventContextRef context);

  TVXEventContextRef context() const override { return context_; }

  // Posts the window-move notification, every time.
  void didMoveToWindow() override;
  // Posts the size-change notification when the frame's size differs from the last one seen,
  // after rounding each side to the nearest point (halves toward zero).
  void layoutSubviews() override;

 protected:
  TVXView(const tvx::Rect& frame, TVXEventContextRef context);
  // Containers: takes the old content out and adds the new one centred by constraints; false
  // when the view is the content already.
  bool replaceContentView(tvx::ViewRef& content, const tvx::ViewRef& view);

 private:
  tvx::Size lastSize_;
  const TVXEventContextRef context_;
};
