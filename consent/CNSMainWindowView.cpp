/*
 * Keeps a small view attached to the app's main window, so that web views placed inside it have a
 * window while no form is on screen. A key-window notification and the loss of its own window both
 * lead to moveToMainWindow, which picks the target afresh each time.
 */
#include "consent/CNSMainWindowView.h"

#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

namespace {

std::shared_ptr<tvx::Window> mainWindow() {
  auto application = tvx::Application::sharedApplication();
  if (auto key = application->keyWindow()) return key;
  auto delegate = application->delegate();
  if (delegate && delegate->respondsToSelector("window")) return delegate->window();
  return nullptr;
}

}  // namespace

std::shared_ptr<CNSMainWindowView> CNSMainWindowView::create(const tvx::Rect& frame) {
  auto view = std::make_shared<CNSMainWindowView>(frame);
  // The observer holds the view weakly; a strong capture would keep it alive through its own
  // token.
  std::weak_ptr<CNSMainWindowView> weak = view;
  view->observer_ = tvx::NotificationCenter::defaultCenter()->addObserver(
      tvx::kWindowDidBecomeKeyNotification, nullptr, nullptr, [weak](const tvx::Notification&) {
        if (auto self = weak.lock()) self->moveToMainWindow();
      });
  return view;
}

CNSMainWindowView::~CNSMainWindowView() {
  if (observer_) observer_->remove();
}

void CNSMainWindowView::didMoveToWindow() {
  if (!window() && !moving_) moveToMainWindow();
}

std::shared_ptr<tvx::View> CNSMainWindowView::hitTest(tvx::Point, const tvx::Event*) { return nullptr; }

void CNSMainWindowView::moveToMainWindow() {
  TVX_CHECK_MAIN_THREAD();
  auto target = mainWindow();
  if (!target) return;
  // Should the insertion report a moment without a window, this flag keeps didMoveToWindow from
  // starting a second move inside the first.
  moving_ = true;
  target->insertSubviewAtIndex(sharedView(), 0);
  moving_ = false;
}

std::shared_ptr<CNSMainWindowView> CNSPlaceholderView() {
  TVX_CHECK_MAIN_THREAD();
  static std::shared_ptr<CNSMainWindowView> placeholder = [] {
    auto view = CNSMainWindowView::create(tvx::Rect{-1, -1, 1, 1});
    view->setClipsToBounds(true);
    view->setAlpha(0.01);
    view->moveToMainWindow();
    return view;
  }();
  return placeholder;
}
