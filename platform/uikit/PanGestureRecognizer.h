// A continuous pan: begins once the touch has moved more than 10 points, changes with every
// move, ends when it lifts; translation and velocity are measured from the start. Main thread
// only.
#pragma once

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<PanGestureRecognizer> create(Action action = nullptr) {
    return adoptMainThreadObject(new PanGestureRecognizer(std::move(action)));
  }

  // In the coordinates of `view` (empty: the window).
  Point translationInView(const std::shared_ptr<View>& view) const;
  void setTranslation(Point translation, const std::shared_ptr<View>& view);
  // Points per second, from the last two samples.
  Point velocityInView(const std::shared_ptr<View>& view) const;

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 protected:
  explicit PanGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

 private:
  Point start_, current_, previous_;
  double currentTime_ = 0, previousTime_ = 0;
};

}  // namespace tvx
