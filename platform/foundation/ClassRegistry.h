// Classes found by name at run time: a factory and metadata registered under a class name
// (adapters, renderers, optional platform classes). Any thread; factories run on the caller's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace tvx {

class ClassRegistry {
 public:
  using Factory = std::function<ObjectRef()>;
  struct Entry {
    std::string name;
    Factory factory;  // may be empty for a class that is only looked up
    Value metadata;
  };

  static ClassRegistry& shared();

  // Registers (or replaces) the class `name`.
  void registerClass(std::string name, Factory factory, Value metadata = Value());
  void unregisterClass(const std::string& name);
  bool contains(const std::string& name) const;
  std::optional<Entry> lookup(const std::string& name) const;
  // A new instance, or nullptr when the class is unknown or has no factory.
  ObjectRef create(const std::string& name) const;
  template <class T>
  std::shared_ptr<T> createAs(const std::string& name) const {
    return std::dynamic_pointer_cast<T>(create(name));
  }
  std::vector<std::string> classNames() const;  // sorted

  ClassRegistry();
  ~ClassRegistry();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Registers a class when its translation unit is loaded:
//   static tvx::ClassRegistration reg("MyAdapter", [] { return std::make_shared<MyAdapter>(); });
struct ClassRegistration {
  ClassRegistration(std::string name, ClassRegistry::Factory factory, Value metadata = Value()) {
    ClassRegistry::shared().registerClass(std::move(name), std::move(factory), std::move(metadata));
  }
};

}  // namespace tvx
