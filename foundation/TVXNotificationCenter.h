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
#include <type_traits>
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

// A block other than a TVXNotificationBlock, to be stored without one.
template <class F>
concept TVXNotificationCallable = !std::is_same_v<std::decay_t<F>, TVXNotificationBlock> &&
                                  std::is_invocable_v<const std::decay_t<F>&, const tvx::Notification&> &&
                                  std::is_copy_constructible_v<std::decay_t<F>>;

class TVXNotificationCenter : public tvx::Object {
 public:
  static std::shared_ptr<TVXNotificationCenter> sharedInstance();

  // A nil object posts nothing at all. The user info (a dictionary or null) is copied and
  // stamped.
  void postNotificationName(std::string_view name, const tvx::ObjectRef& object, tvx::Value userInfo = tvx::Value());
  // `name` empty: every name; `object` empty: every sender; `queue` empty: the posting thread.
  tvx::NotificationObserverTokenRef addObserverForName(std::string_view name, const tvx::ObjectRef& object,
                                                       tvx::OperationQueueRef queue, TVXNotificationBlock block);
  // The same for a callable kept as it is in the registration, with no std::function of its own.
  template <class F>
    requires TVXNotificationCallable<F>
  tvx::NotificationObserverTokenRef addObserverForName(std::string_view name, const tvx::ObjectRef& object,
                                                       tvx::OperationQueueRef queue, F&& block) {
    return notificationCenter_->addObserverCallable(
        name, object, nullptr, observerBlock(!name.empty(), std::move(queue), std::decay_t<F>(std::forward<F>(block))));
  }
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

  // Records a named post's events ID as handled (when logging is on); then the block runs here
  // or goes to its queue.
  static void noteHandled(const std::shared_ptr<Tracking>& tracking, const tvx::Notification& note);
  template <class F>
  auto observerBlock(bool named, tvx::OperationQueueRef queue, F block) {
    return [tracking = tracking_, named, queue = std::move(queue), block = std::move(block)](const tvx::Notification& note) {
      if (named && tracking->enabled.load()) noteHandled(tracking, note);
      if (queue) {
        queue->addOperation([block, note] { block(note); });
      } else {
        block(note);
      }
    };
  }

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
