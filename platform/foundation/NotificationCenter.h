// The platform's notification centre (also the default centre for system notifications such as
// application lifecycle events). Any thread. Observers run on the posting thread, or are
// submitted to their queue when they gave one, in the order they were added. Registrations are
// indexed by name, so a post costs the same however many observers other names have.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"

namespace tvx {

struct Notification {
  std::string name;
  ObjectRef object;  // may be empty
  Value userInfo;    // a dictionary or null
};

class NotificationObserverToken;
using NotificationObserverTokenRef = std::shared_ptr<NotificationObserverToken>;

struct NotificationObserverList;

// The centre's record of one observer; the handler is stored with it (one allocation for both).
struct NotificationObserverRegistration {
  virtual ~NotificationObserverRegistration() = default;
  virtual void call(const Notification& notification) const = 0;

  uint64_t id = 0;
  const void* object = nullptr;
  DispatchQueueRef queue;
  std::atomic<bool> active{true};
  NotificationObserverList* list = nullptr;  // guarded by the centre's mutex; null once removed
};

template <class F>
struct NotificationObserverRegistrationOf final : NotificationObserverRegistration {
  explicit NotificationObserverRegistrationOf(F f) : handler(std::move(f)) {}
  void call(const Notification& notification) const override { handler(notification); }
  F handler;
};

class NotificationCenter : public Object {
 public:
  using Handler = std::function<void(const Notification&)>;

  static std::shared_ptr<NotificationCenter> defaultCenter();
  static std::shared_ptr<NotificationCenter> create();

  // `name` empty: every name. `object` empty: any sender; else only posts from that object
  // (compared by identity, not retained). `queue` empty: the posting thread.
  NotificationObserverTokenRef addObserver(std::string_view name, const ObjectRef& object, DispatchQueueRef queue,
                                           Handler handler);
  // The same for a callable that is stored in the registration as it is, with no std::function
  // of its own.
  template <class F>
  NotificationObserverTokenRef addObserverCallable(std::string_view name, const ObjectRef& object, DispatchQueueRef queue,
                                                   F handler) {
    return enroll(name, object, std::move(queue),
                  std::make_shared<NotificationObserverRegistrationOf<F>>(std::move(handler)));
  }
  // After it returns, the handler is not called again (a call already running may finish).
  // A token of another centre removes nothing here.
  void removeObserver(const NotificationObserverTokenRef& token);

  // The name is copied only when someone observes it.
  void post(std::string_view name, const ObjectRef& object = nullptr, Value userInfo = Value());
  void post(const Notification& notification) { post(notification.name, notification.object, notification.userInfo); }

  struct Impl;
  ~NotificationCenter() override;

 private:
  NotificationCenter();  // shared from birth: create()
  NotificationObserverTokenRef enroll(std::string_view name, const ObjectRef& object, DispatchQueueRef queue,
                                      std::shared_ptr<NotificationObserverRegistration> registration);
  std::unique_ptr<Impl> impl_;
};

// An observer registration; remove() ends it (same as NotificationCenter::removeObserver).
// Any thread.
class NotificationObserverToken : public Object {
 public:
  void remove();
  bool isActive() const;

  using Registration = NotificationObserverRegistration;

 private:
  struct Made {};  // only addObserver makes tokens

 public:
  explicit NotificationObserverToken(Made) {}

 private:
  friend class NotificationCenter;
  friend struct NotificationCenter::Impl;
  // The registration, if it is of `center` and not yet removed; empty for good after: it is taken.
  std::shared_ptr<Registration> take(const NotificationCenter* center);

  mutable std::mutex mutex_;
  std::weak_ptr<NotificationCenter> center_;     // guarded by mutex_
  std::shared_ptr<Registration> registration_;  // guarded by mutex_
};

}  // namespace tvx
