/*
 * Relays two notifications from one presenter's object to a web ad view as script events, for as
 * long as both the monitor and the view exist.
 */
#include "web/TVXPresentationMonitor.h"

#include "foundation/TVXPresenting.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXWebAdView.h"

TVXPresentationMonitor::TVXPresentationMonitor(const std::shared_ptr<TVXWebAdView>& adView) : adView_(adView) {}

std::shared_ptr<TVXPresentationMonitor> TVXPresentationMonitor::create(const std::shared_ptr<TVXWebAdView>& adView,
                                                                       const tvx::ObjectRef& messageSource) {
  // Plain new, because std::make_shared cannot reach the private constructor.
  std::shared_ptr<TVXPresentationMonitor> monitor(new TVXPresentationMonitor(adView));
  if (!messageSource) return monitor;
  // The monitor owns the observer collection, so a strong capture in its closures could keep the
  // monitor alive through itself.
  std::weak_ptr<TVXPresentationMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationPresenterDidPresent, messageSource, nullptr,
                                          [weakSelf](const tvx::Notification&) {
                                            if (auto self = weakSelf.lock()) self->sendEvent("onshow");
                                          });
  monitor->observers_->addObserverForName(TVXNotificationPresenterWillDismiss, messageSource, nullptr,
                                          [weakSelf](const tvx::Notification&) {
                                            if (auto self = weakSelf.lock()) self->sendEvent("onhide");
                                          });
  return monitor;
}

void TVXPresentationMonitor::sendEvent(const char* name) {
  TVX_CHECK_MAIN_THREAD();
  // An ad view that is already gone means there is no page to tell, and the event is dropped.
  if (auto view = adView_.lock()) view->dispatchSDKEvent(name, std::nullopt);
}
