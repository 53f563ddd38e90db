/*
 * Turns the delay actions into ownership: a start copies the weakly held ad into strongAd_, and a
 * stop, the timeout or the destructor moves it out again. Whoever moves the pointer out also ends
 * the delay, so one start leads to at most one endDelayPageClose on the ad. mutex_ is released
 * before the ad is ended or let go.
 */
#include "web/TVXDelayPageCloseMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXSettingsSeam.h"

namespace {

// Ends the ad's delay and drops the hold on the main thread, where its monitors must end.
void endDelayOnMainThread(std::shared_ptr<TVXAdContent> ad) {
  if (!ad) return;
  TVXDispatchAsyncSafeMainQueue([ad = std::move(ad)]() mutable {
    ad->endDelayPageClose();
    // Dropped here, not with the closure, so the release follows the end of the delay at once.
    ad.reset();
  });
}

}  // namespace

std::shared_ptr<TVXDelayPageCloseMonitor> TVXDelayPageCloseMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                           const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXDelayPageCloseMonitor> monitor(new TVXDelayPageCloseMonitor(ad));
  if (!messageSource) return monitor;
  std::weak_ptr<TVXDelayPageCloseMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionDelayPageClose, messageSource, nullptr,
                                          [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleDelayPageClose(n);
                                          });
  return monitor;
}

// Takes no lock: the blocks hold only weak references, so nothing else can reach strongAd_ by now.
TVXDelayPageCloseMonitor::~TVXDelayPageCloseMonitor() { endDelayOnMainThread(std::move(strongAd_)); }

void TVXDelayPageCloseMonitor::handleDelayPageClose(const tvx::Notification& notification) {
  const tvx::Value parameters = TVXActionParametersFromNotification(notification);
  // Stop is read first, so an action with both flags true ends the delay.
  if (TVXBoolForKey(parameters, "stop")) {
    endDelayPageClose();
    return;
  }
  if (!TVXBoolForKey(parameters, "start")) return;
  auto ad = ad_.lock();
  if (!ad) return;
  int64_t identifier;
  {
    std::lock_guard lock(mutex_);
    // A repeated start does not extend the delay either; the first timer still counts.
    if (strongAd_) return;
    strongAd_ = ad;
    // Makes older timers stale. Start (1), stop, start (2): the first timer fires with 1, finds 2
    // and leaves the second delay its full time.
    identifier = ++timeoutIdentifier_;
    ad->startDelayPageClose();  // before a stop can take the hold
  }
  std::weak_ptr<TVXDelayPageCloseMonitor> weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->afterSeconds(tvx::timeoutSetting(tvx::settings::DelayPageCloseTimeout), [weakSelf, identifier] {
    if (auto self = weakSelf.lock()) self->handleDelayPageCloseTimeout(identifier);
  });
}

void TVXDelayPageCloseMonitor::handleDelayPageCloseTimeout(int64_t timeoutIdentifier) {
  std::shared_ptr<TVXAdContent> ad;
  {
    std::lock_guard lock(mutex_);
    if (timeoutIdentifier != timeoutIdentifier_) return;
    // After a stop with no new start the identifier still matches, but the pointer is null and
    // endDelayOnMainThread does nothing.
    ad = std::move(strongAd_);
  }
  endDelayOnMainThread(std::move(ad));
}

void TVXDelayPageCloseMonitor::endDelayPageClose() { endDelayOnMainThread(takeStrongAd()); }

std::shared_ptr<TVXAdContent> TVXDelayPageCloseMonitor::takeStrongAd() {
  std::lock_guard lock(mutex_);
  return std::move(strongAd_);
}

bool TVXDelayPageCloseMonitor::isDelayRunning() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(strongAd_);
}
