// A discrete swipe: recognised when the touch lifts after moving at least 50 points in one of
// the permitted directions, mostly along that axis. Main thread only.
#pragma once

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  enum Direction : unsigned long { Right = 1, Left = 2, Up = 4, Down = 8 };
  static std::shared_ptr<SwipeGestureRecognizer> create(Action action = nullptr) {
    return adoptMainThreadObject(new SwipeGestureRecognizer(std::move(action)));
  }

  unsigned long direction() const { return direction_; }
  void setDirection(unsigned long direction) { direction_ = direction; }

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 protected:
  explicit SwipeGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

 private:
  unsigned long direction_ = Right;
  Point start_;
};

}  // namespace tvx
