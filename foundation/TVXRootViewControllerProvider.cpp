/*
 * Keeps the app's controller, the one waiting for an intermission to end, and the last controller
 * found through the view, all as weak references. The intermission flag decides which of them is
 * written and read, and notifications from the registered source switch it.
 */
#include "foundation/TVXRootViewControllerProvider.h"

#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/ThreadChecks.h"

void TVXRootViewControllerProvider::updateViewController(const tvx::ViewControllerRef& controller) {
  if (intermissionInProgress_) {
    // Only the latest waiting controller is kept, and the current one stays in use meanwhile.
    nextPublisherProvidedViewController_ = controller;
    return;
  }
  publisherProvidedViewController_ = controller;
  nextPublisherProvidedViewController_.reset();
}

tvx::ViewControllerRef TVXRootViewControllerProvider::publisherProvidedViewControllerOrTopViewController() {
  if (auto controller = publisherProvidedViewController()) return controller;
  return topViewController();
}

tvx::ViewControllerRef TVXRootViewControllerProvider::topViewController() {
  TVX_CHECK_MAIN_THREAD();
  if (auto publisher = publisherProvidedViewController()) return TVXViewControllerToPresentFromForViewController(publisher);
  tvx::ViewControllerRef base;
  if (!intermissionInProgress_) {
    tvx::WindowRef window;
    if (auto view = view_.lock()) {
      window = std::dynamic_pointer_cast<tvx::Window>(view);
      // The view may itself be the window, so it is tried as one before being asked for its
      // window.
      if (!window) window = view->window();
    }
    base = TVXTopViewControllerForWindow(window);
    lastViewBasedController_ = base;
  } else {
    // No new lookup during an intermission: the controller found before it is used again, or null
    // if that one is gone.
    base = lastViewBasedController_.lock();
  }
  return base ? TVXViewControllerToPresentFromForViewController(base) : nullptr;
}

// The blocks hold the provider weakly because it owns their collection; a strong reference would
// keep both alive forever.
void TVXRootViewControllerProvider::registerIntermissionMessageSource(const tvx::ObjectRef& source) {
  auto observers = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXRootViewControllerProvider> weakSelf = tvx::weakFrom(this);
  observers->addObserverForName(TVXNotificationIntermissionWillBegin, source, nullptr, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->intermissionInProgress_ = true;
  });
  observers->addObserverForName(TVXNotificationIntermissionDidEnd, source, nullptr, [weakSelf](const tvx::Notification&) {
    auto self = weakSelf.lock();
    if (!self) return;
    // Cleared first, otherwise updateViewController would only put the controller back in waiting.
    self->intermissionInProgress_ = false;
    if (auto next = self->nextPublisherProvidedViewController_.lock()) self->updateViewController(next);
  });
  intermissionObservers_ = std::move(observers);
}
