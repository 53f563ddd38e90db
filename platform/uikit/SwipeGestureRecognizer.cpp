/*
 * Judges a swipe only when the touch lifts, from the straight line between its first and last
 * window positions.
 */
#include "platform/uikit/SwipeGestureRecognizer.h"

#include <cmath>

namespace tvx {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*) {
  if (!touches.empty()) start_ = touches.front()->locationInView(nullptr);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event*) {
  if (touches.empty() || state() != GestureRecognizerState::Possible) return;
  Point end = touches.front()->locationInView(nullptr);
  double dx = end.x - start_.x, dy = end.y - start_.y;
  unsigned long moved = 0;
  // A move of (60, 20) gives Right because 60 exceeds twice 20, while (60, 40) leaves moved at 0
  // and fails. The factor of two keeps both axes from matching at once.
  if (std::fabs(dx) >= 50 && std::fabs(dx) > 2 * std::fabs(dy)) moved = dx > 0 ? Right : Left;
  if (std::fabs(dy) >= 50 && std::fabs(dy) > 2 * std::fabs(dx)) moved = dy > 0 ? Down : Up;
  setState((moved & direction_) ? GestureRecognizerState::Ended : GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event*) {
  setState(GestureRecognizerState::Failed);
}

}  // namespace tvx
