// Base of every reference-counted object that travels through values, notifications and
// observers (the platform's root object). Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXExport.h"

namespace tvx {

class TVX_EXPORT Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  // Releases the attachments (after the subclass's destructor has run).
  virtual ~Object();

  // A short description for logs; subclasses may override.
  virtual std::string description() const;

  // Observable properties. A class announces a change of a property with didChangeValueForKey;
  // observers of that key are then called on the changing thread. Classes that track changes
  // themselves may override the two observer methods. Any thread.
  using ValueObserverId = uint64_t;
  // A non-zero id for removeValueObserver (0 when the handler is empty).
  virtual ValueObserverId addValueObserver(const std::string& key, std::function<void()> handler);
  // After it returns the handler is not called again (a call already running may finish).
  virtual void removeValueObserver(ValueObserverId id);
  void didChangeValueForKey(std::string_view key);

  // Attachments: values the object holds under caller-private keys (the address of a static)
  // and releases when it is destroyed. Any thread.
  std::shared_ptr<void> attachment(const void* key) const;
  // Replaces (null removes) the attachment under the key.
  void setAttachment(const void* key, std::shared_ptr<void> value);
  // The attachment under the key, made by `make` and attached first when there is none (atomic:
  // concurrent callers get the same attachment).
  std::shared_ptr<void> attachmentOrInsert(const void* key, const std::function<std::shared_ptr<void>()>& make);

 private:
  struct Extras;
  // Made at the first observer or attachment, so that plain objects stay one pointer larger.
  Extras* extras_ = nullptr;
};

using ObjectRef = std::shared_ptr<Object>;

// shared_from_this() for a subclass: `auto self = sharedFrom(this);` (REQUIRES: held by a shared_ptr).
template <class T>
std::shared_ptr<T> sharedFrom(T* self) {
  return std::static_pointer_cast<T>(static_cast<Object*>(self)->shared_from_this());
}
template <class T>
std::weak_ptr<T> weakFrom(T* self) {
  auto base = static_cast<Object*>(self)->weak_from_this().lock();
  return std::static_pointer_cast<T>(base);
}

}  // namespace tvx
