/*
 * Funnels the timer and all events into updateVisibilityStatus, which measures the view afresh,
 * posts the record if it differs from the last, and then posts the flag if it flipped. The app and
 * overlay observers live as long as the monitor, while those of the ad view are replaced in
 * setView. The timer is made in startOnMainThread, but it is the samples that start and stop it,
 * depending on whether the view and the message source still exist.
 */
#include "measurement/TVXViewVisibilityMonitor.h"

#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXGeometry.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXViewVisibility.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXSamplingInterval.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

namespace {
// Seconds between samples, five a second.
constexpr double kDefaultSamplingInterval = 0.2;
}  // namespace

std::shared_ptr<TVXViewVisibilityMonitor> TVXViewVisibilityMonitor::create(const tvx::ViewRef& view,
                                                                         const tvx::ObjectRef& messageSource) {
  auto monitor = std::make_shared<TVXViewVisibilityMonitor>(messageSource);
  std::weak_ptr<TVXViewVisibilityMonitor> weak = monitor;
  // One block serves all four names: the sample reads the current state, so it does not matter
  // which event came.
  auto sample = [weak](const tvx::Notification&) {
    TVXDispatchAsyncSafeMainQueue([weak] {
      if (auto self = weak.lock()) self->updateVisibilityStatus();
    });
  };
  for (const char* name : {tvx::kApplicationWillResignActiveNotification, tvx::kApplicationDidBecomeActiveNotification,
                           tvx::kSceneDidActivateNotification, tvx::kSceneWillDeactivateNotification}) {
    monitor->observers_->addObserverForName(name, TVXObserverCollection::allObjects(), tvx::OperationQueue::mainQueue(),
                                            sample);
  }
  // Held weakly so that the queued start does not prolong the view's life; if it has ended by
  // then, the monitor starts with no view.
  std::weak_ptr<tvx::View> weakView = view;
  TVXDispatchAsyncSafeMainQueue([weak, weakView] {
    if (auto self = weak.lock()) self->startOnMainThread(weakView.lock());
  });
  return monitor;
}

TVXViewVisibilityMonitor::TVXViewVisibilityMonitor(const tvx::ObjectRef& messageSource)
    : observers_(std::make_shared<TVXObserverCollection>()),
      viewObservers_(std::make_shared<TVXObserverCollection>()),
      messageSource_(messageSource),
      shouldCheckBackgroundState_(tvx::setting(tvx::settings::ViewVisibilityMonitorShouldCheckBackgroundState)) {}

TVXViewVisibilityMonitor::~TVXViewVisibilityMonitor() {
  // The monitor may end off the main thread, so the stop is sent there with its own reference to
  // the scheduler.
  if (auto scheduler = scheduler_) TVXDispatchAsyncSafeMainQueue([scheduler] { scheduler->stop(); });
}

void TVXViewVisibilityMonitor::startOnMainThread(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  double interval = tvx::samplingIntervalFromSetting(tvx::settings::VisibilityMonitorSamplingInterval,
                                                     kDefaultSamplingInterval);
  std::weak_ptr<TVXViewVisibilityMonitor> weak = tvx::weakFrom(this);
  // Made but not started here; the first sample that finds a live view starts it.
  scheduler_ = TVXScheduler::create(interval, tvx::DispatchQueue::main(), [weak] {
    if (auto self = weak.lock()) self->updateVisibilityStatus();
  });
  // A view set meanwhile (a monitor made off the main thread) wins over the one given at creation.
  if (viewSet_) {
    // The sample queued by that earlier setView may have run before there was a scheduler, so
    // another is needed to start the timer.
    updateVisibilityStatus();
  } else {
    setView(view);
  }
}

double TVXViewVisibilityMonitor::samplingInterval() const { return scheduler_ ? scheduler_->interval() : 0; }

void TVXViewVisibilityMonitor::setView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  // Set for a null view too, so clearing the view before the start also wins over the one given at
  // creation.
  viewSet_ = true;
  monitoredView_ = view;
  // A collection of its own lets the view's observers be replaced without touching the app and
  // overlay ones in observers_.
  viewObservers_ = std::make_shared<TVXObserverCollection>();
  if (view) {
    std::weak_ptr<TVXViewVisibilityMonitor> weak = tvx::weakFrom(this);
    for (const char* name : {TVXMainThreadNotificationAdViewDidMoveToWindow, TVXMainThreadNotificationAdViewDidLayoutSubviews,
                             TVXMainThreadNotificationAdViewDidMoveToSuperview}) {
      // No queue is given and the sample checks for the main thread, so these names must be posted
      // there.
      viewObservers_->addObserverForName(name, view, nullptr, [weak](const tvx::Notification&) {
        if (auto self = weak.lock()) self->updateVisibilityStatus();
      });
    }
  }
  // The strong reference keeps the monitor alive until the sample has run. It requires a monitor
  // owned by a shared_ptr, as create makes it.
  auto self = std::static_pointer_cast<TVXViewVisibilityMonitor>(shared_from_this());
  tvx::DispatchQueue::main()->async([self] { self->updateVisibilityStatus(); });
}

void TVXViewVisibilityMonitor::registerOverlayViewObservers(const tvx::ObjectRef& overlayView) {
  TVX_CHECK_MAIN_THREAD();
  std::weak_ptr<TVXViewVisibilityMonitor> weak = tvx::weakFrom(this);
  for (bool shown : {true, false}) {
    observers_->addObserverForName(shown ? TVXNotificationOverlayViewVisible : TVXNotificationOverlayViewHidden, overlayView,
                                   tvx::OperationQueue::mainQueue(), [weak, shown](const tvx::Notification&) {
                                     if (auto self = weak.lock()) {
                                       // Set before the sample, which reads it.
                                       self->overlayShown_ = shown;
                                       self->updateVisibilityStatus();
                                     }
                                   });
  }
}

void TVXViewVisibilityMonitor::updateVisibilityStatus() {
  TVX_CHECK_MAIN_THREAD();
  auto messageSource = messageSource_.lock();
  if (!messageSource) {
    // With no message source there is nothing to post under, so the timer has no more use.
    if (scheduler_) scheduler_->stop();
    return;
  }
  auto view = monitoredView_.lock();
  bool inBackground = TVXApplicationStateEvents::sharedInstance()->applicationInBackground();

  Record record;
  if (view) {
    // In the background, with the check on, nothing is measured and the record keeps its default
    // rectangle.
    if (!(shouldCheckBackgroundState_ && inBackground)) {
      record.visibleBounds = TVXVisibleBoundsRelativeToWindow(view, shouldCheckBackgroundState_);
    }
    // Called on each sample with a live view, whether or not the timer already runs.
    if (scheduler_) scheduler_->start();
  } else if (scheduler_) {
    // Not final: after setView gives a new view, its sample starts the timer again.
    scheduler_->stop();
  }
  // There is no minimum area: a strip of 320 by 1 counts as visible.
  bool visible = record.visibleBounds != tvx::Rect::zero();

  // An overlay changes the flag but not the measured area: a view showing 320 by 50 under one is
  // recorded as not visible, with those bounds kept.
  bool newVisibility = visible && !overlayShown_;
  record.visible = newVisibility;
  tvx::Value scrollable = TVXScrollableSuperviewBoundsForView(view);
  // Unpacked into plain rectangles so that records compare by value; the original array is kept
  // for the post.
  for (const auto& box : scrollable.arrayValue()) record.scrollableContainersBounds.push_back(TVXCGRectFromValue(box));
  if (view) {
    record.viewBounds = view->convertRectToView(view->bounds(), nullptr);
    if (auto window = view->window()) {
      record.windowBounds = window->bounds();
      // A hidden window still reports its bounds but leaves windowVisible false.
      if (!window->isHidden()) {
        bool onScreen = window->screen() != nullptr;
        // The two cases differ for an app that is inactive without being in the background: the
        // first counts an on-screen window as visible, the second does not.
        record.windowVisible = shouldCheckBackgroundState_
                                   ? onScreen && !inBackground
                                   : onScreen && tvx::Application::sharedApplication()->applicationState() ==
                                                     tvx::ApplicationState::Active;
      }
    }
  }
  // The sample's record goes out before its visibility flag: what the flag sets off at once (the
  // impression, and active view's report of it) then finds this sample's record, not the last one.
  postRecordIfChanged(std::move(record), std::move(scrollable));

  // The flag starts as false, so a first sample that finds the view not visible posts a record but
  // no flip.
  if (newVisibility != viewVisible_) {
    // Updated before the post, so a listener that samples again at once does not see the same flip
    // twice.
    viewVisible_ = newVisibility;
    tvx::Value info;
    info.set(TVXViewVisibilityKeyVisible, newVisibility);
    info.set(TVXViewVisibilityKeyOverlayShown, overlayShown_);
    TVXPostNotification(TVXNotificationViewVisibilityDidChange, messageSource, std::move(info));
  }
}

void TVXViewVisibilityMonitor::postRecordIfChanged(Record record, tvx::Value scrollableContainers) {
  TVX_CHECK_MAIN_THREAD();
  // Compared and kept here, on the main thread (the only one that samples), and posted at once.
  if (previousRecord_ && *previousRecord_ == record) return;
  tvx::Value info;
  info.set(TVXViewVisibilityKeyVisible, record.visible);
  info.set(TVXViewabilityKeyWindowVisible, record.windowVisible);
  info.set(TVXViewabilityKeyWindowBounds, tvx::GeometryValue::withRect(record.windowBounds));
  info.set(TVXViewabilityKeyViewBounds, tvx::GeometryValue::withRect(record.viewBounds));
  // Listeners get an array under this key in either case, empty if there were no containers to
  // report.
  info.set(TVXViewabilityKeyScrollableContainersBounds,
           scrollableContainers.isArray() ? std::move(scrollableContainers) : tvx::Value(tvx::Array()));
  info.set(TVXViewabilityKeyViewVisibleBounds, tvx::GeometryValue::withRect(record.visibleBounds));
  // Kept before posting for the same reason as the flag: a nested sample must compare with this
  // record.
  if (previousRecord_) {
    *previousRecord_ = std::move(record);
  } else {
    previousRecord_ = std::make_unique<Record>(std::move(record));
  }
  // The caller holds a strong reference during the sample, so this lock still finds the source.
  TVXPostNotification(TVXNotificationViewViewabilityDidChange, messageSource_.lock(), std::move(info));
}
