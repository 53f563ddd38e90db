// Where an ad finds the view controller to present from: the app's own (held back while an
// intermission runs, applied when it ends), else the top controller of the ad view's window.
// Main thread only.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

class TVXRootViewControllerProvider : public tvx::Object {
 public:
  TVXRootViewControllerProvider() = default;

  // Outside an intermission it becomes the app's controller; during one it waits.
  void updateViewController(const tvx::ViewControllerRef& controller);
  void updateView(const tvx::ViewRef& view) { view_ = view; }
  void updateIntermissionInProgress(bool inProgress) { intermissionInProgress_ = inProgress; }
  bool intermissionInProgress() const { return intermissionInProgress_; }

  tvx::ViewControllerRef publisherProvidedViewController() const { return publisherProvidedViewController_.lock(); }
  tvx::ViewControllerRef publisherProvidedViewControllerOrTopViewController();
  tvx::ViewControllerRef topViewController();

  // Follows the intermission notifications sent from `source` (replacing earlier ones).
  void registerIntermissionMessageSource(const tvx::ObjectRef& source);

 private:
  std::shared_ptr<TVXObserverCollection> intermissionObservers_;
  bool intermissionInProgress_ = false;
  std::weak_ptr<tvx::ViewController> publisherProvidedViewController_;
  std::weak_ptr<tvx::ViewController> nextPublisherProvidedViewController_;
  std::weak_ptr<tvx::View> view_;
  std::weak_ptr<tvx::ViewController> lastViewBasedController_;
};
