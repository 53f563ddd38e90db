/*
 * Turns the permitted user-defaults values into one shared signal and rebuilds it only when it is
 * out of date. Notifications merely set a stale flag; the next collection reads the defaults
 * again, filters them by key and value, and makes a new signal. The flag, the copy and the signal
 * are touched on the main queue alone, which is why there is no lock. Instances come from
 * create(), which also starts the observers.
 */
#include "signals/TVXForwardedSignalSource.h"

#include <array>

#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/TVXSettings.h"

namespace {

constexpr std::array<std::string_view, 3> kForwardableNames = {"personalized_ad_status", "tvx_rdp",
                                                                "tvx_has_consent_for_cookies"};
constexpr std::array<std::string_view, 5> kForwardablePrefixes = {"IABConsent_", "IABTCF_", "IABUSPrivacy_", "IABGPP_",
                                                                   "UPTC_"};

bool isForwardableValue(const tvx::Value& value) {
  // Numbers pass at any size. A string of 16384 bytes passes and one of 16385 is dropped whole,
  // not cut short.
  if (value.isNumber()) return true;
  return value.isString() && value.stringValue().size() <= kTVXForwardedValueMaxLength;
}

}  // namespace

bool TVXIsForwardableUserDefaultsKey(std::string_view key) {
  for (auto name : kForwardableNames) {
    if (key == name) return true;
  }
  for (auto prefix : kForwardablePrefixes) {
    // The key must be longer than the prefix: "IABTCF_" by itself is refused, "IABTCF_x" passes.
    // The comparison is case-sensitive.
    if (key.size() > prefix.size() && key.starts_with(prefix)) return true;
  }
  return false;
}

tvx::Dictionary TVXForwardableUserDefaults() {
  tvx::Dictionary forwarded = TVXForwardedUserDefaults();
  std::erase_if(forwarded, [](const auto& entry) {
    return !TVXIsForwardableUserDefaultsKey(entry.first) || !isForwardableValue(entry.second);
  });
  return forwarded;
}

std::shared_ptr<TVXForwardedSignalSource> TVXForwardedSignalSource::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXForwardedSignalSource>>("signals.forwarded", [] { return create(); });
  return cache->get();
}

std::shared_ptr<TVXForwardedSignalSource> TVXForwardedSignalSource::create() {
  auto source = std::make_shared<TVXForwardedSignalSource>();
  // Done after construction because observe() takes a weak reference to the object, and none can
  // be had before a shared_ptr owns it.
  source->observe();
  return source;
}

TVXForwardedSignalSource::TVXForwardedSignalSource() : observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXForwardedSignalSource::observe() {
  auto weakSelf = tvx::weakFrom(this);
  // The source owns its observers, so a strong capture here would form a cycle and keep both
  // alive. Setting a flag also makes a burst of changes cost one rebuild.
  auto markStale = [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->signalsNeedUpdate_ = true;
  };
  auto mainQueue = tvx::OperationQueue::mainQueue();
  observers_->addObserverForName(tvx::kUserDefaultsDidChangeNotification, TVXObserverCollection::allObjects(), mainQueue,
                                 markStale);
  observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(), mainQueue,
                                 markStale);
}

bool TVXForwardedSignalSource::respondsToSelector(std::string_view selector) const {
  return selector == kTVXSignalUpdateQueueSelector;
}

void TVXForwardedSignalSource::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue,
                                                                       TVXSignalCreationBlock& block) {
  queue = tvx::DispatchQueue::main();
  auto weakSelf = tvx::weakFrom(this);
  block = [weakSelf]() -> TVXSignalRef {
    auto self = weakSelf.lock();
    // The block may outlive the source; it then answers null.
    return self ? self->signal() : nullptr;
  };
}

TVXSignalRef TVXForwardedSignalSource::signal() {
  TVX_CHECK_MAIN_THREAD();
  // The flag starts true, so the first call reads the defaults. Dropping signal_ leaves earlier
  // holders with their old values, while the code below builds a new one.
  if (signalsNeedUpdate_) {
    forwardedSignals_ = TVXForwardableUserDefaults();
    signalsNeedUpdate_ = false;
    signal_.reset();
  }
  // Immutable, so collections share it.
  if (!signal_) signal_ = std::make_shared<TVXStaticSignal>(tvx::Dictionary{{"fwd_info", forwardedSignals_}});
  return signal_;
}
