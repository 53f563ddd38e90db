// Shows one of several views at a time, centred, and pushes the next one in from the top after
// each presentation time (settings ad_choice_present_t and ad_choice_animate_t at creation,
// default 4 and 1 seconds: a push starts every 5 seconds and lasts 1). Any change of the views
// or the durations starts a new cycle; a step scheduled for an older one does nothing, so at
// most one chain of steps runs. The platform draws nothing, so a push is the change of the
// current view and a record of the transition. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

class TVXPushTransitionView : public tvx::View {
 public:
  // The transition added for the latest push.
  struct Transition {
    const char* key = "PushNewView";
    const char* type = "push";
    const char* subtype = "fromTop";
    const char* timingFunction = "easeInEaseOut";
    double duration = 0;
  };

  static std::shared_ptr<TVXPushTransitionView> create(const tvx::Rect& frame = tvx::Rect());

  // Restarts at the first view.
  void setViews(std::vector<tvx::ViewRef> views);
  void setAnimationDuration(double seconds);
  void setPresentationDuration(double seconds);

  const std::vector<tvx::ViewRef>& views() const { return views_; }
  const tvx::ViewRef& currentView() const { return currentView_; }
  size_t currentViewIndex() const { return currentViewIndex_; }
  double animationDuration() const { return animationDuration_; }
  double presentationDuration() const { return presentationDuration_; }
  const std::shared_ptr<tvx::View>& clippingView() const { return clippingView_; }
  size_t pushCount() const { return pushCount_; }
  const Transition& lastTransition() const { return lastTransition_; }

  // The clipping view fills the bounds; the current view sits in its centre at its own size.
  void layoutSubviews() override;

 protected:
  explicit TVXPushTransitionView(const tvx::Rect& frame);

 private:
  void setCurrentView(const tvx::ViewRef& view);
  void dispatchAnimation();
  void animate();

  std::vector<tvx::ViewRef> views_;
  std::shared_ptr<tvx::View> clippingView_;
  tvx::ViewRef currentView_;
  size_t currentViewIndex_ = 0;
  double presentationDuration_;
  double animationDuration_;
  int64_t animationGroupIdentifier_ = 0;
  size_t pushCount_ = 0;
  Transition lastTransition_;
};
