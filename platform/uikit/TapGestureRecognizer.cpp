/*
 * Counts taps across touch sequences while the state stays Possible. A touch that strays fails the
 * recogniser, and the lift that completes the required count ends it.
 */
#include "platform/uikit/TapGestureRecognizer.h"

#include <cmath>

namespace tvx {

namespace {
constexpr double kMaxMovement = 10;
constexpr double kMaxTapInterval = 0.35;
}  // namespace

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  double now = touches.front()->timestamp();
  // After a tap that ended at 5.0 s, a touch at 5.3 s continues the count and one at 5.4 s starts
  // it again.
  if (taps_ > 0 && lastTapEnd_ >= 0 && now - lastTapEnd_ > kMaxTapInterval) taps_ = 0;
  touchesDown_ += static_cast<long>(touches.size());
  if (touchesDown_ > touchesRequired_) {
    setState(GestureRecognizerState::Failed);
    return;
  }
  start_ = touches.front()->locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event*) {
  if (touches.empty()) return;
  Point p = touches.front()->locationInView(nullptr);
  if (std::hypot(p.x - start_.x, p.y - start_.y) > kMaxMovement) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event* event) {
  // The lift position gets the same movement check, since the touch may have jumped there without
  // a move event.
  touchesMoved(touches, event);
  if (state() != GestureRecognizerState::Possible) return;
  touchesDown_ -= static_cast<long>(touches.size());
  if (touchesDown_ > 0) return;
  touchesDown_ = 0;
  ++taps_;
  lastTapEnd_ = touches.empty() ? -1 : touches.front()->timestamp();
  if (taps_ >= tapsRequired_) setState(GestureRecognizerState::Ended);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event*) {
  setState(GestureRecognizerState::Failed);
}

// TouchDispatcher::finish() skips this call while the state is Possible, which is how taps_
// survives between the taps of a double tap.
void TapGestureRecognizer::reset() {
  taps_ = 0;
  touchesDown_ = 0;
  lastTapEnd_ = -1;
}

}  // namespace tvx
