/*
 * Keeps a window in step with its root view controller, its scene and the application. Showing,
 * hiding or replacing the root controller sends the matching appearance calls, and size changes
 * refit the controllers' views. Key status is looked up in the scene when there is one and in the
 * application otherwise. Several steps call out to other objects, so state is stored or captured
 * before them.
 */
#include "platform/uikit/Window.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WindowScene.h"

namespace tvx {

std::shared_ptr<Window> Window::create(const Rect& frame) {
  auto window = adoptMainThreadObject(new Window(frame));
  return window;
}

std::shared_ptr<Window> Window::createWithWindowScene(const std::shared_ptr<WindowScene>& scene) {
  // Without a scene the window takes the main screen's bounds, and the call below then changes
  // nothing.
  auto window = adoptMainThreadObject(new Window(scene ? scene->coordinateSpaceBounds() : Screen::mainScreen()->bounds()));
  window->setWindowScene(scene);
  return window;
}

// Calls the base version because the override needs a shared pointer to this window, which does
// not exist during construction, and would also announce the change.
Window::Window(const Rect& frame) : View(frame) { View::setHidden(true); }

Window::~Window() = default;

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
  TVX_CHECK_MAIN_THREAD();
  if (controller == rootViewController_) return;
  auto old = rootViewController_;
  bool visible = !isHidden();
  if (old) {
    // The old view is touched only if it is loaded and still here; it may have been moved
    // elsewhere since.
    if (auto oldView = old->viewIfLoaded(); oldView && oldView->superview().get() == this) {
      if (visible) old->viewWillDisappear(false);
      oldView->removeFromSuperview();
      if (visible) old->viewDidDisappear(false);
    }
  }
  rootViewController_ = controller;
  if (!controller) return;
  auto view = controller->view();
  if (visible) controller->viewWillAppear(false);
  // Index 0 puts the root view behind the window's other subviews.
  insertSubviewAtIndex(view, 0);
  resizeRootView();
  if (visible) controller->viewDidAppear(false);
}

void Window::resizeRootView() {
  if (!rootViewController_) return;
  if (auto view = rootViewController_->viewIfLoaded(); view && view->superview().get() == this) {
    // A root view laid out by constraints keeps its frame.
    if (view->translatesAutoresizingMaskIntoConstraints()) view->setFrame(bounds());
  }
  // Presented controllers fill the window too.
  for (auto c = rootViewController_->presentedViewController(); c; c = c->presentedViewController()) {
    if (auto view = c->viewIfLoaded(); view && view->superview().get() == this) view->setFrame(bounds());
  }
}

void Window::setFrame(const Rect& frame) {
  View::setFrame(frame);
  resizeRootView();
}

void Window::setBounds(const Rect& bounds) {
  View::setBounds(bounds);
  resizeRootView();
}

bool Window::isKeyWindow() const {
  if (auto scene = windowScene()) return scene->keyWindow().get() == this;
  return Application::sharedApplication()->keyWindow_.lock().get() == this;
}

void Window::makeKeyWindow() {
  TVX_CHECK_MAIN_THREAD();
  if (isKeyWindow()) return;
  Application::sharedApplication()->windowBecameKey(sharedFrom(this));
}

void Window::makeKeyAndVisible() {
  TVX_CHECK_MAIN_THREAD();
  setHidden(false);
  makeKeyWindow();
}

void Window::setWindowScene(const std::shared_ptr<WindowScene>& scene) {
  auto old = windowScene();
  if (old == scene) return;
  // Read before the move: removeWindow() clears the old scene's key window, and after that
  // isKeyWindow() would ask the new scene.
  bool wasKey = isKeyWindow();
  if (old) old->removeWindow(this);
  windowScene_ = scene;
  if (scene) {
    scene->addWindow(sharedFrom(this));
    // Goes through the override, so the root view is refitted to the scene as well.
    setFrame(scene->coordinateSpaceBounds());
  }
  if (wasKey) Application::sharedApplication()->windowResignedKey(this);
}

std::shared_ptr<Screen> Window::screen() const {
  if (auto scene = windowScene()) return scene->screen();
  return Screen::mainScreen();
}

void Window::setHidden(bool hidden) {
  TVX_CHECK_MAIN_THREAD();
  // Setting the same state again sends no second round of callbacks or notifications.
  if (hidden == isHidden()) return;
  // Holds the window until the end, as the application may drop its own reference once the window
  // is hidden.
  auto self = sharedFrom(this);
  View::setHidden(hidden);
  auto app = Application::sharedApplication();
  // The copy makes both appearance calls reach the same controller, even if a callback replaces
  // the root.
  auto root = rootViewController_;
  if (!hidden) {
    app->windowBecameVisible(self);
    if (root) root->viewWillAppear(false);
    setNeedsLayout();
    if (root) root->viewDidAppear(false);
    NotificationCenter::defaultCenter()->post(kWindowDidBecomeVisibleNotification, self);
  } else {
    if (isKeyWindow()) app->windowResignedKey(this);
    if (root) root->viewWillDisappear(false);
    app->windowBecameHidden(this);
    if (root) root->viewDidDisappear(false);
    NotificationCenter::defaultCenter()->post(kWindowDidBecomeHiddenNotification, self);
  }
}

void Window::setSafeAreaInsetsForTesting(const EdgeInsets& insets) {
  if (insets == safeAreaInsets_) return;
  auto self = sharedFrom(this);
  // Stored before the announcements, so that observers read the new insets.
  safeAreaInsets_ = insets;
  notifySafeAreaInsetsDidChange();
  didChangeValueForKey(kSafeAreaInsetsKey);
}

std::string Window::description() const {
  return "<Window frame = " + toString(frame()) + (isHidden() ? " hidden" : "") + ">";
}

}  // namespace tvx
