/*
 * Holds one process-wide, replaceable factory for the default storage behind a mutex. The factory
 * is called again on each request, so whether callers share an instance is up to it.
 */
#include "foundation/TVXDictionaryStorage.h"

#include <mutex>
#include "foundation/TVXSeamRegistry.h"

namespace tvx {
namespace {

struct Provider {
  std::mutex mutex;
  std::function<std::shared_ptr<TVXDictionaryStorage>()> function;
};

Provider& provider() {
  // Not deleted, so the mutex stays usable during static initialisation and destruction.
  static auto* p = new Provider();
  return *p;
}

}  // namespace

void setDefaultDictionaryStorageProvider(std::function<std::shared_ptr<TVXDictionaryStorage>()> function) {
  std::lock_guard lock(provider().mutex);
  provider().function = std::move(function);
}

std::shared_ptr<TVXDictionaryStorage> defaultDictionaryStorage() {
  std::function<std::shared_ptr<TVXDictionaryStorage>()> function;
  {
    std::lock_guard lock(provider().mutex);
    // Copied so that the call runs unlocked; a factory that replaces the provider would otherwise
    // deadlock.
    function = provider().function;
  }
  return function ? function() : nullptr;
}

}  // namespace tvx

namespace {
const bool kSeamProbe = tvx::registerSeamProbe("foundation.defaultDictionaryStorageProvider", [] {
  std::lock_guard lock(tvx::provider().mutex);
  return bool(tvx::provider().function);
});
}  // namespace
