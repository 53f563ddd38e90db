// A discrete tap: the touches go down and up without moving more than 10 points, as many times
// as required (taps more than 0.35 s apart start the count again). Main thread only.
#pragma once

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<TapGestureRecognizer> create(Action action = nullptr) {
    return adoptMainThreadObject(new TapGestureRecognizer(std::move(action)));
  }

  long numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(long taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  long numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(long touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  void reset() override;

 protected:
  explicit TapGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

 private:
  long tapsRequired_ = 1;
  long touchesRequired_ = 1;
  long taps_ = 0;
  long touchesDown_ = 0;
  double lastTapEnd_ = -1;
  Point start_;
};

}  // namespace tvx
