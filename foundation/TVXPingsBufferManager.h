// A persistent list of ping URLs with a status and the time they were added; the "ready" ones
// are sent when asked, and an entry leaves only once its ping got an HTTP answer (any status) or
// after the tvxs:offline_buffered_pings_ttl setting, so a ping that fails is sent again by a
// later send. Changes are written to storage in batches, once per turn of the manager's queue.
// Any thread: the methods queue their work on the manager's serial queue and return; the trigger
// notification is handled on the posting thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "foundation/TVXDictionaryStorage.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"


extern const char* const TVXBufferedPingStatusPending;              // "pending"
extern const char* const TVXBufferedPingStatusReady;                // "ready"
extern const char* const TVXNotificationOfflinePingBufferedPings;   // "com.tavrix.offline.ping.bufferedPings"

class TVXPingsBufferManager : public tvx::Object {
 public:
  static std::shared_ptr<TVXPingsBufferManager> sharedInstance();
  // A manager over `storage` (the default dictionary storage, the shared SQL storage, when
  // null), with the stored entries loaded.
  static std::shared_ptr<TVXPingsBufferManager> create(std::shared_ptr<TVXDictionaryStorage> storage = nullptr);

  // Stores {"status": status, "timestamp": now} under the URL's absolute string.
  void addPing(const tvx::URL& url, const std::string& status);
  // Drops the entries of the URL strings; an empty list does nothing.
  void removePing(const std::vector<std::string>& urls);
  // Drops the expired entries, then pings every "ready" one that is not already on its way, a few
  // at a time; each answered one is dropped. `completion`, when given, runs on the main queue
  // once every "ready" entry found (sent now or already on its way) has its ping's outcome.
  void pingBufferedURLs(std::function<void()> completion = nullptr);
  // A copy of the entries once the work queued before the call has run.
  tvx::Dictionary bufferedPings() const;

  std::string description() const override { return "<TVXPingsBufferManager>"; }

  explicit TVXPingsBufferManager(std::shared_ptr<TVXDictionaryStorage> storage);

 private:
  // Lock queue.
  void removeExpiredPingsFromBufferedPings();
  void removePingsAndPersist(const std::vector<std::string>& urls);
  // Queues one write of the entries after the work already queued; repeated calls share it.
  void persistSoon();
  void persist();
  struct Send;
  void sendNextPings();
  void pingAnswered(const std::string& key, double timestamp, bool answered);
  void finishKey(const std::string& key);

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXDictionaryStorage> storage_;
  // Lock queue.
  tvx::Dictionary bufferedPings_;
  bool persistQueued_ = false;
  // Keys waiting for a free slot, and the keys sent or waiting (so a key goes out once at a time)
  // with the sends that wait for their outcome.
  std::deque<std::string> waiting_;
  std::map<std::string, std::vector<std::shared_ptr<Send>>, std::less<>> onTheirWay_;
  size_t inFlight_ = 0;
};
