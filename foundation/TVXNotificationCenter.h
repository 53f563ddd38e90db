// The SDK's private notification bus. Posting and delivery are synchronous on the posting thread
// unless the observer gave a queue, or the name is of the main-thread family ("com.tavrix.mt")
// and the post came from another thread: then delivery happens later on the main thread. Every
// post carries "timestamp" (seconds since 1970). Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

extern const char* const TVXNotificationMainThreadPrefix;       // "com.tavrix.mt"
extern const char* const TVXNotificationReceivedActionPrefix;   // "com.tavrix.ad.action.received."
extern const char* const TVXNotificationUserInfoKeyTimestamp;   // "timestamp"
extern const char* const TVXNotificationUserInfoKeyEventsUUID;  // "_events_uuid"

using TVXNotificationBlock = std::function<void(const tvx::Notification&)>;

class TVXNotificationCenter : public tvx::Object {
 public:
  static std::shared_ptr<TVXNotificationCenter> sharedInstance();

  // A nil object posts nothing at all. The user info (a dictionary or null) is copied and
  // stamped.
  void postNotificationName(std::string_view name, const tvx::ObjectRef& object, tvx::Value userInfo = tvx::Value());
  // `name` empty: every name; `object` empty: every sender; `queue` empty: the posting thread.
  tvx::NotificationObserverTokenRef addObserverForName(std::string_view name, const tvx::ObjectRef& object,
                                                       tvx::OperationQueueRef queue, TVXNotificationBlock block);
  void removeEventObserver(const tvx::NotificationObserverTokenRef& token);
  // The private centre behind the bus.
  const std::shared_ptr<tvx::NotificationCenter>& notificationCenter() const { return notificationCenter_; }

  // Reads the unhandled-action logging switches; the second form only at its first call.
  void updateUnhandledObserverLogging();
  void updateUnhandledObserverLoggingOnce();
  bool unhandledEventLoggingEnabled() const { return tracking_->enabled.load(); }

  // The number of events IDs waiting for their check (bounded by posts in flight).
  size_t pendingHandledNotificationIDCount() const;

  TVXNotificationCenter();
  ~TVXNotificationCenter() override;

 private:
  // Unhandled-action state, shared with the observer wrappers; the sets live on the lock queue.
  struct Tracking {
    tvx::DispatchQueueRef lockQueue;
    std::unordered_set<std::string> handledNotificationIDs;
    std::unordered_set<std::string> allowlistedUnhandledEvents;
    std::atomic<bool> enabled{false};
  };

  void forwardSystemNotifications();

  std::shared_ptr<tvx::NotificationCenter> notificationCenter_;
  std::vector<tvx::NotificationObserverTokenRef> observers_;
  std::shared_ptr<Tracking> tracking_;
  std::atomic<int> loggingSwitchesRead_{0};
  // Reads of the switches can overlap (a first post, an explicit update): the one begun last wins.
  std::atomic<uint64_t> switchReadsBegun_{0};
  std::mutex switchPublishMutex_;
  uint64_t switchReadPublished_ = 0;
};

// Posts through the shared bus.
void TVXPostNotification(std::string_view name, const tvx::ObjectRef& object, tvx::Value userInfo = tvx::Value());
// Posts through the shared bus from the main thread (at once when called on it); nothing for a
// nil object.
void TVXPostNotificationFromMainQueue(std::string_view name, const tvx::ObjectRef& object,
                                      tvx::Value userInfo = tvx::Value());
