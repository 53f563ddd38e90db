#include "formats/TVXRefreshTimer.h"

#include "foundation/TVXDispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXMRAIDActionMonitor.h"

std::shared_ptr<TVXRefreshTimer> TVXRefreshTimer::create(double refreshInterval, const tvx::ObjectRef& messageSource,
                                                         tvx::Block refreshHandler) {
  auto timer = std::make_shared<TVXRefreshTimer>(refreshInterval);
  std::weak_ptr<TVXRefreshTimer> weak = timer;
  timer->handler_ = [weak, refreshHandler = std::move(refreshHandler)] {
    if (refreshHandler) refreshHandler();
    if (auto self = weak.lock()) self->restart();
  };
  // Nothing else can see the timer yet, so its first countdown is made here rather than queued.
  timer->timer_ = timer->makeTimer();
  if (messageSource) timer->observe(messageSource);
  return timer;
}

TVXRefreshTimer::TVXRefreshTimer(double refreshInterval)
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.refresh-timer", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      refreshInterval_(refreshInterval) {}

void TVXRefreshTimer::observe(const tvx::ObjectRef& messageSource) {
  observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXRefreshTimer> weak = tvx::weakFrom(this);
  observers_->addObserverForName(TVXNotificationAdRefreshDidPause, messageSource, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->pause();
  });
  observers_->addObserverForName(TVXNotificationAdRefreshDidResume, messageSource, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->resume();
  });
  observers_->addObserverForName(TVXNotificationAdDidUnloadMRAID, messageSource, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->forceExpire();
  });
}

std::shared_ptr<TVXTimer> TVXRefreshTimer::makeTimer() const {
  if (!(refreshInterval_ > 0)) return nullptr;
  return TVXTimer::create(refreshInterval_, handler_);
}

// Start, pause and resume run in place (an idle lock queue runs a sync block on the calling
// thread): each load pauses and starts its timer, and a queued block would wake a worker each time.
void TVXRefreshTimer::start() {
  lockQueue_->sync([this] {
    if (timer_) timer_->start();
  });
}

void TVXRefreshTimer::pause() {
  lockQueue_->sync([this] {
    paused_ = true;
    if (timer_) timer_->pause();
  });
}

void TVXRefreshTimer::resume() {
  lockQueue_->sync([this] {
    paused_ = false;
    if (timer_) timer_->resume();
  });
}

void TVXRefreshTimer::restart() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    TVX_CHECK_ON_QUEUE(self->lockQueue_);
    self->timer_ = self->makeTimer();
    if (!self->timer_) return;
    // The timer's own queue keeps the order: a pause before the start holds the new countdown.
    if (self->paused_) self->timer_->pause();
    self->timer_->start();
  });
}

void TVXRefreshTimer::forceExpire() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->timer_) {
      self->timer_->forceExpire();
    } else {
      tvx::DispatchQueue::main()->async(self->handler_);
    }
  });
}
