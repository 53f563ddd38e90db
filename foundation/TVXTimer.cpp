/*
 * Counts down by scheduling one delayed block per run on the timer's serial queue. Each block
 * carries the expiration identifier of its run, and a pause raises the current identifier, so a
 * block scheduled earlier finds a mismatch and does nothing. A resume schedules a new block for
 * the time still left.
 */
#include "foundation/TVXTimer.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXTimer> TVXTimer::create(double timeInterval, tvx::Block handler) {
  return std::make_shared<TVXTimer>(timeInterval, std::move(handler));
}

TVXTimer::TVXTimer(double timeInterval, tvx::Block handler)
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.timer", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      handler_(std::move(handler)),
      timeInterval_(timeInterval) {}

// Start, pause and resume run in place (an idle lock queue runs a sync block on the calling
// thread): a banner pauses and starts a new timer on every load, and a queued block would wake a
// worker each time.
void TVXTimer::start() {
  lockQueue_->sync([this] {
    if (isStarted_) return;
    isStarted_ = true;
    startInternal();
  });
}

void TVXTimer::pause() {
  lockQueue_->sync([this] { pauseInternal(); });
}

void TVXTimer::resume() {
  lockQueue_->sync([this] {
    if (isPaused_) resumeInternal();
  });
}

void TVXTimer::forceExpire() {
  // The identifier is read when the block runs, so it matches even after pauses. The strong
  // reference keeps the timer alive until then.
  lockQueue_->async([self = tvx::sharedFrom(this)] { self->expiredWithExpirationIdentifier(self->expirationIdentifier_); });
}

void TVXTimer::startInternal() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  remainingTimeInterval_ = timeInterval_;
  // After a pause before start, only the full interval is recorded here; the later resume
  // schedules it.
  if (!isPaused_) resumeInternal();
}

void TVXTimer::resumeInternal() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  isPaused_ = false;
  if (!isStarted_) return;
  resumeTimestamp_ = TVXTimeIntervalSinceBoot();
  int64_t identifier = expirationIdentifier_;
  std::weak_ptr<TVXTimer> weak = tvx::weakFrom(this);
  lockQueue_->after(TVXDispatchTimeForInterval(remainingTimeInterval_), [weak, identifier] {
    if (auto self = weak.lock()) self->expiredWithExpirationIdentifier(identifier);
  });
}

void TVXTimer::pauseInternal() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Without this return a second pause would subtract the time since the last resume again.
  if (isPaused_) return;
  isPaused_ = true;
  if (!isStarted_) return;
  ++expirationIdentifier_;
  double elapsed = TVXTimeIntervalSinceBoot() - resumeTimestamp_;
  // An interval of 10 paused after 4 seconds leaves 6 for the next resume.
  if (elapsed > 0) remainingTimeInterval_ -= elapsed;
}

void TVXTimer::expiredWithExpirationIdentifier(int64_t identifier) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (identifier != expirationIdentifier_ || !handler_) return;
  // Taking the handler out of the member makes each later expiry stop at the check above.
  tvx::Block handler = std::move(handler_);
  handler_ = nullptr;
  tvx::DispatchQueue::main()->async(std::move(handler));
}
