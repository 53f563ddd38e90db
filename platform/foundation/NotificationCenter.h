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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
struct NotificationCenterImpl;
class NotificationObserverHold;
class NotificationCenter;

// An observer registration, and the centre's record of it: one allocation holds the token, the
// registration and its handler. remove() ends it (same as NotificationCenter::removeObserver).
// Any thread.
class NotificationObserverToken : public Object {
 public:
  void remove();
  bool isActive() const;

 protected:
  struct Made {};  // only the centre makes tokens

 public:
  explicit NotificationObserverToken(Made) {}

 protected:
  // The handler; called only while a hold is kept (below), dropped when the last hold goes.
  virtual void call(const Notification&) const {}
  virtual void dropHandler() {}

 private:
  friend class NotificationCenter;
  friend struct NotificationCenterImpl;
  friend class NotificationObserverHold;

  // Set before the token is handed out, constant after.
  const NotificationCenter* owner_ = nullptr;
  std::weak_ptr<NotificationCenter> center_;
  const void* object_ = nullptr;
  DispatchQueueRef queue_;
  uint64_t id_ = 0;
  // Guarded by the owner's mutex: the list it is in (null once removed) and its place there.
  NotificationObserverList* list_ = nullptr;
  size_t slot_ = 0;
  std::atomic<bool> active_{false};
  // One hold for the registration, one per call on its way; the last one out drops the handler
  // and `self_`, the reference that keeps a registered token alive without its owner.
  std::atomic<uint32_t> holds_{0};
  NotificationObserverTokenRef self_;
};

template <class F>
class NotificationObserverTokenOf final : public NotificationObserverToken {
 public:
  NotificationObserverTokenOf(Made made, F f) : NotificationObserverToken(made), handler_(std::move(f)) {}

 private:
  void call(const Notification& notification) const override { (*handler_)(notification); }
  void dropHandler() override { handler_.reset(); }
  std::optional<F> handler_;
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
  // The same for a callable that is stored in the token as it is, with no std::function of its
  // own.
  template <class F>
  NotificationObserverTokenRef addObserverCallable(std::string_view name, const ObjectRef& object, DispatchQueueRef queue,
                                                   F handler) {
    return enroll(name, object, std::move(queue),
                  std::make_shared<NotificationObserverTokenOf<F>>(NotificationObserverToken::Made{}, std::move(handler)));
  }
  // After it returns, the handler is not called again (a call already running may finish), and
  // it is released unless such a call holds it. A token of another centre removes nothing here.
  void removeObserver(const NotificationObserverTokenRef& token);
  // The same for many tokens, each removed from its own centre: one lock per centre.
  static void removeObservers(const std::vector<NotificationObserverTokenRef>& tokens);

  // The name is copied only when someone observes it.
  void post(std::string_view name, const ObjectRef& object = nullptr, Value userInfo = Value());
  void post(const Notification& notification) { post(notification.name, notification.object, notification.userInfo); }
  // The same with a user info made only when the post has an observer.
  template <class MakeUserInfo>
  void postMaking(std::string_view name, const ObjectRef& object, MakeUserInfo&& makeUserInfo) {
    deliver(name, object, UserInfoMaker(makeUserInfo));
  }

  using Impl = NotificationCenterImpl;
  ~NotificationCenter() override;

 private:
  // A borrowed maker of the user info: called at most once, during the post.
  class UserInfoMaker {
   public:
    template <class M>
    explicit UserInfoMaker(M& make)
        : target_(&make), make_([](void* target) -> Value { return (*static_cast<M*>(target))(); }) {}
    Value operator()() const { return make_(target_); }

   private:
    void* target_;
    Value (*make_)(void*);
  };

  NotificationCenter();  // shared from birth: create()
  NotificationObserverTokenRef enroll(std::string_view name, const ObjectRef& object, DispatchQueueRef queue,
                                      NotificationObserverTokenRef token);
  void deliver(std::string_view name, const ObjectRef& object, const UserInfoMaker& makeUserInfo);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
