// A process-wide cache (a shared instance, a fact read once) that is filled on first use and that
// the test fixture's reset hooks empty, so that the next use fills it afresh. Meant to be made
// once and never destroyed, so that it outlives every thread that may read it:
//   static auto* cache = new tvx::ResettableCache<std::shared_ptr<T>>("foundation.t", [] { ... });
//   return cache->get();
// get() may be called from any thread; the reset runs on the thread that runs the hooks and
// releases the old value there.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/foundation/ResetHooks.h"

namespace tvx {

template <class T>
class ResettableCache {
 public:
  // Registers the reset hook under `name`. `make` runs under the cache's lock, so it must not
  // read this same cache.
  ResettableCache(const char* name, std::function<T()> make) : make_(std::move(make)) {
    registerResetHook(name, [this] { reset(); });
  }
  ResettableCache(const ResettableCache&) = delete;
  ResettableCache& operator=(const ResettableCache&) = delete;

  T get() {
    std::lock_guard lock(mutex_);
    if (!value_) value_.emplace(make_());
    return *value_;
  }

  // Empties the cache; the old value is released after the lock.
  void reset() {
    std::optional<T> old;
    {
      std::lock_guard lock(mutex_);
      old.swap(value_);
    }
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
  const std::function<T()> make_;
};

}  // namespace tvx
