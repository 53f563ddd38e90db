// Samples whether one ad view is on screen and posts, under its message source (normally the
// ad), the visibility flag when it flips and the full viewability record when any of its values
// changes. Samples run on the main thread: on a timer while the view and the message source
// exist, and on app, scene, overlay and ad-view movement events. Create and call on the main
// thread; the monitor may end on any thread.
#pragma once

#include <memory>
#include <vector>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScheduler.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

class TVXViewVisibilityMonitor : public tvx::Object {
 public:
  // The view may be nil (it comes later through setView). Both are held weakly.
  static std::shared_ptr<TVXViewVisibilityMonitor> create(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource);
  ~TVXViewVisibilityMonitor() override;

  // Replaces the monitored view (nil allowed) and samples soon. Main thread.
  void setView(const tvx::ViewRef& view);
  // Listens to the overlay's shown and hidden notifications; while it is shown the ad counts as
  // not visible. Several overlays may be registered. Main thread.
  void registerOverlayViewObservers(const tvx::ObjectRef& overlayView);
  // One sample. Main thread.
  void updateVisibilityStatus();

  // The scheduler's interval (for tests).
  double samplingInterval() const;

  TVXViewVisibilityMonitor(const tvx::ObjectRef& messageSource);

 private:
  // The values whose change posts a new viewability record.
  struct Record {
    bool visible = false;
    bool windowVisible = false;
    tvx::Rect windowBounds;
    tvx::Rect viewBounds;
    std::vector<tvx::Rect> scrollableContainersBounds;
    tvx::Rect visibleBounds;
    bool operator==(const Record&) const = default;
  };

  void startOnMainThread(const tvx::ViewRef& view);
  void postRecordIfChanged(Record record, tvx::Value scrollableContainers);

  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXObserverCollection> viewObservers_;
  std::shared_ptr<TVXScheduler> scheduler_;
  std::weak_ptr<tvx::View> monitoredView_;
  std::weak_ptr<tvx::Object> messageSource_;
  bool viewVisible_ = false;
  bool overlayShown_ = false;
  std::unique_ptr<Record> previousRecord_;  // main thread
  bool shouldCheckBackgroundState_ = false;
  bool viewSet_ = false;  // main thread
};
