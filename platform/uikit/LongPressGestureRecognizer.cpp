/*
 * Recognises a held touch by letting a delayed main-queue block compete with the touch events.
 * touchesBegan records the start point and posts the block, which moves a recognizer still in
 * Possible to Began; later moves then report Changed and lifting reports Ended. The block is not
 * withdrawn, so generation_ ties it to its own press: a new press, a lift, a cancel or a reset
 * raises the number and turns older blocks into no-ops.
 */
#include "platform/uikit/LongPressGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/Dispatch.h"

namespace tvx {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  start_ = touches.front()->locationInView(nullptr);
  unsigned long generation = ++generation_;
  std::weak_ptr<LongPressGestureRecognizer> weak = weakFrom(this);
  DispatchQueue::main()->afterSeconds(minimumPressDuration_, [weak, generation] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || self->state() != GestureRecognizerState::Possible) return;
    if (self->numberOfTouches() == 0) return;
    self->setState(GestureRecognizerState::Began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  Point p = touches.front()->locationInView(nullptr);
  if (state() == GestureRecognizerState::Possible) {
    // The distance is a straight line from the start: with the default of 10, a shift of (6, 8) is
    // exactly 10 and still allowed.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_) setState(GestureRecognizerState::Failed);
  } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event*) {
  ++generation_;
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Ended);
  } else if (state() == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event*) {
  ++generation_;
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Cancelled);
  } else {
    setState(GestureRecognizerState::Failed);
  }
}

void LongPressGestureRecognizer::reset() { ++generation_; }

}  // namespace tvx
