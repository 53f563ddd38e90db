/*
 * Turns an ad's notifications and a periodic main-queue tick into calls on one reporter, which the
 * monitor owns. The factory builds the reporter and the monitor, registers the observers, then has
 * the scheduler made on the main queue; the impression and the view's window changes start or stop
 * it. One setting, read at construction, picks between a report on every tick and reports on
 * events plus a tick that looks for a changed device volume. Blocks hold the monitor weakly, so
 * its destructor can run and ask for the final report.
 */
#include "measurement/TVXActiveViewMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationAudioNotifications.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXView.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXSamplingInterval.h"
#include "platform/foundation/ThreadChecks.h"
#include "signals/TVXDeviceAudioSignals.h"

// Registration is a step here and not part of the constructor because registerObservers calls
// shared_from_this, which needs a shared_ptr that already owns the monitor.
std::shared_ptr<TVXActiveViewMonitor> TVXActiveViewMonitor::create(const tvx::ObjectRef& ad, const tvx::ObjectRef& viewMessageSource,
                                                                   const std::shared_ptr<TVXWebAdViewInterface>& webAdView,
                                                                   std::string adFormat, bool analyticsLoggingEnabled,
                                                                   std::optional<tvx::Dictionary> activeViewConfiguration) {
  auto source = std::dynamic_pointer_cast<TVXEventContextSource>(ad);
  // A null ad, or one that is not a TVXEventContextSource, leaves the context null; the reporter
  // is still created, with an empty identifier.
  TVXEventContextRef eventContext = source ? source->context() : nullptr;
  auto reporter = TVXActiveViewReporter::create(adFormat, std::move(activeViewConfiguration), webAdView,
                                                eventContext ? eventContext->identifier() : std::string(),
                                                analyticsLoggingEnabled, eventContext);
  auto monitor = std::make_shared<TVXActiveViewMonitor>(std::move(reporter));
  monitor->registerObservers(ad, viewMessageSource, webAdView, adFormat);
  std::weak_ptr<TVXActiveViewMonitor> weak = monitor;
  TVXDispatchAsyncSafeMainQueue([weak] {
    auto self = weak.lock();
    if (!self) return;
    double interval = tvx::samplingIntervalFromSetting(tvx::settings::VisibilityMonitorSamplingInterval, 0.2);
    // The monitor owns the scheduler, so a strong capture in its block would form a cycle and keep
    // the destructor, and with it the final report, from running.
    self->scheduler_ = TVXScheduler::create(interval, tvx::DispatchQueue::main(), [weak] {
      if (auto monitor = weak.lock()) monitor->tick();
    });
  });
  return monitor;
}

TVXActiveViewMonitor::TVXActiveViewMonitor(std::shared_ptr<TVXActiveViewReporter> reporter)
    : activeViewReporter_(std::move(reporter)),
      enableActiveViewUpdatesWithNoChanges_(tvx::setting(tvx::settings::EnableActiveViewUpdatesWithNoChanges)) {}

// The reporter is a separate shared object that can hold itself until the final report is out, so
// the monitor need not outlive this call.
TVXActiveViewMonitor::~TVXActiveViewMonitor() {
  if (scheduler_) scheduler_->stop();
  activeViewReporter_->updateActiveViewStatusWithUnloaded(true);
}

void TVXActiveViewMonitor::registerObservers(const tvx::ObjectRef& ad, const tvx::ObjectRef& viewMessageSource,
                                             const std::shared_ptr<TVXWebAdViewInterface>& webAdView, const std::string& adFormat) {
  std::weak_ptr<TVXActiveViewMonitor> weak = std::static_pointer_cast<TVXActiveViewMonitor>(shared_from_this());
  // When each tick reports anyway, volume changes are not observed, and impression and tracking
  // events just store their state for the next tick. Viewability changes ask for a report in both
  // modes.
  const bool reportOnEvents = !enableActiveViewUpdatesWithNoChanges_;
  if (reportOnEvents) {
    observers_->addObserverForName(TVXNotificationApplicationVolumeDidChange, TVXObserverCollection::allObjects(), nullptr,
                                   [weak](const tvx::Notification&) {
                                     if (auto self = weak.lock()) self->activeViewReporter_->updateActiveViewStatusWithUnloaded(false);
                                   });
  }
  if (ad) {
    observers_->addObserverForName(TVXNotificationAdDidImpression, ad, nullptr, [weak, reportOnEvents](const tvx::Notification&) {
      auto self = weak.lock();
      if (!self) return;
      if (reportOnEvents) {
        self->activeViewReporter_->updateActiveViewStatusAfterImpression();
      } else {
        self->activeViewReporter_->setAdDidMakeImpression(true);
      }
      // This block runs on the poster's thread, while scheduler_ belongs to the main thread and
      // startScheduler checks for it, hence the hop.
      tvx::DispatchQueue::main()->async([weak] {
        if (auto monitor = weak.lock()) monitor->startScheduler();
      });
    });
    // An interstitial gets its final report when the intermission ends, even if the monitor lives
    // on. The destructor asks again later, and the reporter's one-time latch keeps that second one
    // from the script context.
    if (adFormat == TVXActiveViewAdFormatInterstitial) {
      observers_->addObserverForName(TVXNotificationIntermissionDidEnd, ad, nullptr, [weak](const tvx::Notification&) {
        if (auto self = weak.lock()) self->activeViewReporter_->updateActiveViewStatusWithUnloaded(true);
      });
    }
  }
  if (viewMessageSource) {
    observers_->addObserverForName(TVXNotificationViewViewabilityDidChange, viewMessageSource, nullptr,
                                   [weak](const tvx::Notification& notification) {
                                     auto self = weak.lock();
                                     // Without a record the reporter keeps its last one; storing
                                     // null instead would suppress reports until the next record
                                     // came.
                                     if (!self || notification.userInfo.isNull()) return;
                                     self->activeViewReporter_->updateActiveViewStatusWithVisibilityInformation(notification.userInfo);
                                   });
    observers_->addObserverForName(TVXNotificationViewScrollDidChange, viewMessageSource, nullptr,
                                   [weak](const tvx::Notification& notification) {
                                     auto self = weak.lock();
                                     if (!self || notification.userInfo.isNull()) return;
                                     self->activeViewReporter_->updateActiveViewScrollStatus(notification.userInfo);
                                   });
  }
  if (webAdView) {
    observers_->addObserverForName(TVXNotificationReceivedActionTrackActiveView, webAdView, nullptr,
                                   [weak, reportOnEvents](const tvx::Notification&) {
                                     auto self = weak.lock();
                                     if (!self) return;
                                     // The flag goes to the reporter's serial queue first, so the
                                     // report asked for next already finds it set.
                                     self->activeViewReporter_->setAdViewNeedsActiveViewUpdates(true);
                                     if (reportOnEvents) self->activeViewReporter_->updateActiveViewStatusWithUnloaded(false);
                                   });
    observers_->addObserverForName(TVXNotificationReceivedActionUntrackActiveView, webAdView, nullptr,
                                   [weak](const tvx::Notification&) {
                                     // Clearing the flag ends the updates to the creative; reports
                                     // to the script context depend on the configuration and go
                                     // on.
                                     if (auto self = weak.lock()) self->activeViewReporter_->setAdViewNeedsActiveViewUpdates(false);
                                   });
    std::weak_ptr<TVXWebAdViewInterface> weakView = webAdView;
    observers_->addObserverForName(TVXMainThreadNotificationAdViewDidMoveToWindow, webAdView, nullptr,
                                   [weak, weakView](const tvx::Notification&) {
                                     tvx::DispatchQueue::main()->async([weak, weakView] {
                                       auto self = weak.lock();
                                       auto view = weakView.lock();
                                       if (!self || !self->scheduler_) return;
                                       // The window is read when this block runs, not when the
                                       // notification was posted, so after quick moves in and out
                                       // the scheduler follows the view's current state. A view
                                       // that is gone counts as being out of a window.
                                       if (view && view->window()) {
                                         self->scheduler_->start();
                                       } else {
                                         self->scheduler_->stop();
                                       }
                                     });
                                   });
  }
}

void TVXActiveViewMonitor::startScheduler() {
  TVX_CHECK_MAIN_THREAD();
  if (scheduler_) scheduler_->start();
}

void TVXActiveViewMonitor::tick() {
  TVX_CHECK_MAIN_THREAD();
  if (enableActiveViewUpdatesWithNoChanges_) {
    activeViewReporter_->updateActiveViewStatusWithUnloaded(false);
    return;
  }
  float volume = TVXDeviceAudioVolume();
  // lastVolume_ starts at -1, so with a volume of 0.5 the first tick reports (-1 to 0.5), the
  // second finds 0.5 again and returns, and a change to 0.6 reports once more.
  if (volume == lastVolume_) return;
  lastVolume_ = volume;
  activeViewReporter_->updateActiveViewStatusWithUnloaded(false);
}
