// Tells a full-screen creative its interface orientation: each change that its view controller
// announces sets window.orientation in the page, and the first one also dispatches the
// "orientationchange" event. Made on the main thread; the changes are handled there, where the
// controller posts them.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "platform/uikit/InterfaceOrientation.h"

class TVXFullScreenAdViewController;
class TVXWebAdView;

class TVXOrientationMonitor : public tvx::Object {
 public:
  // Both are held weakly; a null controller observes nothing.
  static std::shared_ptr<TVXOrientationMonitor> create(const std::shared_ptr<TVXWebAdView>& adView,
                                                       const std::shared_ptr<TVXFullScreenAdViewController>& viewController);

  // Reads "orientation" (0 when missing); a repeated value does nothing.
  void handleOrientationDidChangeNotification(const tvx::Notification& notification);

 private:
  TVXOrientationMonitor(const std::shared_ptr<TVXWebAdView>& adView,
                        const std::shared_ptr<TVXFullScreenAdViewController>& viewController);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXWebAdView> adView_;
  std::weak_ptr<TVXFullScreenAdViewController> viewController_;
  bool orientationNotifiedToTheAdViewAtLeastOnce_ = false;
  tvx::InterfaceOrientation lastOrientation_ = 0;
};
