// A continuous long press: begins when the touch stays down (within allowableMovement points)
// for minimumPressDuration seconds of the platform clock, changes as it moves, ends when it
// lifts. Main thread only.
#pragma once

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<LongPressGestureRecognizer> create(Action action = nullptr) {
    return adoptMainThreadObject(new LongPressGestureRecognizer(std::move(action)));
  }

  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds < 0 ? 0 : seconds; }
  double allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(double points) { allowableMovement_ = points; }

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  void reset() override;

 protected:
  explicit LongPressGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

 private:
  double minimumPressDuration_ = 0.5;
  double allowableMovement_ = 10;
  Point start_;
  unsigned long generation_ = 0;
};

}  // namespace tvx
