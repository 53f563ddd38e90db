/*
 * Holds one shared screen whose portrait size is the source value. setLandscape() derives bounds_
 * from it, so code that changes portrait_ has to call setLandscape() afterwards.
 */
#include "platform/uikit/Screen.h"

#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {
// Each test starts with the default portrait screen.
const bool kScreenResetRegistered = registerResetHook("uikit.screen", [] { Screen::mainScreen()->resetForTesting(); });
}  // namespace

std::shared_ptr<Screen> Screen::mainScreen() {
  static auto screen = std::shared_ptr<Screen>(new Screen());
  return screen;
}

Screen::Screen() = default;

void Screen::resetForTesting() {
  const Screen fresh;
  portrait_ = fresh.portrait_;
  scale_ = fresh.scale_;
  maximumFramesPerSecond_ = fresh.maximumFramesPerSecond_;
  // Runs after portrait_ is restored because it rebuilds bounds_ from that size.
  setLandscape(false);
}

// The default 390 by 844 points at scale 3 gives 1170 by 2532 pixels.
Rect Screen::nativeBounds() const { return Rect(0, 0, portrait_.width * scale_, portrait_.height * scale_); }

void Screen::setPortraitSizeForTesting(Size size) {
  portrait_ = size;
  setLandscape(landscape_);
}

void Screen::setLandscape(bool landscape) {
  landscape_ = landscape;
  bounds_ = landscape ? Rect(0, 0, portrait_.height, portrait_.width) : Rect(0, 0, portrait_.width, portrait_.height);
}

}  // namespace tvx
