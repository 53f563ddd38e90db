/*
 * Announces a view's window moves and size changes as notifications, and swaps the centred content
 * of container views. lastSize_ carries the size from construction through the layout passes, so a
 * pass that leaves the size alone stays silent. The notification names shared with other views are
 * defined here too.
 */
#include "foundation/TVXView.h"

#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXViewLayout.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

const char* const TVXMainThreadNotificationAdViewDidMoveToWindow = "com.tavrix.mt.ad-view.window-move.did";
const char* const TVXMainThreadNotificationAdViewSizeDidChange = "com.tavrix.mt.ad-view.size-change.did";
const char* const TVXMainThreadNotificationAdIntrinsicContentSizeDidChange =
    "com.tavrix.mt.ad-view.intrinsic-content-size-change.did";
const char* const TVXMainThreadNotificationPublisherAdSizeDidChange = "com.tavrix.mt.ad.publisher-size.change.did";
const char* const TVXNotificationAdSizeDidChange = "com.tavrix.ad.size-change.did";
const char* const TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey =
    "TVXNotificationAdPreviousIntrinsicContentSizeUserInfoKey";

std::shared_ptr<TVXView> TVXView::create(const tvx::Rect& frame, TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXView(frame, std::move(context)));
}

// Starting from the initial frame's size keeps the first layout pass from reporting a change when
// nothing was resized.
TVXView::TVXView(const tvx::Rect& frame, TVXEventContextRef context)
    : tvx::View(frame), lastSize_(frame.standardized().size), context_(std::move(context)) {}

void TVXView::didMoveToWindow() {
  tvx::View::didMoveToWindow();
  TVXPostNotification(TVXMainThreadNotificationAdViewDidMoveToWindow, sharedView());
}

void TVXView::layoutSubviews() {
  tvx::View::layoutSubviews();
  tvx::Size size = frame().standardized().size;
  if (TVXCGSizeApproximatelyEqualToSize(size, lastSize_)) return;
  // Stored only when a change is reported, so small steps add up: from 320, a width of 320.3 is
  // ignored, and 320.6 is still compared with 320 and posts.
  lastSize_ = size;
  TVXPostNotification(TVXMainThreadNotificationAdViewSizeDidChange, sharedView());
}

// The platform's layout has no content hugging or compression resistance, so the zero
// priorities that the containers ask for have nothing to set.
bool TVXView::replaceContentView(tvx::ViewRef& content, const tvx::ViewRef& view) {
  if (view == content) return false;
  if (content) content->removeFromSuperview();
  content = view;
  // A null view just empties the container. Otherwise the view must be added first, because
  // centring does nothing without a superview.
  if (view) {
    addSubview(view);
    TVXCenterInSuperview(view);
  }
  return true;
}
