// Base of every reference-counted object that travels through values, notifications and
// observers (the platform's root object). Any thread.
#pragma once

#include <memory>
#include <string>

namespace tvx {

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // A short description for logs; subclasses may override.
  virtual std::string description() const;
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
