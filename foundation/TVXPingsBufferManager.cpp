#include "foundation/TVXPingsBufferManager.h"

#include "foundation/TVXEventContext.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXResettableCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadChecks.h"
#include "foundation/TVXSettingsSeam.h"

const char* const TVXBufferedPingStatusPending = "pending";
const char* const TVXBufferedPingStatusReady = "ready";
const char* const TVXNotificationOfflinePingBufferedPings = "com.tavrix.offline.ping.bufferedPings";

namespace {
constexpr const char* kStatusKey = "status";
constexpr const char* kTimestampKey = "timestamp";
}  // namespace

std::shared_ptr<TVXPingsBufferManager> TVXPingsBufferManager::sharedInstance() {
  static auto* instance = new tvx::ResettableCache<std::shared_ptr<TVXPingsBufferManager>>(
      "foundation.pings-buffer-manager", [] { return create(); });
  return instance->get();
}

std::shared_ptr<TVXPingsBufferManager> TVXPingsBufferManager::create(std::shared_ptr<TVXDictionaryStorage> storage) {
  auto manager = std::make_shared<TVXPingsBufferManager>(storage ? std::move(storage) : tvx::defaultDictionaryStorage());
  manager->lockQueue_->async([manager] {
    manager->removeExpiredPingsFromBufferedPings();
    manager->persist();
  });
  std::weak_ptr<TVXPingsBufferManager> weak = manager;
  manager->observers_->addObserverForName(TVXNotificationOfflinePingBufferedPings, TVXObserverCollection::allObjects(), nullptr,
                                          [weak](const tvx::Notification&) {
                                            if (auto self = weak.lock()) self->pingBufferedURLs();
                                          });
  return manager;
}

TVXPingsBufferManager::TVXPingsBufferManager(std::shared_ptr<TVXDictionaryStorage> storage)
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.buffer-pings", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Default)),
      observers_(std::make_shared<TVXObserverCollection>()),
      storage_(std::move(storage)),
      bufferedPings_(storage_->dictionaryForKey(TVXStorageKeyBufferPings)) {}

void TVXPingsBufferManager::addPing(const tvx::URL& url, const std::string& status) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, key = url.absoluteString(), status] {
    self->removeExpiredPingsFromBufferedPings();
    self->bufferedPings_[key] = tvx::Value::dictionary({
        {kStatusKey, status},
        {kTimestampKey, tvx::Clock::shared().secondsSince1970()},
    });
    self->persist();
  });
}

void TVXPingsBufferManager::removePing(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, urls] { self->removePingsAndPersist(urls); });
}

void TVXPingsBufferManager::pingBufferedURLs() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] {
    // Expired entries go before the send, so that they are never pinged.
    size_t before = self->bufferedPings_.size();
    self->removeExpiredPingsFromBufferedPings();
    bool expired = self->bufferedPings_.size() != before;
    std::vector<std::string> sent;
    for (const auto& [key, entry] : self->bufferedPings_) {
      if (entry[kStatusKey].stringValue() != TVXBufferedPingStatusReady) continue;
      TVXPingURLUsingBackgroundTask(tvx::URL::parse(key), TVXEventContext::rootContext());
      sent.push_back(key);
    }
    if (!sent.empty() || expired) self->removePingsAndPersist(sent);
  });
}

tvx::Dictionary TVXPingsBufferManager::bufferedPings() const {
  return lockQueue_->sync([&] { return bufferedPings_; });
}

void TVXPingsBufferManager::removePingsAndPersist(const std::vector<std::string>& urls) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  removeExpiredPingsFromBufferedPings();
  for (const auto& url : urls) bufferedPings_.erase(url);
  persist();
}

void TVXPingsBufferManager::removeExpiredPingsFromBufferedPings() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  double lifetime = tvx::setting(tvx::settings::OfflineBufferedPingsTTLInSeconds);
  double now = tvx::Clock::shared().secondsSince1970();
  std::erase_if(bufferedPings_, [&](const auto& item) { return now > item.second[kTimestampKey].doubleValue(0) + lifetime; });
}

void TVXPingsBufferManager::persist() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  storage_->setDictionaryForKey(bufferedPings_, TVXStorageKeyBufferPings);
}
