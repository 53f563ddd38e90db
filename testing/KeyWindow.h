// A foreground-active scene with a key window over a root view controller, as a host app has
// one at launch. Test thread only.
#pragma once

#include <memory>

#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"

namespace tvx::testing {

struct KeyWindow {
  std::shared_ptr<Application> app;
  std::shared_ptr<WindowScene> scene;
  std::shared_ptr<Window> window;
  std::shared_ptr<ViewController> root;
};

inline KeyWindow makeKeyWindow() {
  KeyWindow made;
  made.app = Application::sharedApplication();
  made.scene = made.app->connectSceneForTesting();
  made.app->activateSceneForTesting(made.scene);
  made.window = Window::createWithWindowScene(made.scene);
  made.root = ViewController::create();
  made.window->setRootViewController(made.root);
  made.window->makeKeyAndVisible();
  return made;
}

}  // namespace tvx::testing
