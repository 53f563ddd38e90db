/*
 * Turns timer ticks into change notifications. Creation hands the scheduler's setup to the main
 * queue, and each tick compares the view's window rectangle with the last one posted. Both blocks
 * hold the monitor weakly, so neither keeps it alive.
 */
#include "measurement/TVXScrollMonitor.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXViewVisibility.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXSamplingInterval.h"
#include "platform/foundation/ThreadChecks.h"

namespace {
// Seconds between samples, about 30 a second.
constexpr double kDefaultSamplingInterval = 0.033;
}  // namespace

std::shared_ptr<TVXScrollMonitor> TVXScrollMonitor::create(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource) {
  auto monitor = std::make_shared<TVXScrollMonitor>(view, messageSource);
  double interval = tvx::samplingIntervalFromSetting(tvx::settings::ScrollMonitorSamplingInterval, kDefaultSamplingInterval);
  std::weak_ptr<TVXScrollMonitor> weak = monitor;
  TVXDispatchAsyncSafeMainQueue([weak, interval] {
    auto self = weak.lock();
    if (!self) return;
    self->scheduler_ = TVXScheduler::create(interval, tvx::DispatchQueue::main(), [weak] {
      if (auto monitor = weak.lock()) monitor->updateScrollStatus();
    });
    self->scheduler_->start();
  });
  return monitor;
}

TVXScrollMonitor::TVXScrollMonitor(const tvx::ViewRef& view, const tvx::ObjectRef& messageSource)
    : monitoredView_(view), messageSource_(messageSource) {}

TVXScrollMonitor::~TVXScrollMonitor() {
  // The block holds the scheduler itself, since the monitor's members are gone by the time it may
  // run.
  if (auto scheduler = scheduler_) TVXDispatchAsyncSafeMainQueue([scheduler] { scheduler->stop(); });
}

double TVXScrollMonitor::samplingInterval() const { return scheduler_ ? scheduler_->interval() : 0; }

void TVXScrollMonitor::updateScrollStatus() {
  TVX_CHECK_MAIN_THREAD();
  auto messageSource = messageSource_.lock();
  auto view = monitoredView_.lock();
  // Once either end is gone the stop is final: nothing here starts the scheduler again.
  if (!messageSource || !view) {
    if (scheduler_) scheduler_->stop();
    return;
  }
  tvx::Rect bounds = view->convertRectToView(view->bounds(), nullptr);
  // Only the view's own rectangle is compared. If a scroll container changes while the view stays
  // at, say, (0, 100, 320, 50), nothing is posted.
  if (bounds == lastMonitoredViewBounds_) return;
  lastMonitoredViewBounds_ = bounds;
  tvx::Value info;
  info.set(TVXViewabilityKeyViewBounds, tvx::GeometryValue::withRect(bounds));
  info.set(TVXViewabilityKeyScrollableContainersBounds, TVXScrollableSuperviewBoundsForView(view));
  TVXPostNotification(TVXNotificationViewScrollDidChange, messageSource, std::move(info));
}
