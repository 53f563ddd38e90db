#include "formats/TVXRefreshTimer.h"

#include "foundation/TVXDispatch.h"
#include "platform/foundation/ThreadChecks.h"

namespace {
// Posted by the MRAID action monitor when the creative unloads, with the ad as object.
constexpr char kAdDidUnloadMRAID[] = "com.tavrix.ad.mraid.unload.did";
}  // namespace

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
  observers_->addObserverForName(kAdDidUnloadMRAID, messageSource, nullptr, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->forceExpire();
  });
}

std::shared_ptr<TVXTimer> TVXRefreshTimer::makeTimer() const {
  if (!(refreshInterval_ > 0)) return nullptr;
  return TVXTimer::create(refreshInterval_, handler_);
}

void TVXRefreshTimer::start() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->timer_) self->timer_->start();
  });
}

void TVXRefreshTimer::pause() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    self->paused_ = true;
    if (self->timer_) self->timer_->pause();
  });
}

void TVXRefreshTimer::resume() {
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    self->paused_ = false;
    if (self->timer_) self->timer_->resume();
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
