/*
 * Loads a controller's view on demand and moves controllers into and out of the presentation chain
 * and the child tree. A presentation or dismissal runs in two halves: the checks and
 * will-callbacks run inside the call, while the did-callbacks, the status bar update and the
 * completion run in a block queued on the main queue. Ownership runs downwards: a presenter or
 * parent holds the next controller strongly, and the links back are weak, so the two directions
 * form no cycle.
 */
#include "platform/uikit/ViewController.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"

namespace tvx {

std::shared_ptr<ViewController> ViewController::create() { return adoptMainThreadObject(new ViewController()); }

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    loadView();
    // Covers a loadView() override that sets no view, so viewDidLoad() can rely on one. As view_
    // is set by then, calling view() from viewDidLoad() does not load again.
    if (!view_) setView(View::create(Screen::mainScreen()->bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
  // The old view's back link is cleared before the new one is set, so passing the same view again
  // leaves it linked.
  if (view_) view_->viewController_.reset();
  view_ = view;
  if (view_) view_->viewController_ = weakFrom(this);
}

void ViewController::loadView() { setView(View::create(Screen::mainScreen()->bounds())); }

namespace {

// After a presentation or dismissal the status bar of the window's scene (the app's, without a
// scene) follows the top-most controller shown full screen over the window's root, unless the
// app's Info.plist turns UIViewControllerBasedStatusBarAppearance off.
void updateStatusBarAppearance(const std::shared_ptr<Window>& window) {
  if (!window || !window->rootViewController()) return;
  Value basedOnControllers = Bundle::main()->objectForInfoDictionaryKey("UIViewControllerBasedStatusBarAppearance");
  // A missing or non-boolean entry counts as on.
  if (basedOnControllers.isBool() && !basedOnControllers.boolValue()) return;
  auto top = window->rootViewController();
  for (auto c = top->presentedViewController(); c; c = c->presentedViewController()) {
    // Other styles are skipped without ending the walk: if the root presents A as FullScreen and A
    // presents B as PageSheet, A decides.
    auto style = c->modalPresentationStyle();
    if (style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::OverFullScreen) top = c;
  }
  bool hidden = top->prefersStatusBarHidden();
  if (auto scene = window->windowScene()) {
    scene->statusBarManager()->setStatusBarHiddenForTesting(hidden);
  } else {
    Application::sharedApplication()->setStatusBarHiddenForTesting(hidden);
  }
}

}  // namespace

// Asked of the presented controller about its own style. With the default Automatic it is false,
// so the presenter gets no appearance callbacks.
bool ViewController::presenterDisappears() const {
  auto style = modalPresentationStyle_;
  return style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::CurrentContext;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  if (!controller || controller.get() == this) return;
  // The presenter is the top of the containment chain, as the platform does.
  auto presenter = sharedFrom(this);
  while (auto parent = presenter->parentViewController()) presenter = parent;
  if (presenter->presented_ || controller->presentingViewController()) {
    consoleLog("Warning: attempt to present a view controller on one which is already presenting");
    return;
  }
  auto window = presenter->view()->window();
  if (!window) {
    consoleLog("Warning: attempt to present a view controller whose presenter is not in a window");
    return;
  }
  // Both links and the flag are set before view() may load the view, so viewDidLoad() already sees
  // the presenter.
  presenter->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  auto view = controller->view();
  view->setFrame(window->bounds());
  // Read after loading, so viewDidLoad() can still choose the style, and kept for the block so
  // that the presenter's will and did callbacks match.
  bool presenterHides = controller->presenterDisappears();
  controller->viewWillAppear(animated);
  if (presenterHides) presenter->viewWillDisappear(animated);
  window->addSubview(view);
  DispatchQueue::main()->async([controller, presenter, animated, presenterHides, completion = std::move(completion)] {
    controller->beingPresented_ = false;
    updateStatusBarAppearance(presenter->view()->window());
    controller->viewDidAppear(animated);
    if (presenterHides) presenter->viewDidDisappear(animated);
    if (completion) completion();
  });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  TVX_CHECK_MAIN_THREAD();
  auto self = sharedFrom(this);
  std::shared_ptr<ViewController> target = presented_;
  if (!target) {
    auto presenter = presentingViewController();
    if (presenter && presenter->presented_ == self) {
      target = self;
    }
  }
  // With nothing to dismiss, or a dismissal already under way, the completion is still queued
  // rather than called inside this call.
  if (!target || target->beingDismissed_) {
    if (completion) DispatchQueue::main()->async(std::move(completion));
    return;
  }
  // The chain from the target up to the top-most presented controller, top first.
  std::vector<std::shared_ptr<ViewController>> chain;
  // If A presents B and B presents C, dismissing from A makes B the target and the chain {C, B}.
  for (auto c = target; c; c = c->presented_) chain.insert(chain.begin(), c);
  auto presenter = target->presentingViewController();
  for (auto& c : chain) {
    c->beingDismissed_ = true;
    c->viewWillDisappear(animated);
  }
  if (presenter && target->presenterDisappears()) presenter->viewWillAppear(animated);
  chain.front()->finishDismissal(chain, animated, std::move(completion));
}

void ViewController::finishDismissal(const std::vector<std::shared_ptr<ViewController>>& chain, bool animated,
                                     std::function<void()> completion) {
  auto target = chain.back();
  // Taken before the block runs, because the loop there clears the target's link to its presenter.
  auto presenter = target->presentingViewController();
  bool presenterShows = target->presenterDisappears();
  DispatchQueue::main()->async([chain, presenter, presenterShows, animated, completion = std::move(completion)] {
    for (auto& c : chain) {
      if (auto view = c->viewIfLoaded()) view->removeFromSuperview();
      // Drops the presenter's strong reference; the captured chain keeps each controller alive
      // through its remaining callbacks.
      if (auto p = c->presentingViewController(); p && p->presented_ == c) p->presented_.reset();
      c->presenting_.reset();
      c->beingDismissed_ = false;
      c->viewDidDisappear(animated);
    }
    // Runs after the unlinking, so the walk no longer meets the dismissed controllers.
    // viewIfLoaded() avoids loading a view just for this.
    if (presenter) updateStatusBarAppearance(presenter->viewIfLoaded() ? presenter->viewIfLoaded()->window() : nullptr);
    if (presenter && presenterShows) presenter->viewDidAppear(animated);
    if (completion) completion();
  });
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  auto self = sharedFrom(this);
  if (child->parentViewController() == self) return;
  // A child has one parent at a time: leaving the old one calls didMoveToParentViewController with
  // null before the new parent is announced.
  child->removeFromParentViewController();
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void ViewController::removeFromParentViewController() {
  auto parent = parentViewController();
  if (!parent) return;
  // The parent's list may hold the last reference, so this one keeps the controller alive past the
  // erase.
  auto self = sharedFrom(this);
  auto& list = parent->children_;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

std::string ViewController::description() const { return "<ViewController " + title_ + ">"; }

}  // namespace tvx
