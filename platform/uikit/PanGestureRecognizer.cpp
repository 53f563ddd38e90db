/*
 * Tracks a dragged touch as three window-space points: where it started, where it is and where it
 * was one sample earlier. The touch methods update these and drive the state, while translation
 * and velocity are worked out on request and converted to the caller's view.
 */
#include "platform/uikit/PanGestureRecognizer.h"

#include <cmath>

#include "platform/uikit/View.h"

namespace tvx {

namespace {
// A window-space vector in the coordinates of `view` (linear part of the conversion).
Point vectorInView(Point v, const std::shared_ptr<View>& view) {
  // Converting both ends and subtracting cancels the view's offset. For an unscaled view at (100,
  // 50), the vector (10, 0) has ends (-100, -50) and (-90, -50), so it stays (10, 0).
  if (!view) return v;
  Point origin = view->convertPointFromView(Point{0, 0}, nullptr);
  Point end = view->convertPointFromView(v, nullptr);
  return {end.x - origin.x, end.y - origin.y};
}
}  // namespace

Point PanGestureRecognizer::translationInView(const std::shared_ptr<View>& view) const {
  return vectorInView(Point{current_.x - start_.x, current_.y - start_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const std::shared_ptr<View>& view) {
  Point inWindow = translation;
  if (view) {
    Point origin = view->convertPointToView(Point{0, 0}, nullptr);
    Point end = view->convertPointToView(translation, nullptr);
    inWindow = {end.x - origin.x, end.y - origin.y};
  }
  // Moves the start rather than storing a translation: with the touch at (120, 80), setting (20,
  // 0) puts the start at (100, 80), and later moves add to that.
  start_ = {current_.x - inWindow.x, current_.y - inWindow.y};
}

Point PanGestureRecognizer::velocityInView(const std::shared_ptr<View>& view) const {
  double dt = currentTime_ - previousTime_;
  // Right after touchesBegan both times are equal, so the velocity is zero instead of a division
  // by zero.
  if (dt <= 0) return {};
  return vectorInView(Point{(current_.x - previous_.x) / dt, (current_.y - previous_.y) / dt}, view);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  start_ = current_ = previous_ = touches.front()->locationInView(nullptr);
  currentTime_ = previousTime_ = touches.front()->timestamp();
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  // The old sample must be saved before current_ is overwritten, or velocity would have nothing to
  // compare with.
  previous_ = current_;
  previousTime_ = currentTime_;
  current_ = touches.front()->locationInView(nullptr);
  currentTime_ = touches.front()->timestamp();
  if (state() == GestureRecognizerState::Possible) {
    if (std::hypot(current_.x - start_.x, current_.y - start_.y) > 10) setState(GestureRecognizerState::Began);
  } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event* event) {
  // A lift at a new place counts as a last move, so one that jumps more than 10 points can still
  // begin the pan before ending it.
  if (!touches.empty() && touches.front()->locationInView(nullptr) != current_) touchesMoved(touches, event);
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Ended);
  } else if (state() == GestureRecognizerState::Possible) {
    setState(GestureRecognizerState::Failed);
  }
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event*) {
  if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
    setState(GestureRecognizerState::Cancelled);
  } else {
    setState(GestureRecognizerState::Failed);
  }
}

}  // namespace tvx
