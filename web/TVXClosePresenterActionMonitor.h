// Dismisses the presenter of a full-screen ad when its creative asks to close ("close",
// "mraid.unload") or its web content dies. Created on the main thread; the notifications are
// handled on the main queue.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXPresenting.h"

class TVXClosePresenterActionMonitor : public tvx::Object {
 public:
  // The presenter is held weakly; `messageSource` sends the actions.
  static std::shared_ptr<TVXClosePresenterActionMonitor> create(const TVXPresentingRef& presenter,
                                                                const tvx::ObjectRef& messageSource);

  // Dismisses the presenter while it still exists. Main thread.
  void handleCloseNotification();

 private:
  TVXClosePresenterActionMonitor() = default;

  std::weak_ptr<TVXPresenting> presenter_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
};
