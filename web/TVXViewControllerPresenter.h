// The presenter of a plain view controller (store sheets, composers, developer screens). The
// controller keeps its one presenter alive as an attachment; the presenter holds the
// controller weakly. Main thread only.
#pragma once

#include <memory>

#include "foundation/TVXPresenting.h"
#include "platform/foundation/Object.h"

class TVXViewControllerPresenter : public tvx::Object, public TVXPresenting {
 public:
  // Nil, with an error event, when the controller already has a presenter (or is nil).
  static std::shared_ptr<TVXViewControllerPresenter> create(const tvx::ViewControllerRef& controller,
                                                            TVXEventContextRef context);
  static std::shared_ptr<TVXViewControllerPresenter> associatedPresenter(const tvx::ViewControllerRef& controller);

  tvx::ViewControllerRef viewController() const { return viewController_.lock(); }

  // TVXPresenting.
  TVXEventContextRef context() const override { return context_; }
  bool canPresentFromViewController(const tvx::ViewControllerRef&, tvx::ErrorRef*) override { return true; }
  bool shouldDismissOnApplicationEnteringForeground() override { return false; }
  // A controller that is gone counts as a refused presentation.
  void presentFromViewController(const tvx::ViewControllerRef& controller, std::function<void()> completion) override;
  // With the controller gone there is nothing to take away: the completion runs asynchronously.
  void relinquishScreenWithCompletion(std::function<void()> completion) override;
  std::shared_ptr<tvx::WindowScene> windowScene() override;

  std::string description() const override;

 private:
  TVXViewControllerPresenter(const tvx::ViewControllerRef& controller, TVXEventContextRef context);
  std::weak_ptr<tvx::ViewController> viewController_;
  TVXEventContextRef context_;
};
