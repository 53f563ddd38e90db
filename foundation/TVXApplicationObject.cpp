/*
 * Keeps a replaceable source for the sender object of framework notifications, behind a lock, and
 * falls back to one lasting object when no source is set.
 */
#include "foundation/TVXApplicationObject.h"

#include <mutex>
#include "foundation/TVXSeamRegistry.h"

namespace tvx {
namespace {

struct Provider {
  std::mutex mutex;
  std::function<ObjectRef()> function;
};

Provider& provider() {
  static auto* p = new Provider();
  return *p;
}

}  // namespace

void setApplicationObjectProvider(std::function<ObjectRef()> function) {
  std::lock_guard lock(provider().mutex);
  provider().function = std::move(function);
}

ObjectRef applicationObject() {
  // Copied under the lock and called after it is released, so a provider may itself call into this
  // file without a deadlock.
  std::function<ObjectRef()> function;
  {
    std::lock_guard lock(provider().mutex);
    function = provider().function;
  }
  if (function) return function();
  static auto* standIn = new ObjectRef(std::make_shared<Object>());
  return *standIn;
}

}  // namespace tvx

namespace {
// Registered during static initialisation; the probe reports whether a provider is set.
const bool kSeamProbe = tvx::registerSeamProbe("foundation.applicationObjectProvider", [] {
  std::lock_guard lock(tvx::provider().mutex);
  return bool(tvx::provider().function);
});
}  // namespace
