/*
 * Keeps an object's value observers and attachments in a side record that is allocated on first
 * use and freed by the destructor. The methods that use the record lock one of 64 mutexes chosen
 * by the object's address, so unrelated objects can share a mutex. These mutexes are not
 * recursive, so observer handlers and attachment makers are called with the lock released. A
 * change is announced in two steps: matching handlers are copied out under the lock, then called
 * one by one.
 */
#include "platform/foundation/Object.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tvx {

struct Object::Extras {
  struct Observer {
    ValueObserverId id;
    std::string key;
    // Shared so that a change in progress can keep a handler alive after its observer is removed.
    std::shared_ptr<std::function<void()>> handler;
  };
  std::vector<Observer> observers;
  std::map<const void*, std::shared_ptr<void>> attachments;
};

namespace {

// Observers and attachments are rare: a small set of striped locks guards every object's extras.
std::mutex& extrasLock(const void* object) {
  static std::array<std::mutex, 64> locks;
  // Drops the low four address bits, which alignment leaves mostly equal between objects. Address
  // 0x1230 becomes 0x123, or 291, and 291 % 64 picks lock 35.
  return locks[(reinterpret_cast<uintptr_t>(object) >> 4) % locks.size()];
}

// Starts at 1 because 0 means that nothing was registered. The counter is common to all objects.
std::atomic<Object::ValueObserverId> gNextObserverId{1};

}  // namespace

Object::~Object() {
  if (!extras_) return;
  Extras* extras;
  {
    std::lock_guard lock(extrasLock(this));
    // Cleared first, so an attachment that looks itself up here while being released finds nothing
    // rather than a freed record.
    extras = std::exchange(extras_, nullptr);
  }
  // Attachments may run code when released; they do so outside the lock.
  auto attachments = std::move(extras->attachments);
  delete extras;
  attachments.clear();
}

std::string Object::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
  // typeid on the dereferenced object gives the dynamic type, so a subclass shows its own name
  // without overriding this.
  return std::string("<") + typeid(*this).name() + buf;
}

Object::ValueObserverId Object::addValueObserver(const std::string& key, std::function<void()> handler) {
  if (!handler) return 0;
  const ValueObserverId id = gNextObserverId.fetch_add(1);
  std::lock_guard lock(extrasLock(this));
  if (!extras_) extras_ = new Extras();
  extras_->observers.push_back({id, key, std::make_shared<std::function<void()>>(std::move(handler))});
  return id;
}

void Object::removeValueObserver(ValueObserverId id) {
  // Declared before the guard, so the handler and its captures are destroyed after the lock is
  // released.
  std::shared_ptr<std::function<void()>> released;
  std::lock_guard lock(extrasLock(this));
  if (!extras_) return;
  auto& observers = extras_->observers;
  for (auto it = observers.begin(); it != observers.end(); ++it) {
    if (it->id == id) {
      released = std::move(it->handler);
      observers.erase(it);
      return;
    }
  }
}

void Object::didChangeValueForKey(std::string_view key) {
  std::vector<std::pair<ValueObserverId, std::shared_ptr<std::function<void()>>>> matching;
  {
    std::lock_guard lock(extrasLock(this));
    if (!extras_) return;
    for (const auto& o : extras_->observers) {
      if (o.key == key) matching.emplace_back(o.id, o.handler);
    }
  }
  for (const auto& [id, handler] : matching) {
    // Skip observers removed by an earlier handler of this change.
    bool active = false;
    {
      // Looked up again before each call, since handlers run unlocked and may add or remove
      // observers. One added meanwhile is not in `matching` and waits for the next change.
      std::lock_guard lock(extrasLock(this));
      if (extras_) {
        for (const auto& o : extras_->observers) active = active || o.id == id;
      }
    }
    if (active) (*handler)();
  }
}

std::shared_ptr<void> Object::attachment(const void* key) const {
  std::lock_guard lock(extrasLock(this));
  if (!extras_) return nullptr;
  auto it = extras_->attachments.find(key);
  return it == extras_->attachments.end() ? nullptr : it->second;
}

void Object::setAttachment(const void* key, std::shared_ptr<void> value) {
  std::shared_ptr<void> previous;
  std::lock_guard lock(extrasLock(this));
  if (!extras_) {
    if (!value) return;
    extras_ = new Extras();
  }
  // Creates an empty slot when the key is new; the erase below removes it again if the value is
  // null.
  auto& slot = extras_->attachments[key];
  previous = std::exchange(slot, std::move(value));
  if (!slot) extras_->attachments.erase(key);
  // `previous` is released after the lock (declared before the guard).
}

std::shared_ptr<void> Object::attachmentOrInsert(const void* key, const std::function<std::shared_ptr<void>()>& make) {
  {
    std::lock_guard lock(extrasLock(this));
    if (extras_) {
      auto it = extras_->attachments.find(key);
      if (it != extras_->attachments.end()) return it->second;
    }
  }
  // Runs unlocked, so `make` may use this object. Two threads can therefore both make a value;
  // emplace keeps the first, and both callers return that one.
  std::shared_ptr<void> made = make ? make() : nullptr;
  if (!made) return nullptr;
  std::lock_guard lock(extrasLock(this));
  if (!extras_) extras_ = new Extras();
  auto [it, inserted] = extras_->attachments.emplace(key, made);
  return it->second;  // a concurrent caller's attachment wins; `made` is released after the lock
}

}  // namespace tvx
