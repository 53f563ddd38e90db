/*
 * Keeps the entries in a name-sorted map behind one mutex; lookups hand out copies, so a caller
 * can use its entry after the lock is released and a later replacement does not touch it.
 */
#include "platform/foundation/ClassRegistry.h"

#include <map>
#include <mutex>

namespace tvx {

struct ClassRegistry::Impl {
  mutable std::mutex mutex;
  std::map<std::string, Entry> entries;
};

ClassRegistry::ClassRegistry() : impl_(std::make_unique<Impl>()) {}
ClassRegistry::~ClassRegistry() = default;

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry* registry = new ClassRegistry();  // lives for the process
  return *registry;
}

void ClassRegistry::registerClass(std::string name, Factory factory, Value metadata) {
  std::lock_guard lock(impl_->mutex);
  // The entry gets a copy of the name, because the string itself is moved into the map key below.
  Entry entry{name, std::move(factory), std::move(metadata)};
  impl_->entries.insert_or_assign(std::move(name), std::move(entry));
}

void ClassRegistry::unregisterClass(const std::string& name) {
  std::lock_guard lock(impl_->mutex);
  impl_->entries.erase(name);
}

bool ClassRegistry::contains(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->entries.count(name) > 0;
}

std::optional<ClassRegistry::Entry> ClassRegistry::lookup(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->entries.find(name);
  if (it == impl_->entries.end()) return std::nullopt;
  return it->second;
}

ObjectRef ClassRegistry::create(const std::string& name) const {
  // lookup() has released the mutex before the factory runs, so a factory may itself call the
  // registry; the mutex is not recursive, and holding it here would deadlock such a factory.
  auto entry = lookup(name);
  return entry && entry->factory ? entry->factory() : nullptr;
}

std::vector<std::string> ClassRegistry::classNames() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> names;
  for (const auto& [name, entry] : impl_->entries) names.push_back(name);
  return names;
}

}  // namespace tvx
