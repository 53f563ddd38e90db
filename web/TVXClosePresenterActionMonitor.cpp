/*
 * Turns three notifications from one message source into a single action, dismissing the
 * presenter. The observer blocks hold the monitor weakly and the monitor holds the presenter
 * weakly, so a notification that arrives after either is gone does nothing.
 */
#include "web/TVXClosePresenterActionMonitor.h"

#include "foundation/TVXActionNames.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebAdView.h"

std::shared_ptr<TVXClosePresenterActionMonitor> TVXClosePresenterActionMonitor::create(const TVXPresentingRef& presenter,
                                                                                       const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXClosePresenterActionMonitor> monitor(new TVXClosePresenterActionMonitor());
  monitor->presenter_ = presenter;
  // With no source nothing is observed, and the monitor acts only if handleCloseNotification is
  // called directly.
  if (!messageSource) return monitor;
  std::weak_ptr<TVXClosePresenterActionMonitor> weakSelf = monitor;
  for (const char* name : {TVXNotificationReceivedActionClosePresenter, TVXNotificationAdViewWebContentProcessDidTerminate,
                           TVXNotificationReceivedActionMRAIDUnload}) {
    // Delivery on the main queue is what satisfies the thread check in handleCloseNotification.
    monitor->observers_->addObserverForName(name, messageSource, tvx::OperationQueue::mainQueue(),
                                            [weakSelf](const tvx::Notification&) {
                                              if (auto self = weakSelf.lock()) self->handleCloseNotification();
                                            });
  }
  return monitor;
}

void TVXClosePresenterActionMonitor::handleCloseNotification() {
  TVX_CHECK_MAIN_THREAD();
  if (auto presenter = presenter_.lock()) TVXDismissPresenter(presenter);
}
