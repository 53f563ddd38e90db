// A scene that shows windows: its windows (held weakly, in the order they joined), its key
// window, screen, interface orientation and status bar. Made by Application::connectScene().
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/Scene.h"

namespace tvx {

class Window;
class Screen;

// The status bar of a window scene. Values are set by the system (tests).
class StatusBarManager : public Object {
 public:
  bool isStatusBarHidden() const { return hidden_; }
  Rect statusBarFrame() const { return hidden_ ? Rect() : frame_; }
  void setStatusBarHiddenForTesting(bool hidden) { hidden_ = hidden; }
  void setStatusBarFrameForTesting(const Rect& frame) { frame_ = frame; }

 private:
  bool hidden_ = false;
  Rect frame_{0, 0, 390, 47};
};

class WindowScene : public Scene {
 public:
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  std::shared_ptr<Screen> screen() const;
  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  std::shared_ptr<StatusBarManager> statusBarManager() const { return statusBar_; }
  // The scene's coordinate space (the screen's bounds).
  Rect coordinateSpaceBounds() const;

 private:
  WindowScene();  // made by Application::connectSceneForTesting()
  friend class Window;
  friend class Application;
  void addWindow(const std::shared_ptr<Window>& window);
  void removeWindow(const Window* window);

  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  InterfaceOrientation orientation_ = kInterfaceOrientationPortrait;
  std::shared_ptr<StatusBarManager> statusBar_ = std::make_shared<StatusBarManager>();
};

}  // namespace tvx
