#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tvx {

struct NotificationCenter::Impl {
  struct Registration {
    uint64_t id;
    std::string name;
    const void* object;
    DispatchQueueRef queue;
    std::shared_ptr<Handler> handler;
    std::shared_ptr<std::atomic<bool>> active;
  };
  std::mutex mutex;
  std::vector<Registration> registrations;
  uint64_t nextId = 1;
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  static auto* center = new std::shared_ptr<NotificationCenter>(create());
  return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::create() { return std::shared_ptr<NotificationCenter>(new NotificationCenter()); }

NotificationObserverTokenRef NotificationCenter::addObserver(const std::string& name, const ObjectRef& object,
                                                             DispatchQueueRef queue, Handler handler) {
  auto token = std::shared_ptr<NotificationObserverToken>(new NotificationObserverToken());
  if (!handler) return token;
  std::lock_guard lock(impl_->mutex);
  token->center_ = std::static_pointer_cast<NotificationCenter>(shared_from_this());
  token->id_ = impl_->nextId++;
  impl_->registrations.push_back({token->id_, name, object.get(), std::move(queue),
                                  std::make_shared<Handler>(std::move(handler)),
                                  std::make_shared<std::atomic<bool>>(true)});
  return token;
}

void NotificationCenter::removeObserver(const NotificationObserverTokenRef& token) {
  if (!token) return;
  std::shared_ptr<Handler> released;
  std::lock_guard lock(impl_->mutex);
  auto& regs = impl_->registrations;
  for (auto it = regs.begin(); it != regs.end(); ++it) {
    if (it->id == token->id_) {
      it->active->store(false);
      released = std::move(it->handler);
      regs.erase(it);
      break;
    }
  }
  token->id_ = 0;
}

void NotificationCenter::post(const std::string& name, const ObjectRef& object, Value userInfo) {
  std::vector<Impl::Registration> matching;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& r : impl_->registrations) {
      if (!r.name.empty() && r.name != name) continue;
      if (r.object && r.object != object.get()) continue;
      matching.push_back(r);
    }
  }
  if (matching.empty()) return;
  auto note = std::make_shared<const Notification>(Notification{name, object, std::move(userInfo)});
  for (auto& r : matching) {
    if (r.queue) {
      r.queue->async([r, note] {
        if (r.active->load()) (*r.handler)(*note);
      });
    } else if (r.active->load()) {
      (*r.handler)(*note);
    }
  }
}

void NotificationObserverToken::remove() {
  if (auto center = center_.lock()) {
    auto self = std::static_pointer_cast<NotificationObserverToken>(shared_from_this());
    center->removeObserver(self);
  }
}

bool NotificationObserverToken::isActive() const { return id_ != 0 && !center_.expired(); }

}  // namespace tvx
