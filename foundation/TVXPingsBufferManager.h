// A persistent list of ping URLs with a status and the time they were added; the "ready" ones
// are sent (and dropped) when asked, and every entry expires after the
// tvxs:offline_buffered_pings_ttl setting. Any thread: the methods queue their work on the
// manager's serial queue and return; the trigger notification is handled on the posting thread.
#pragma once

#include <memory>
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
  // Drops the expired entries, then pings every "ready" one and drops it.
  void pingBufferedURLs();
  // A copy of the entries once the work queued before the call has run.
  tvx::Dictionary bufferedPings() const;

  std::string description() const override { return "<TVXPingsBufferManager>"; }

  explicit TVXPingsBufferManager(std::shared_ptr<TVXDictionaryStorage> storage);

 private:
  // Lock queue.
  void removeExpiredPingsFromBufferedPings();
  void removePingsAndPersist(const std::vector<std::string>& urls);
  void persist();

  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXDictionaryStorage> storage_;
  tvx::Dictionary bufferedPings_;  // lock queue
};
