// The debug gesture: two fingers held still on a view. It is recognised once both fingers have
// stayed down for "tvxs:minimum_debug_gesture_press_duration" seconds (by a timer, or when they
// lift after that), and fails when the second finger comes later than
// "maximum_debug_gesture_press_interval" seconds after the first, when a third finger lands, or
// when a finger moves more than "maximum_debug_gesture_axis_threshold" points along an axis
// between two move events. Timers run on the main run loop (the platform clock). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/GestureRecognizer.h"

class TVXTwoFingersLongPressGestureRecognizer : public tvx::GestureRecognizer {
 public:
  static std::shared_ptr<TVXTwoFingersLongPressGestureRecognizer> create(Action action = nullptr);

  void touchesBegan(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesMoved(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesEnded(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void touchesCancelled(const tvx::TouchSet& touches, const tvx::Event* event) override;
  void reset() override;

  // Stops and drops both timers.
  void invalidateDebugGestureTimers();

  // 0 no finger counted, 1 one finger down, 2 two fingers down.
  int64_t gestureState() const { return gestureState_; }
  // Seconds since 1970: when the second finger arrived, and when touches last ended.
  double startTimestamp() const { return startTimestamp_; }
  double endTimestamp() const { return endTimestamp_; }

  ~TVXTwoFingersLongPressGestureRecognizer() override;

 private:
  explicit TVXTwoFingersLongPressGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}
  // Fails the gesture; its timers have nothing left to do.
  void failGesture();
  std::shared_ptr<tvx::RunLoopTimer> scheduleTimer(double interval, void (*fire)(TVXTwoFingersLongPressGestureRecognizer&));

  int64_t gestureState_ = 0;
  double startTimestamp_ = 0;
  double endTimestamp_ = 0;
  std::shared_ptr<tvx::RunLoopTimer> debugGestureTimer_;
  std::shared_ptr<tvx::RunLoopTimer> numberOfTouchesTimer_;
};
