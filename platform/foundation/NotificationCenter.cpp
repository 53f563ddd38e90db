#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tvx {

// The observers of one name, in registration order (ascending ids).
struct NotificationObserverList {
  using Registration = NotificationObserverToken::Registration;
  std::vector<std::shared_ptr<Registration>> registrations;
  const std::string* name = nullptr;  // the map's key; null for the list of every name
};

namespace {

using Registration = NotificationObserverToken::Registration;
using List = NotificationObserverList;

// The observers one post calls, held for the post: a few inline, more on the heap.
class Snapshot {
 public:
  void push(const std::shared_ptr<Registration>& r) {
    if (size_ < inline_.size()) {
      inline_[size_] = r;
    } else {
      overflow_.push_back(r);
    }
    ++size_;
  }
  size_t size() const { return size_; }
  const std::shared_ptr<Registration>& operator[](size_t i) const {
    return i < inline_.size() ? inline_[i] : overflow_[i - inline_.size()];
  }

 private:
  std::array<std::shared_ptr<Registration>, 8> inline_;
  std::vector<std::shared_ptr<Registration>> overflow_;
  size_t size_ = 0;
};

}  // namespace

// Names are looked up as views: a name given as text is not copied for the look-up.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct NotificationCenter::Impl {
  std::mutex mutex;
  std::unordered_map<std::string, List, NameHash, std::equal_to<>> byName;
  List every;  // the observers of every name
  uint64_t nextId = 1;
  // Lists whose last observer left stay (an ad's observers come and go under the same names
  // with every ad) until this many wait; then the empty ones go at once.
  static constexpr size_t kEmptyListsKept = 256;
  size_t emptyLists = 0;

  List& listNamed(std::string_view name) {
    if (name.empty()) return every;
    auto it = byName.find(name);
    if (it == byName.end()) {
      it = byName.try_emplace(std::string(name)).first;
      it->second.name = &it->first;
    } else if (it->second.registrations.empty()) {
      --emptyLists;
    }
    return it->second;
  }
  // REQUIRES: mutex held. A named list has just lost its last observer.
  void emptied() {
    if (++emptyLists <= kEmptyListsKept) return;
    std::erase_if(byName, [](const auto& entry) { return entry.second.registrations.empty(); });
    emptyLists = 0;
  }
  const List* find(std::string_view name) const {
    if (name.empty()) return every.registrations.empty() ? nullptr : &every;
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

NotificationObserverTokenRef NotificationCenter::addObserver(std::string_view name, const ObjectRef& object,
                                                             DispatchQueueRef queue, Handler handler) {
  if (!handler) return std::make_shared<NotificationObserverToken>(NotificationObserverToken::Made{});
  return enroll(name, object, std::move(queue), std::make_shared<NotificationObserverRegistrationOf<Handler>>(std::move(handler)));
}

NotificationObserverTokenRef NotificationCenter::enroll(std::string_view name, const ObjectRef& object,
                                                        DispatchQueueRef queue, std::shared_ptr<Registration> registration) {
  auto token = std::make_shared<NotificationObserverToken>(NotificationObserverToken::Made{});
  registration->object = object.get();
  registration->queue = std::move(queue);
  {
    std::lock_guard lock(impl_->mutex);
    registration->id = impl_->nextId++;
    List& list = impl_->listNamed(name);
    list.registrations.push_back(registration);
    registration->list = &list;
  }
  std::lock_guard lock(token->mutex_);
  token->center_ = std::static_pointer_cast<NotificationCenter>(shared_from_this());
  token->registration_ = std::move(registration);
  return token;
}

std::shared_ptr<Registration> NotificationObserverToken::take(const NotificationCenter* center) {
  std::lock_guard lock(mutex_);
  if (!registration_ || center_.lock().get() != center) return nullptr;
  return std::move(registration_);
}

void NotificationCenter::removeObserver(const NotificationObserverTokenRef& token) {
  if (!token) return;
  // Held past the lock: the handler is destroyed after it is released.
  const std::shared_ptr<Registration> registration = token->take(this);
  if (!registration) return;
  std::lock_guard lock(impl_->mutex);
  registration->active.store(false);
  List* list = std::exchange(registration->list, nullptr);
  if (!list) return;
  auto& regs = list->registrations;
  auto it = std::lower_bound(regs.begin(), regs.end(), registration->id,
                             [](const std::shared_ptr<Registration>& r, uint64_t id) { return r->id < id; });
  if (it != regs.end() && *it == registration) regs.erase(it);
  if (regs.empty() && list->name) impl_->emptied();
}

void NotificationCenter::post(std::string_view name, const ObjectRef& object, Value userInfo) {
  Snapshot matching;
  bool anyQueued = false;
  {
    std::lock_guard lock(impl_->mutex);
    const List* named = impl_->find(name);
    const List* every = name.empty() ? nullptr : impl_->find(std::string_view());
    if (!named && !every) return;
    // Both lists are in registration order: merge them, keeping only the observers of this sender.
    static const std::vector<std::shared_ptr<Registration>> kNone;
    const auto& a = named ? named->registrations : kNone;
    const auto& b = every ? every->registrations : kNone;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      const bool takeA = j == b.size() || (i < a.size() && a[i]->id < b[j]->id);
      const auto& r = takeA ? a[i++] : b[j++];
      if (r->object && r->object != object.get()) continue;
      anyQueued = anyQueued || r->queue != nullptr;
      matching.push(r);
    }
  }
  if (matching.size() == 0) return;
  if (!anyQueued) {
    const Notification note{std::string(name), object, std::move(userInfo)};
    for (size_t i = 0; i < matching.size(); ++i) {
      const auto& r = matching[i];
      if (r->active.load()) r->call(note);
    }
    return;
  }
  auto note = std::make_shared<const Notification>(Notification{std::string(name), object, std::move(userInfo)});
  for (size_t i = 0; i < matching.size(); ++i) {
    const auto& r = matching[i];
    if (r->queue) {
      r->queue->async([r, note] {
        if (r->active.load()) r->call(*note);
      });
    } else if (r->active.load()) {
      r->call(*note);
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
  return registration_ != nullptr && !center_.expired();
}

}  // namespace tvx
