/*
 * Stamps touch phases with the shared clock. A beginning sets both times, while moving, ending and
 * cancelling advance only the last one, so the begin time stays put as a touch goes on.
 */
#include "native_ads/TVXTouchGestureRecognizer.h"

#include "platform/foundation/Clock.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXTouchGestureRecognizer> TVXTouchGestureRecognizer::create() {
  return tvx::adoptMainThreadObject(new TVXTouchGestureRecognizer());
}

void TVXTouchGestureRecognizer::touchesBegan(const tvx::TouchSet&, const tvx::Event*) {
  // One reading serves both fields, so they are exactly equal until the touch moves, ends or is
  // cancelled.
  const double now = tvx::Clock::shared().secondsSince1970();
  lastTouchTimestamp_ = now;
  lastTouchBeginTimestamp_ = now;
}

void TVXTouchGestureRecognizer::touchesMoved(const tvx::TouchSet&, const tvx::Event*) {
  lastTouchTimestamp_ = tvx::Clock::shared().secondsSince1970();
}

void TVXTouchGestureRecognizer::touchesEnded(const tvx::TouchSet&, const tvx::Event*) {
  setState(tvx::GestureRecognizerState::Failed);
  lastTouchTimestamp_ = tvx::Clock::shared().secondsSince1970();
}

void TVXTouchGestureRecognizer::touchesCancelled(const tvx::TouchSet&, const tvx::Event*) {
  setState(tvx::GestureRecognizerState::Failed);
  lastTouchTimestamp_ = tvx::Clock::shared().secondsSince1970();
}
