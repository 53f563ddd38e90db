// The safe-area insets of one window, kept up to date by observing the window, so that readers
// get them without asking the window. One cache per window, attached to it. Main thread (the
// insets are written there).
#pragma once

#include <memory>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/Window.h"

class TVXSafeAreaInsetsCache : public tvx::Object {
 public:
  // Reads the window's insets now and follows their changes.
  static std::shared_ptr<TVXSafeAreaInsetsCache> initWithWindow(const tvx::WindowRef& window);
  ~TVXSafeAreaInsetsCache() override;

  tvx::EdgeInsets safeAreaInsets() const { return safeAreaInsets_; }

  TVXSafeAreaInsetsCache() = default;

 private:
  void observeValueForKeyPath();

  tvx::EdgeInsets safeAreaInsets_;
  std::weak_ptr<tvx::Window> window_;
  tvx::Object::ValueObserverId observerId_ = 0;
};

// The window's cache, made and attached to the window (which keeps it) on first request; nil
// for a nil window.
std::shared_ptr<TVXSafeAreaInsetsCache> TVXSafeAreaInsetsCacheForWindow(const tvx::WindowRef& window);
