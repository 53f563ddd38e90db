// Posts, under its message source, the ad view's frame in window coordinates whenever it moves,
// with the bounds of its scroll-view ancestors. Samples on a main-queue timer from creation until
// the view or the message source ends. Create on any thread; samples run on the main thread.
#pragma once

#include <memory>

#include "foundation/TVXScheduler.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

class TVXScrollMonitor : public tvx::Object {
 public:
  // Both are held weakly.
  static std::shared_ptr<TVXScrollMonitor> create(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource);
  ~TVXScrollMonitor() override;

  // One sample. Main thread.
  void updateScrollStatus();
  // The scheduler's interval, 0 before it is made (for tests).
  double samplingInterval() const;

  TVXScrollMonitor(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource);

 private:
  std::shared_ptr<TVXScheduler> scheduler_;  // made and used on the main thread
  std::weak_ptr<tvx::View> monitoredView_;
  std::weak_ptr<tvx::Object> messageSource_;
  tvx::Rect lastMonitoredViewBounds_;
};
