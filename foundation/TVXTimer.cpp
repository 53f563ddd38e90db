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

void TVXTimer::start() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->isStarted_) return;
    self->isStarted_ = true;
    self->startInternal();
  });
}

void TVXTimer::pause() {
  lockQueue_->async([self = tvx::sharedFrom(this)] { self->pauseInternal(); });
}

void TVXTimer::resume() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->isPaused_) self->resumeInternal();
  });
}

void TVXTimer::forceExpire() {
  lockQueue_->async([self = tvx::sharedFrom(this)] { self->expiredWithExpirationIdentifier(self->expirationIdentifier_); });
}

void TVXTimer::startInternal() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  remainingTimeInterval_ = timeInterval_;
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
  if (isPaused_) return;
  isPaused_ = true;
  if (!isStarted_) return;
  ++expirationIdentifier_;
  double elapsed = TVXTimeIntervalSinceBoot() - resumeTimestamp_;
  if (elapsed > 0) remainingTimeInterval_ -= elapsed;
}

void TVXTimer::expiredWithExpirationIdentifier(int64_t identifier) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (identifier != expirationIdentifier_ || !handler_) return;
  tvx::Block handler = std::move(handler_);
  handler_ = nullptr;
  tvx::DispatchQueue::main()->async(std::move(handler));
}
