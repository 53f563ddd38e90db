/*
 * Turns three notifications about one ad into a single decision on its impression. Each
 * notification is moved onto the serial lock queue, where the tell flag and the status change; the
 * status leaves Undecided at most once. The adapter's impression report may come before the tell:
 * the status is then Valid already, and the ping waits for the tell.
 */
#include "mediation/TVXRTBFullScreenImpressionMonitor.h"

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsKeys.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "settings/TVXSettings.h"

void TVXRTBFullScreenImpressionMonitor::addMonitorToAd(const std::shared_ptr<TVXAdContent>& ad, double timeout) {
  if (!ad) return;
  ad->addMonitor(create(ad, timeout));
}

std::shared_ptr<TVXRTBFullScreenImpressionMonitor> TVXRTBFullScreenImpressionMonitor::create(
    const std::shared_ptr<TVXAdContent>& ad, double timeout) {
  // Observing is a separate step because it takes a weak reference to the monitor, which needs an
  // owning shared pointer that does not exist yet inside the constructor.
  std::shared_ptr<TVXRTBFullScreenImpressionMonitor> monitor(new TVXRTBFullScreenImpressionMonitor(ad, timeout));
  monitor->observe();
  return monitor;
}

TVXRTBFullScreenImpressionMonitor::TVXRTBFullScreenImpressionMonitor(const std::shared_ptr<TVXAdContent>& ad, double timeout)
    : ad_(ad),
      lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.rtbImpression", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::Background)),
      timeout_(TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyEnableAdapterPresentationErrors) && timeout > 0 ? timeout
                                                                                                                        : 0) {}

void TVXRTBFullScreenImpressionMonitor::observe() {
  auto ad = ad_.lock();
  if (!ad) return;
  std::weak_ptr<TVXRTBFullScreenImpressionMonitor> weak = tvx::weakFrom(this);
  // Each observer hops onto the lock queue; the monitor's state lives there.
  auto onLockQueue = [weak](auto operation) {
    return [weak, operation](const tvx::Notification&) {
      auto self = weak.lock();
      if (!self) return;
      self->lockQueue_->async([weak, operation] {
        if (auto self = weak.lock()) operation(*self);
      });
    };
  };
  observers_->addObserverForName(TVXNotificationAdapterFailedToPresent, ad, nullptr,
                                 onLockQueue([](TVXRTBFullScreenImpressionMonitor& self) { self.invalidateImpression(); }));
  observers_->addObserverForName(TVXNotificationAdDidMakeMediationNetworkImpression, ad, nullptr,
                                 onLockQueue([](TVXRTBFullScreenImpressionMonitor& self) {
                                   if (auto ad = self.ad_.lock()) self.validateImpression(ad);
                                 }));
  observers_->addObserverForName(TVXNotificationDidTellAdapterToPresent, ad, nullptr,
                                 onLockQueue([](TVXRTBFullScreenImpressionMonitor& self) { self.didTellAdapterToPresent(); }));
}

int64_t TVXRTBFullScreenImpressionMonitor::impressionStatus() const {
  return lockQueue_->sync([this] { return impressionStatus_; });
}

void TVXRTBFullScreenImpressionMonitor::didTellAdapterToPresent() {
  // A repeated tell must not start a second timer.
  if (didTellAdapterToPresent_) return;
  didTellAdapterToPresent_ = true;
  auto ad = ad_.lock();
  maybePingImpression(ad);
  if (timeout_ == 0) {
    validateImpression(ad);
    return;
  }
  std::weak_ptr<TVXRTBFullScreenImpressionMonitor> weak = tvx::weakFrom(this);
  // The timer fires on the lock queue, in turn with the notifications. With a time-out of 5, a
  // failure after 2 s sets Invalid, and the call at 5 s finds the status decided and changes
  // nothing.
  lockQueue_->afterSeconds(timeout_, [weak] {
    auto self = weak.lock();
    if (self) self->validateImpression(self->ad_.lock());
  });
}

void TVXRTBFullScreenImpressionMonitor::validateImpression(const std::shared_ptr<TVXAdContent>& ad) {
  if (impressionStatus_ != Undecided) return;
  impressionStatus_ = Valid;
  maybePingImpression(ad);
}

void TVXRTBFullScreenImpressionMonitor::invalidateImpression() {
  if (impressionStatus_ == Undecided && timeout_ > 0) impressionStatus_ = Invalid;
}

void TVXRTBFullScreenImpressionMonitor::maybePingImpression(const std::shared_ptr<TVXAdContent>& ad) {
  if (!ad || !didTellAdapterToPresent_ || impressionStatus_ != Valid) return;
  // The flag is taken only after the checks above, or a call made while the status is still
  // Undecided would use up the one ping. The post leaves the lock queue so that its observers may
  // read impressionStatus(), whose sync would deadlock there.
  if (didPostImpression_.exchange(true)) return;
  tvx::DispatchQueue::global(tvx::QoS::Default)->async([ad] {
    TVXNotificationCenter::sharedInstance()->postNotificationName(TVXNotificationAdDidOnePixelImpression, ad);
  });
}
