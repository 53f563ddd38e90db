#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tvx {

struct NotificationCenter::Impl {
  struct Registration {
    uint64_t id;
    const void* object;
    DispatchQueueRef queue;
    std::shared_ptr<Handler> handler;
    std::shared_ptr<std::atomic<bool>> active;
  };
  // Each list is in registration order (ascending ids).
  using List = std::vector<Registration>;

  std::mutex mutex;
  std::unordered_map<std::string, List> byName;  // "" holds the observers of every name
  std::unordered_map<uint64_t, std::string> nameOfId;
  uint64_t nextId = 1;

  static void collect(const List* list, const void* object, List& out) {
    if (!list) return;
    for (const auto& r : *list) {
      if (!r.object || r.object == object) out.push_back(r);
    }
  }
  const List* find(const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &it->second;
  }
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
  uint64_t id;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    impl_->byName[name].push_back({id, object.get(), std::move(queue), std::make_shared<Handler>(std::move(handler)),
                                   std::make_shared<std::atomic<bool>>(true)});
    impl_->nameOfId.emplace(id, name);
  }
  std::lock_guard lock(token->mutex_);
  token->center_ = std::static_pointer_cast<NotificationCenter>(shared_from_this());
  token->id_ = id;
  return token;
}

uint64_t NotificationObserverToken::takeId(const NotificationCenter* center) {
  std::lock_guard lock(mutex_);
  auto owner = center_.lock();
  if (owner.get() != center) return 0;
  return std::exchange(id_, 0);
}

void NotificationCenter::removeObserver(const NotificationObserverTokenRef& token) {
  if (!token) return;
  const uint64_t id = token->takeId(this);
  if (id == 0) return;
  std::shared_ptr<Handler> released;  // destroyed after the lock is released
  std::lock_guard lock(impl_->mutex);
  auto named = impl_->nameOfId.find(id);
  if (named == impl_->nameOfId.end()) return;
  auto list = impl_->byName.find(named->second);
  impl_->nameOfId.erase(named);
  if (list == impl_->byName.end()) return;
  auto& regs = list->second;
  auto it = std::lower_bound(regs.begin(), regs.end(), id, [](const Impl::Registration& r, uint64_t v) { return r.id < v; });
  if (it != regs.end() && it->id == id) {
    it->active->store(false);
    released = std::move(it->handler);
    regs.erase(it);
  }
  if (regs.empty()) impl_->byName.erase(list);
}

void NotificationCenter::post(const std::string& name, const ObjectRef& object, Value userInfo) {
  Impl::List matching;
  {
    std::lock_guard lock(impl_->mutex);
    const Impl::List* named = impl_->find(name);
    const Impl::List* every = name.empty() ? nullptr : impl_->find(std::string());
    if (!named && !every) return;
    Impl::collect(named, object.get(), matching);
    const size_t namedCount = matching.size();
    Impl::collect(every, object.get(), matching);
    // Both parts are in registration order; together they are too.
    if (namedCount > 0 && namedCount < matching.size()) {
      std::inplace_merge(matching.begin(), matching.begin() + static_cast<std::ptrdiff_t>(namedCount), matching.end(),
                         [](const Impl::Registration& a, const Impl::Registration& b) { return a.id < b.id; });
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
  std::shared_ptr<NotificationCenter> center;
  {
    std::lock_guard lock(mutex_);
    center = center_.lock();
  }
  if (center) center->removeObserver(std::static_pointer_cast<NotificationObserverToken>(shared_from_this()));
}

bool NotificationObserverToken::isActive() const {
  std::lock_guard lock(mutex_);
  return id_ != 0 && !center_.expired();
}

}  // namespace tvx
