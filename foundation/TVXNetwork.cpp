/*
 * Tracks the network type and radio technologies and hands them out as signal entries, and keeps a
 * user agent string. Reachability callbacks come in on their own serial queue and telephony
 * notifications on the main queue; both pass their values to lockQueue_, which guards the stored
 * state. Each network value has a last-known twin that survives when the current one is lost.
 * Tracking begins only once enableRadioAccessTechnologyChecking has run, which sharedInstance
 * starts in the background.
 */
#include "foundation/TVXNetwork.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXResettableCache.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/SystemNotifications.h"
#include "foundation/TVXSettingsSeam.h"

namespace {
// Only its reachability matters.
constexpr const char* kReachabilityHostName = "www.tavrix.example";

// Any type but the two reachable ones gives null.
tvx::Value networkTypeSignal(unsigned long type) {
  if (type == TVXNetworkTypeReachableWithoutCellular) return "wi";
  if (type == TVXNetworkTypeReachableOverCellular) return "ed";
  return tvx::Value();
}

template <class T>
tvx::Value optionalValue(const std::optional<T>& v) {
  return v ? tvx::Value(*v) : tvx::Value();
}
}  // namespace

std::shared_ptr<TVXNetwork> TVXNetwork::sharedInstance() {
  // The cache is allocated and never deleted, so no static destructor takes it away from threads
  // still running at exit.
  static auto* instance = new tvx::ResettableCache<std::shared_ptr<TVXNetwork>>("foundation.network", [] {
    auto network = std::make_shared<TVXNetwork>();
    // The first caller does not wait for the setup, so signals read early may still be without
    // values. The block holds the network until the setup is done.
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([network] { network->enableRadioAccessTechnologyChecking(); });
    return network;
  });
  return instance->get();
}

TVXNetwork::TVXNetwork()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.network", tvx::DispatchQueue::Type::Serial, tvx::QoS::Default)),
      observers_(std::make_shared<TVXObserverCollection>()) {}

TVXNetwork::~TVXNetwork() {
  // A callback already under way finds its weak reference expired and does nothing.
  if (networkReachability_) networkReachability_->unschedule();
}

void TVXNetwork::enableRadioAccessTechnologyChecking() {
  enableCheckingQueue_ =
      TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.network-enable", tvx::DispatchQueue::Type::Serial, tvx::QoS::Default);
  auto reachability = tvx::Reachability::createWithName(kReachabilityHostName);
  // The network owns the reachability, so a strong capture in its callback would form a cycle and
  // the destructor would never run.
  std::weak_ptr<TVXNetwork> weakSelf = tvx::weakFrom(this);
  if (reachability && !reachability->setCallback(
                          [weakSelf](uint32_t flags) {
                            if (auto self = weakSelf.lock()) self->setNetworkTypeFromFlags(flags);
                          },
                          enableCheckingQueue_)) {
    // Without a callback the object is of no use; dropping it leaves the destructor nothing to
    // unschedule. The telephony part below goes on regardless.
    reachability.reset();
  }
  networkReachability_ = reachability;

  auto info = tvx::TelephonyNetworkInfo::create();
  lockQueue_->async([weakSelf, info] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->telephonyNetworkInfo_ = info;
    // These two calls only queue the first reads. The lock queue is serial, so the reads run after
    // this block has ended, with both observers in place, and a change in between is not missed.
    self->updateRadioAccessTechnology();
    self->updateServiceRadioAccessTechnology();
    auto main = tvx::OperationQueue::mainQueue();
    self->observers_->addObserverForName(tvx::kRadioAccessTechnologyDidChangeNotification, TVXObserverCollection::allObjects(), main,
                                         [weakSelf](const tvx::Notification&) {
                                           if (auto s = weakSelf.lock()) s->updateRadioAccessTechnology();
                                         });
    self->observers_->addObserverForName(tvx::kServiceRadioAccessTechnologyDidChangeNotification,
                                         TVXObserverCollection::allObjects(), main, [weakSelf](const tvx::Notification&) {
                                           if (auto s = weakSelf.lock()) s->updateServiceRadioAccessTechnology();
                                         });
  });
}

void TVXNetwork::setNetworkTypeFromFlags(uint32_t flags) {
  // Tested first because both flags can be set together; in the other order such a connection
  // would count as one without cellular.
  if (flags & tvx::kReachabilityFlagIsWWAN) {
    setNetworkType(TVXNetworkTypeReachableOverCellular);
  } else if (flags & tvx::kReachabilityFlagReachable) {
    setNetworkType(TVXNetworkTypeReachableWithoutCellular);
  } else {
    setNetworkType(TVXNetworkTypeNotReachable);
  }
}

void TVXNetwork::setNetworkType(unsigned long type) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, type] {
    if (type == self->networkType_) return;
    // Losing the connection leaves the last known type alone: after cellular and then no network,
    // "net" is null and "net_last" is still "ed".
    if (type > TVXNetworkTypeNotReachable) self->lastKnownNetworkType_ = type;
    self->networkType_ = type;
  });
}

void TVXNetwork::updateRadioAccessTechnology() {
  if (!tvx::setting(tvx::settings::EnableRadioAccessSignals)) return;
  auto self = tvx::sharedFrom(this);
  // The telephony object is stored on the lock queue; read it there.
  lockQueue_->async([self] {
    // Already on the lock queue here, and the setter queues a further block. That works because it
    // uses async; a sync onto the same serial queue would deadlock.
    if (self->telephonyNetworkInfo_) self->setRadioAccessTechnology(self->telephonyNetworkInfo_->currentRadioAccessTechnology());
  });
}

void TVXNetwork::updateServiceRadioAccessTechnology() {
  if (!tvx::setting(tvx::settings::EnableServiceRadioAccessSignals)) return;
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    if (self->telephonyNetworkInfo_) {
      self->setServiceRadioAccessTechnology(self->telephonyNetworkInfo_->serviceCurrentRadioAccessTechnology());
    }
  });
}

// nullopt clears the current technology but not the last known one.
void TVXNetwork::setRadioAccessTechnology(std::optional<std::string> technology) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, technology = std::move(technology)] {
    self->radioAccessTechnology_ = technology;
    if (technology) self->lastKnownRadioAccessTechnology_ = technology;
  });
}

// Follows the same rule as the single technology: nullopt clears only the current value.
void TVXNetwork::setServiceRadioAccessTechnology(std::optional<tvx::Dictionary> technologies) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, technologies = std::move(technologies)] {
    self->serviceRadioAccessTechnology_ = technologies;
    if (technologies) self->lastKnownServiceRadioAccessTechnology_ = technologies;
  });
}

std::string TVXNetwork::userAgentString() const {
  std::string setting = tvx::setting(tvx::settings::URLSessionUserAgent);
  // A configured user agent wins over the stored one and spares the trip to the lock queue.
  if (!setting.empty()) return setting;
  return lockQueue_->sync([&] { return userAgentString_; });
}

void TVXNetwork::setUserAgentString(const std::string& userAgent) {
  if (userAgent.empty()) return;
  // In place on the lock queue (every navigation tells it): no thread is woken for it.
  auto set = [this, &userAgent] {
    // The first non-empty string stays for the life of the object; later ones are ignored.
    if (userAgentString_.empty()) userAgentString_ = userAgent;
  };
  // A sync onto the serial queue that is already running this code would never return, so the
  // lambda is then called directly.
  if (lockQueue_->isCurrent()) {
    set();
  } else {
    lockQueue_->sync(set);
  }
}

// Waits on the lock queue, so it must not be called from a block running there.
void TVXNetwork::addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) const {
  tvx::Value net, netLast, radio, radioLast, service, serviceLast;
  // All six values are read in one block, so a current value and its last-known twin belong to the
  // same moment. The caller's dictionary is filled afterwards, which keeps the queue free sooner.
  lockQueue_->sync([&] {
    net = networkTypeSignal(networkType_);
    netLast = networkTypeSignal(lastKnownNetworkType_);
    radio = optionalValue(radioAccessTechnology_);
    radioLast = optionalValue(lastKnownRadioAccessTechnology_);
    service = optionalValue(serviceRadioAccessTechnology_);
    serviceLast = optionalValue(lastKnownServiceRadioAccessTechnology_);
  });
  TVXMutableDictionarySetObjectForKey(dictionary, "net", net);
  TVXMutableDictionarySetObjectForKey(dictionary, "net_last", netLast);
  TVXMutableDictionarySetObjectForKey(dictionary, "ios_radio", radio);
  TVXMutableDictionarySetObjectForKey(dictionary, "ios_radio_last", radioLast);
  TVXMutableDictionarySetObjectForKey(dictionary, "service_radio", service);
  TVXMutableDictionarySetObjectForKey(dictionary, "service_radio_last", serviceLast);
}
