// The device's screen: bounds in points (in the current interface orientation) and scale.
// Main thread only.
#pragma once

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/uikit/Geometry.h"

namespace tvx {

class Screen : public Object {
 public:
  // 390 by 844 points at scale 3 in portrait unless a test changes it.
  static std::shared_ptr<Screen> mainScreen();

  Rect bounds() const { return bounds_; }
  double scale() const { return scale_; }
  // Bounds in pixels, in portrait.
  Rect nativeBounds() const;
  // The display's refresh rate (60 unless a test changes it).
  long maximumFramesPerSecond() const { return maximumFramesPerSecond_; }

  // Test hooks: the portrait size and the scale. Rotation swaps the sides of bounds().
  void setPortraitSizeForTesting(Size size);
  void setScaleForTesting(double scale) { scale_ = scale; }
  void setMaximumFramesPerSecondForTesting(long framesPerSecond) { maximumFramesPerSecond_ = framesPerSecond; }
  // Back to the default portrait screen (the test fixture's reset hooks call it).
  void resetForTesting();

 private:
  Screen();  // one, shared: mainScreen()
  friend class Application;
  void setLandscape(bool landscape);
  Size portrait_{390, 844};
  bool landscape_ = false;
  Rect bounds_{0, 0, 390, 844};
  double scale_ = 3;
  long maximumFramesPerSecond_ = 60;
};

}  // namespace tvx
