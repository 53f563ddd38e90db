/*
 * Keeps a scene's list of windows without owning them. Expired entries are skipped when the list
 * is read and erased when a window is added or removed.
 */
#include "platform/uikit/WindowScene.h"

#include <algorithm>

#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace tvx {

WindowScene::WindowScene() = default;

std::vector<std::shared_ptr<Window>> WindowScene::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  for (auto& w : windows_) {
    if (auto window = w.lock()) out.push_back(window);
  }
  return out;
}

std::shared_ptr<Screen> WindowScene::screen() const { return Screen::mainScreen(); }

Rect WindowScene::coordinateSpaceBounds() const { return screen()->bounds(); }

void WindowScene::addWindow(const std::shared_ptr<Window>& window) {
  // Removing first prevents duplicates: a window that joins again moves to the end.
  removeWindow(window.get());
  windows_.push_back(window);
}

void WindowScene::removeWindow(const Window* window) {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](const std::weak_ptr<Window>& w) {
                                  auto locked = w.lock();
                                  return !locked || locked.get() == window;
                                }),
                 windows_.end());
  // A window that leaves must not remain the scene's key window.
  if (keyWindow_.lock().get() == window) keyWindow_.reset();
}

}  // namespace tvx
