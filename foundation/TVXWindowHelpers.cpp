/*
 * Works out windows, presenting controllers, orientations and status bar state from the live
 * application objects, keeping nothing between calls. Two lookups carry most of it: TVXMainWindow
 * picks a window, and topPresented climbs a chain of presented controllers to its end. Several
 * queries begin with the view or controller they are given and turn to the main window when that
 * leads nowhere. Each public function checks for the main thread first, and the local helpers rely
 * on that.
 */
#include "foundation/TVXWindowHelpers.h"

#include "foundation/TVXReporting.h"
#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXOrientation.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/WindowScene.h"

namespace {

// A higher rank wins. States not listed get -1, which cannot beat the search's starting rank, so
// such a scene is not chosen.
int sceneRank(tvx::SceneActivationState state) {
  switch (state) {
    case tvx::SceneActivationState::ForegroundActive: return 2;
    case tvx::SceneActivationState::ForegroundInactive: return 1;
    case tvx::SceneActivationState::Background: return 0;
    default: return -1;
  }
}

tvx::ViewControllerRef topPresented(tvx::ViewControllerRef controller) {
  while (controller && controller->presentedViewController()) controller = controller->presentedViewController();
  return controller;
}

// Uses viewIfLoaded so that asking does not itself load the view.
bool viewIsInWindow(const tvx::ViewControllerRef& controller) {
  auto view = controller ? controller->viewIfLoaded() : nullptr;
  return view && view->window();
}

}  // namespace

tvx::WindowRef TVXMainWindow() {
  TVX_CHECK_MAIN_THREAD();
  auto app = tvx::Application::sharedApplication();
  tvx::WindowRef window;
  if (tvx::applicationUsesSceneBasedMainWindow()) {
    std::shared_ptr<tvx::WindowScene> best;
    int bestRank = -1;
    for (auto& scene : app->connectedScenes()) {
      auto windowScene = std::dynamic_pointer_cast<tvx::WindowScene>(scene);
      if (!windowScene) continue;
      int rank = sceneRank(windowScene->activationState());
      // Strictly greater, so among equal ranks the first scene met stays: ranks 0, 2, 2 give the
      // second scene.
      if (rank > bestRank) {
        best = windowScene;
        bestRank = rank;
      }
    }
    if (best) {
      for (auto& candidate : best->windows()) {
        if (candidate->isKeyWindow()) {
          window = candidate;
          break;
        }
      }
    }
    // Also compares when no scene gave a window, so a null result beside an existing key window is
    // reported. Reporting does not change the result.
    if (window != app->keyWindow()) {
      TVXPostErrorEvent(nullptr, "TVXMainWindow found a different window than keyWindow when using scenes.");
    }
  } else {
    window = app->keyWindow();
  }
  if (!window) {
    if (auto delegate = app->delegate(); delegate && delegate->respondsToSelector("window")) window = delegate->window();
  }
  return window;
}

tvx::WindowRef TVXWindowForViewController(const tvx::ViewControllerRef& controller) {
  TVX_CHECK_MAIN_THREAD();
  // The walk can go below the given controller to those presenting it, so a presented controller
  // whose view is not in a window yet still finds its presenter's window.
  for (auto c = topPresented(controller); c; c = c->presentingViewController()) {
    if (auto view = c->viewIfLoaded()) {
      if (auto window = view->window()) return window;
    }
  }
  return nullptr;
}

tvx::ViewControllerRef TVXTopViewControllerForWindow(const tvx::WindowRef& window) {
  TVX_CHECK_MAIN_THREAD();
  auto w = window ? window : TVXMainWindow();
  return w ? topPresented(w->rootViewController()) : nullptr;
}

tvx::ViewControllerRef TVXViewControllerToPresentFromForViewController(const tvx::ViewControllerRef& controller) {
  TVX_CHECK_MAIN_THREAD();
  auto top = topPresented(controller);
  if (!viewIsInWindow(top)) top = TVXTopViewControllerForWindow(nullptr);
  // Checked after the fallback, so an alert on top of the main window gives null as well.
  if (std::dynamic_pointer_cast<tvx::AlertController>(top)) return nullptr;
  return top;
}

tvx::InterfaceOrientationMask TVXMainWindowSupportedInterfaceOrientations() {
  TVX_CHECK_MAIN_THREAD();
  auto app = tvx::Application::sharedApplication();
  auto window = TVXMainWindow();
  if (!TVXShouldIgnoreOrientationLock()) {
    auto delegate = app->delegate();
    if (delegate && delegate->respondsToSelector("application:supportedInterfaceOrientationsForWindow:")) {
      // A mask of 0 counts as no answer and falls through to the application's own set.
      if (auto mask = delegate->applicationSupportedInterfaceOrientationsForWindow(*app, window)) return mask;
    }
  }
  return app->supportedInterfaceOrientationsForWindow(window);
}

bool TVXApplicationSupportsOrientations(tvx::InterfaceOrientationMask mask) {
  TVX_CHECK_MAIN_THREAD();
  return (mask & TVXMainWindowSupportedInterfaceOrientations()) != 0;
}

bool TVXStatusBarHiddenForView(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  auto window = view ? view->window() : nullptr;
  auto scene = window ? window->windowScene() : nullptr;
  if (scene) return scene->statusBarManager()->isStatusBarHidden();
  return tvx::Application::sharedApplication()->isStatusBarHidden();  // an app without scenes
}

tvx::InterfaceOrientation TVXApplicationInterfaceOrientation(const tvx::ViewRef& view) {
  TVX_CHECK_MAIN_THREAD();
  auto window = view ? view->window() : nullptr;
  auto scene = window ? window->windowScene() : nullptr;
  // Unlike the status bar query, a view without a scene tries the main window's scene before the
  // application.
  if (!scene) {
    auto main = TVXMainWindow();
    scene = main ? main->windowScene() : nullptr;
  }
  if (scene) return scene->interfaceOrientation();
  return tvx::Application::sharedApplication()->statusBarOrientation();
}
