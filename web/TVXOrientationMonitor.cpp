/*
 * Passes orientation changes from a full-screen view controller to the page in its web ad view.
 * The controller's notification leads to one handler, which compares the value with the last one
 * seen, builds a script and evaluates it in the view if that still exists.
 */
#include "web/TVXOrientationMonitor.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXOrientation.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXWebAdView.h"

TVXOrientationMonitor::TVXOrientationMonitor(const std::shared_ptr<TVXWebAdView>& adView,
                                             const std::shared_ptr<TVXFullScreenAdViewController>& viewController)
    : adView_(adView), viewController_(viewController) {}

std::shared_ptr<TVXOrientationMonitor> TVXOrientationMonitor::create(
    const std::shared_ptr<TVXWebAdView>& adView, const std::shared_ptr<TVXFullScreenAdViewController>& viewController) {
  std::shared_ptr<TVXOrientationMonitor> monitor(new TVXOrientationMonitor(adView, viewController));
  if (!viewController) return monitor;
  std::weak_ptr<TVXOrientationMonitor> weakSelf = monitor;
  // With no queue given, the handler runs on the thread that posts the notification.
  monitor->observers_->addObserverForName(TVXNotificationPresenterOrientationDidChange, viewController, nullptr,
                                          [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleOrientationDidChangeNotification(n);
                                          });
  return monitor;
}

void TVXOrientationMonitor::handleOrientationDidChangeNotification(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const auto orientation =
      static_cast<tvx::InterfaceOrientation>(TVXIntegerForKeyWithDefaultValue(notification.userInfo, "orientation", 0));
  // The stored value starts at 0, so a first notification without an orientation also stops here.
  if (orientation == lastOrientation_) return;
  lastOrientation_ = orientation;
  // The second argument is true until a script has been built once; an empty result leaves it true
  // for the next change.
  auto script = TVXUpdateWebViewOrientationScript(orientation, !orientationNotifiedToTheAdViewAtLeastOnce_);
  if (!script) return;
  if (auto view = adView_.lock()) view->asyncEvaluateScript(*script);
  orientationNotifiedToTheAdViewAtLeastOnce_ = true;
}
