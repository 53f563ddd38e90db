// A view controller: owns a lazily loaded view, gets appearance callbacks, presents and
// dismisses other controllers (presented/presenting chain), holds child controllers and says
// which orientations it supports. Transitions finish on the next turn of the main loop (animated
// or not); then the appearance callbacks and the completion run. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/View.h"

namespace tvx {

enum class ModalTransitionStyle : long { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

enum class ModalPresentationStyle : long {
  Automatic = -2,
  None = -1,
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3,
  Custom = 4,
  OverFullScreen = 5,
  OverCurrentContext = 6,
  Popover = 7,
};

class TVX_EXPORT ViewController : public Object {
 public:
  static std::shared_ptr<ViewController> create();
  ~ViewController() override;

  // The view, loaded (loadView() then viewDidLoad()) on first use.
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(const std::shared_ptr<View>& view);

  // Makes the view (default: a plain view the size of the main screen).
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // Called when the size of the window (rotation) changes.
  virtual void viewWillTransitionToSize(Size /*size*/) {}

  // Orientations the controller supports (default all but upside down) and status bar wish.
  virtual InterfaceOrientationMask supportedInterfaceOrientations() const {
    return kInterfaceOrientationMaskAllButUpsideDown;
  }
  virtual bool shouldAutorotate() const { return true; }
  virtual bool prefersStatusBarHidden() const { return false; }

  // Presentation. A controller that already presents one, or whose view is in no window,
  // presents nothing (a console warning; the completion is not called).
  void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion = nullptr);
  // Dismisses the controller this one presents (with all above it), or else this one from its
  // presenter. The completion runs when the dismissal ends (also when there is nothing to do).
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  // Recorded only: presentations are not animated on screen.
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }

  // Child controllers.
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}
  virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  std::string description() const override;

 protected:
  // Subclasses only: a controller is shared from birth (create()).
  ViewController();

 private:
  friend class Window;
  friend class Application;
  bool presenterDisappears() const;
  void finishDismissal(const std::vector<std::shared_ptr<ViewController>>& chain, bool animated,
                       std::function<void()> completion);

  std::shared_ptr<View> view_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::Automatic;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  std::string title_;
};

using ViewControllerRef = std::shared_ptr<ViewController>;

}  // namespace tvx
