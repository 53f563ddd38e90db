#include "platform/uikit/Screen.h"

namespace tvx {

std::shared_ptr<Screen> Screen::mainScreen() {
  static auto screen = std::make_shared<Screen>();
  return screen;
}

Screen::Screen() = default;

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
