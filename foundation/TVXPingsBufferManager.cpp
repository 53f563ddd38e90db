/*
 * Buffers tracking pings in persistent storage, keyed by URL string, until a server has answered
 * them or they grow too old. The buffer and the bookkeeping of sends are changed on one serial
 * lock queue, to which the public methods hand their work. pingBufferedURLs lines up the ready
 * entries, sendNextPings starts as many as there are free slots, and pingAnswered frees a slot,
 * drops an answered entry and starts the next. A ping without a response stays in the buffer for a
 * later send.
 */
#include "foundation/TVXPingsBufferManager.h"

#include "foundation/TVXEventContext.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXResettableCache.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadChecks.h"
#include "foundation/TVXSettingsSeam.h"

// Only ready entries are sent. A pending one stays buffered until it is added again as ready,
// removed or expired.
const char* const TVXBufferedPingStatusPending = "pending";
const char* const TVXBufferedPingStatusReady = "ready";
const char* const TVXNotificationOfflinePingBufferedPings = "com.tavrix.offline.ping.bufferedPings";

namespace {
// These names are part of the stored form. Under a changed name an entry stored earlier would read
// as having no status and timestamp 0, so it would not be sent and would count as expired.
constexpr const char* kStatusKey = "status";
constexpr const char* kTimestampKey = "timestamp";
// Pings of the buffer in flight at once; the rest wait for a slot.
constexpr size_t kMaximumPingsInFlight = 8;
}  // namespace

// One call of pingBufferedURLs: its pings not yet answered, and its completion.
struct TVXPingsBufferManager::Send {
  size_t outstanding = 0;
  std::function<void()> completion;
  // Runs only on the lock queue, which is why a plain counter is enough. The completion is moved
  // out to the main queue, so it runs once and away from the lock.
  void finishOne() {
    if (--outstanding == 0 && completion) tvx::DispatchQueue::main()->async(std::move(completion));
  }
};

std::shared_ptr<TVXPingsBufferManager> TVXPingsBufferManager::sharedInstance() {
  static auto* instance = new tvx::ResettableCache<std::shared_ptr<TVXPingsBufferManager>>(
      "foundation.pings-buffer-manager", [] { return create(); });
  return instance->get();
}

// The cleanup is the first block on the serial queue, so later calls see a buffer without entries
// that expired while the app was not running. The observer is added here and not in the
// constructor, because a weak reference needs an existing shared owner.
std::shared_ptr<TVXPingsBufferManager> TVXPingsBufferManager::create(std::shared_ptr<TVXDictionaryStorage> storage) {
  auto manager = std::make_shared<TVXPingsBufferManager>(storage ? std::move(storage) : tvx::defaultDictionaryStorage());
  manager->lockQueue_->async([manager] {
    manager->removeExpiredPingsFromBufferedPings();
    manager->persist();
  });
  // The manager owns its observers, so a strong reference in the block would keep it alive for
  // good.
  std::weak_ptr<TVXPingsBufferManager> weak = manager;
  manager->observers_->addObserverForName(TVXNotificationOfflinePingBufferedPings, TVXObserverCollection::allObjects(), nullptr,
                                          [weak](const tvx::Notification&) {
                                            if (auto self = weak.lock()) self->pingBufferedURLs();
                                          });
  return manager;
}

// The buffer is loaded through the member storage_, as the parameter has been moved from by then.
// Members are initialized in the order of their declaration, so storage_ must be declared before
// bufferedPings_.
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
    // Adding a URL again replaces its entry: the status changes and its lifetime starts anew.
    self->bufferedPings_[key] = tvx::Value::dictionary({
        {kStatusKey, status},
        {kTimestampKey, tvx::Clock::shared().secondsSince1970()},
    });
    self->persistSoon();
  });
}

void TVXPingsBufferManager::removePing(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, urls] { self->removePingsAndPersist(urls); });
}

void TVXPingsBufferManager::pingBufferedURLs(std::function<void()> completion) {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self, completion = std::move(completion)]() mutable {
    // Expired entries go before the send, so that they are never pinged.
    size_t before = self->bufferedPings_.size();
    self->removeExpiredPingsFromBufferedPings();
    if (self->bufferedPings_.size() != before) self->persistSoon();
    auto send = std::make_shared<Send>();
    send->outstanding = 1;  // held until every ping of the send is queued
    send->completion = std::move(completion);
    for (const auto& [key, entry] : self->bufferedPings_) {
      if (entry[kStatusKey].stringValue() != TVXBufferedPingStatusReady) continue;
      // A key already waiting or in flight from an earlier call is not queued twice. This send
      // only joins its waiters, so two calls in a row ping the URL once and both completions wait
      // for it.
      auto [waiters, isNew] = self->onTheirWay_.try_emplace(key);
      waiters->second.push_back(send);
      ++send->outstanding;
      if (isNew) self->waiting_.push_back(key);
    }
    // Gives back the extra count. With no ready entry it goes from 1 to 0 and the completion still
    // runs; with two it goes from 3 to 2, and the last ping to finish brings it to 0.
    send->finishOne();
    self->sendNextPings();
  });
}

// Fills the free slots from the front of the line. Of 20 ready pings 8 leave at once and 12 wait,
// and each answer calls this again.
void TVXPingsBufferManager::sendNextPings() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  while (inFlight_ < kMaximumPingsInFlight && !waiting_.empty()) {
    std::string key = std::move(waiting_.front());
    waiting_.pop_front();
    auto entry = bufferedPings_.find(key);
    auto url = tvx::URL::parse(key);
    // Removed, expired or made pending while it waited, or a key that is no URL: not sent.
    if (entry == bufferedPings_.end() || entry->second[kStatusKey].stringValue() != TVXBufferedPingStatusReady || !url) {
      // Passing no URL makes the ping function post its error event; nothing is sent.
      if (!url && entry != bufferedPings_.end()) TVXPingURLUsingBackgroundTask(std::nullopt, TVXEventContext::rootContext());
      // The key never took a slot, so inFlight_ stays as it is, but the sends waiting for it must
      // still be counted down or their completions would not run.
      finishKey(key);
      continue;
    }
    ++inFlight_;
    // Remembers which version of the entry is being sent, for the comparison in pingAnswered.
    const double timestamp = entry->second[kTimestampKey].doubleValue(0);
    std::weak_ptr<TVXPingsBufferManager> weakSelf = tvx::weakFrom(this);
    TVXPingURLUsingBackgroundTask(url, TVXEventContext::rootContext(),
                                  [weakSelf, key, timestamp](const std::optional<tvx::URL>& finalURL, const tvx::ErrorRef&) {
                                    auto self = weakSelf.lock();
                                    if (!self) return;
                                    // A response means the server has the ping, whatever its status.
                                    self->lockQueue_->async([self, key, timestamp, answered = finalURL.has_value()] {
                                      self->pingAnswered(key, timestamp, answered);
                                    });
                                  });
  }
}

// The entry goes only if it is still the one that was sent. Stamped 100 when pinged and added
// again at 105, it no longer matches and is kept.
void TVXPingsBufferManager::pingAnswered(const std::string& key, double timestamp, bool answered) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  --inFlight_;
  auto entry = bufferedPings_.find(key);
  // An entry added again while its ping was out is a new ping and stays.
  if (answered && entry != bufferedPings_.end() && entry->second[kTimestampKey].doubleValue(0) == timestamp) {
    bufferedPings_.erase(entry);
    persistSoon();
  }
  // A ping without a response also counts as finished for its senders, so a completion means that
  // the pings were tried, not that they arrived.
  finishKey(key);
  sendNextPings();
}

void TVXPingsBufferManager::finishKey(const std::string& key) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Taking the key out first lets a later pingBufferedURLs queue it afresh.
  auto waiters = onTheirWay_.extract(key);
  if (waiters.empty()) return;
  for (const auto& send : waiters.mapped()) send->finishOne();
}

tvx::Dictionary TVXPingsBufferManager::bufferedPings() const {
  // Waits for the blocks queued earlier and returns a copy. Called on the lock queue itself it
  // would deadlock.
  return lockQueue_->sync([&] { return bufferedPings_; });
}

void TVXPingsBufferManager::removePingsAndPersist(const std::vector<std::string>& urls) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  removeExpiredPingsFromBufferedPings();
  for (const auto& url : urls) bufferedPings_.erase(url);
  persistSoon();
}

// Gathers changes into one write. If three addPing blocks are queued in a row, the first puts the
// write behind the other two, and those find the flag set.
void TVXPingsBufferManager::persistSoon() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (persistQueued_) return;
  persistQueued_ = true;
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    self->persistQueued_ = false;
    self->persist();
  });
}

void TVXPingsBufferManager::removeExpiredPingsFromBufferedPings() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  double lifetime = tvx::setting(tvx::settings::OfflineBufferedPingsTTLInSeconds);
  double now = tvx::Clock::shared().secondsSince1970();
  // With a lifetime of 100, an entry stamped 1000 is still kept at 1100 and goes just after. A
  // missing timestamp counts as 0, the start of 1970.
  std::erase_if(bufferedPings_, [&](const auto& item) { return now > item.second[kTimestampKey].doubleValue(0) + lifetime; });
}

void TVXPingsBufferManager::persist() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  storage_->setDictionaryForKey(bufferedPings_, TVXStorageKeyBufferPings);
}
