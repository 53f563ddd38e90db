#include "diagnostics/TVXTwoFingersLongPressGestureRecognizer.h"

#include <cmath>

#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/View.h"

namespace {

constexpr double kTimerTolerance = 0.01;

double minimumPressDuration() { return tvx::setting(tvx::settings::MinimumDebugGesturePressDuration); }
double now() { return tvx::Clock::shared().secondsSince1970(); }

}  // namespace

std::shared_ptr<TVXTwoFingersLongPressGestureRecognizer> TVXTwoFingersLongPressGestureRecognizer::create(Action action) {
  return tvx::adoptMainThreadObject(new TVXTwoFingersLongPressGestureRecognizer(std::move(action)));
}

TVXTwoFingersLongPressGestureRecognizer::~TVXTwoFingersLongPressGestureRecognizer() { invalidateDebugGestureTimers(); }

std::shared_ptr<tvx::RunLoopTimer> TVXTwoFingersLongPressGestureRecognizer::scheduleTimer(
    double interval, void (*fire)(TVXTwoFingersLongPressGestureRecognizer&)) {
  std::weak_ptr<TVXTwoFingersLongPressGestureRecognizer> weakSelf = tvx::weakFrom(this);
  return TVXScheduledTimerWithTimeInterval(
      interval, false,
      [weakSelf, fire](tvx::RunLoopTimer&) {
        if (auto self = weakSelf.lock()) fire(*self);
      },
      kTimerTolerance);
}

void TVXTwoFingersLongPressGestureRecognizer::invalidateDebugGestureTimers() {
  if (debugGestureTimer_) debugGestureTimer_->invalidate();
  if (numberOfTouchesTimer_) numberOfTouchesTimer_->invalidate();
  debugGestureTimer_.reset();
  numberOfTouchesTimer_.reset();
}

void TVXTwoFingersLongPressGestureRecognizer::failGesture() {
  setState(tvx::GestureRecognizerState::Failed);
  invalidateDebugGestureTimers();
}

void TVXTwoFingersLongPressGestureRecognizer::touchesBegan(const tvx::TouchSet& touches, const tvx::Event* event) {
  TVX_CHECK_MAIN_THREAD();
  GestureRecognizer::touchesBegan(touches, event);
  if (state() == tvx::GestureRecognizerState::Failed) return;
  if (gestureState_ == 2) {
    failGesture();  // a third finger
    return;
  }
  size_t count = touches.size();
  if (count == 1 && gestureState_ == 0) {
    gestureState_ = 1;
    numberOfTouchesTimer_ = scheduleTimer(tvx::setting(tvx::settings::MaximumDebugGesturePressInterval),
                                          [](TVXTwoFingersLongPressGestureRecognizer& self) {
                                            if (self.gestureState_ != 2) self.failGesture();
                                          });
    return;
  }
  if (!((count == 1 && gestureState_ == 1) || count == 2)) {
    failGesture();
    return;
  }
  gestureState_ = 2;
  startTimestamp_ = now();
  debugGestureTimer_ = scheduleTimer(minimumPressDuration(), [](TVXTwoFingersLongPressGestureRecognizer& self) {
    if (self.state() == tvx::GestureRecognizerState::Possible && self.gestureState_ == 2) {
      self.setState(tvx::GestureRecognizerState::Ended);
    }
  });
}

void TVXTwoFingersLongPressGestureRecognizer::touchesMoved(const tvx::TouchSet& touches, const tvx::Event* event) {
  GestureRecognizer::touchesMoved(touches, event);
  if (state() == tvx::GestureRecognizerState::Failed || touches.empty()) return;
  // Saturating, so that a threshold that is no finite number cannot overflow.
  int64_t threshold = tvx::integerFromValue(tvx::Value(tvx::setting(tvx::settings::MaximumDebugGesturAxisThreshold))).value_or(0);
  auto inView = view();
  for (const tvx::TouchRef& touch : {touches.front(), touches.back()}) {
    tvx::Point current = touch->locationInView(inView);
    tvx::Point previous = touch->previousLocationInView(inView);
    if (std::fabs(current.x - previous.x) > static_cast<double>(threshold) ||
        std::fabs(current.y - previous.y) > static_cast<double>(threshold)) {
      failGesture();
      return;
    }
  }
}

void TVXTwoFingersLongPressGestureRecognizer::touchesEnded(const tvx::TouchSet& touches, const tvx::Event* event) {
  GestureRecognizer::touchesEnded(touches, event);
  endTimestamp_ = now();
  if (state() == tvx::GestureRecognizerState::Possible && endTimestamp_ - startTimestamp_ > minimumPressDuration() &&
      gestureState_ == 2) {
    setState(tvx::GestureRecognizerState::Ended);
    invalidateDebugGestureTimers();
    return;
  }
  failGesture();
  gestureState_ = 0;
}

void TVXTwoFingersLongPressGestureRecognizer::touchesCancelled(const tvx::TouchSet& touches, const tvx::Event* event) {
  GestureRecognizer::touchesCancelled(touches, event);
  failGesture();
  reset();
}

void TVXTwoFingersLongPressGestureRecognizer::reset() {
  GestureRecognizer::reset();
  gestureState_ = 0;
}
