/*
 * Rotates a list of views inside a clipping view by means of delayed steps on the main queue. Each
 * step queues its successor and then swaps the current view. A change of views or durations raises
 * the generation number, which turns steps already queued into no-ops, and queues a new one.
 */
#include "native_ads/TVXPushTransitionView.h"

#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXPushTransitionView> TVXPushTransitionView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXPushTransitionView(frame));
  // Added here and not in the constructor, where no shared pointer owns the view yet.
  view->addSubview(view->clippingView_);
  return view;
}

TVXPushTransitionView::TVXPushTransitionView(const tvx::Rect& frame)
    : tvx::View(frame),
      clippingView_(tvx::View::create(tvx::Rect(0, 0, frame.size.width, frame.size.height))),
      presentationDuration_(tvx::setting(tvx::settings::PushTransitionPresentationDuration)),
      animationDuration_(tvx::setting(tvx::settings::PushTransitionAnimationDuration)) {
  setClipsToBounds(true);
  clippingView_->setClipsToBounds(true);
}

void TVXPushTransitionView::setViews(std::vector<tvx::ViewRef> views) {
  TVX_CHECK_MAIN_THREAD();
  views_ = std::move(views);
  currentViewIndex_ = 0;
  setCurrentView(views_.empty() ? nullptr : views_.front());
  animationGroupIdentifier_++;
  dispatchAnimation();
}

void TVXPushTransitionView::setAnimationDuration(double seconds) {
  animationDuration_ = seconds;
  animationGroupIdentifier_++;
  dispatchAnimation();
}

void TVXPushTransitionView::setPresentationDuration(double seconds) {
  presentationDuration_ = seconds;
  animationGroupIdentifier_++;
  dispatchAnimation();
}

void TVXPushTransitionView::setCurrentView(const tvx::ViewRef& view) {
  if (currentView_) currentView_->removeFromSuperview();
  currentView_ = view;
  if (view) clippingView_->addSubview(view);
  setNeedsLayout();
  layoutIfNeeded();
}

// Fewer than two views need no steps. The weak reference lets the view go away while a step is
// waiting. Durations of 4 and 1 give a delay of 5 seconds; a negative sum becomes 0.
void TVXPushTransitionView::dispatchAnimation() {
  if (views_.size() < 2) return;
  std::weak_ptr<TVXPushTransitionView> weak = std::static_pointer_cast<TVXPushTransitionView>(sharedView());
  int64_t generation = animationGroupIdentifier_;
  double delay = animationDuration_ + presentationDuration_;
  tvx::DispatchQueue::main()->afterSeconds(delay < 0 ? 0 : delay, [weak, generation] {
    auto self = weak.lock();
    if (self && self->animationGroupIdentifier_ == generation) self->animate();
  });
}

void TVXPushTransitionView::animate() {
  if (views_.empty()) return;
  dispatchAnimation();
  // Wraps at the end: with three views, index 2 is followed by 0.
  currentViewIndex_ = (currentViewIndex_ + 1) % views_.size();
  setCurrentView(views_[currentViewIndex_]);
  lastTransition_ = Transition();
  lastTransition_.duration = animationDuration_;
  pushCount_++;
}

void TVXPushTransitionView::layoutSubviews() {
  tvx::Rect bounds = this->bounds();
  clippingView_->setFrame(tvx::Rect(0, 0, bounds.size.width, bounds.size.height));
  if (!currentView_) return;
  tvx::Size size = currentView_->sizeThatFits(bounds.size);
  // A 60 by 20 view in bounds of 100 by 40 is placed at (20, 10).
  currentView_->setFrame(tvx::Rect((bounds.size.width - size.width) / 2, (bounds.size.height - size.height) / 2, size.width, size.height));
}
