/*
 * Keeps the three hooks through which mediation joins start-up and requests, all in one
 * process-wide record guarded by a single mutex. A setter replaces its slot under the lock, and
 * the matching getter copies the slot out, then falls back to a default when the slot is empty.
 * The two lookups run only after the lock is released. Probes registered at load report which
 * slots are filled.
 */
#include "core/TVXAdapterInitializerSeam.h"

#include <mutex>

#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

class ImmediateAdapterInitializer : public AdapterInitializerSeam {
 public:
  void start(bool, std::function<void(const std::shared_ptr<TVXInitializationStatus>&)> completion) override {
    if (completion) completion(status());
  }
  std::shared_ptr<TVXInitializationStatus> status() override {
    return std::make_shared<TVXInitializationStatus>(TVXInitializationStatus::Statuses());
  }
};

struct AdapterSeams {
  std::mutex mutex;
  std::shared_ptr<AdapterInitializerSeam> initializer;
  AdapterVersionLookup versionLookup;
  AdapterExceptionLookup exceptionLookup;
};

// Never destroyed, so the slots stay usable by threads and static destructors that still run while
// the process exits.
AdapterSeams& adapterSeams() {
  static auto* s = new AdapterSeams();
  return *s;
}

}  // namespace

void setAdapterInitializer(std::shared_ptr<AdapterInitializerSeam> initializer) {
  std::lock_guard lock(adapterSeams().mutex);
  adapterSeams().initializer = std::move(initializer);
}

std::shared_ptr<AdapterInitializerSeam> adapterInitializer() {
  static auto* fallback = new std::shared_ptr<AdapterInitializerSeam>(std::make_shared<ImmediateAdapterInitializer>());
  std::lock_guard lock(adapterSeams().mutex);
  // The caller gets shared ownership, so an initializer replaced by a later setter call lives on
  // until its last user lets go.
  return adapterSeams().initializer ? adapterSeams().initializer : *fallback;
}

void setAdapterVersionLookup(AdapterVersionLookup lookup) {
  std::lock_guard lock(adapterSeams().mutex);
  adapterSeams().versionLookup = std::move(lookup);
}

Dictionary adapterVersionData(const std::string& adapterClassName) {
  // A local copy lets the lookup run unlocked. The mutex is not recursive, so a lookup that called
  // a setter or getter here while it was held would deadlock.
  AdapterVersionLookup lookup;
  {
    std::lock_guard lock(adapterSeams().mutex);
    lookup = adapterSeams().versionLookup;
  }
  return lookup ? lookup(adapterClassName) : Dictionary();
}

void setAdapterExceptionLookup(AdapterExceptionLookup lookup) {
  std::lock_guard lock(adapterSeams().mutex);
  adapterSeams().exceptionLookup = std::move(lookup);
}

bool adapterClassRaisesExceptions(const std::string& adapterClassName) {
  AdapterExceptionLookup lookup;
  {
    std::lock_guard lock(adapterSeams().mutex);
    lookup = adapterSeams().exceptionLookup;
  }
  return lookup && lookup(adapterClassName);
}

}  // namespace tvx

namespace {
// Each probe tests the slot itself, not what a getter would answer, so a default in use reads as
// false.
const bool kSeamProbes = [] {
  tvx::registerSeamProbe("startup.adapterInitializer", [] {
    std::lock_guard lock(tvx::adapterSeams().mutex);
    return bool(tvx::adapterSeams().initializer);
  });
  tvx::registerSeamProbe("startup.adapterVersionLookup", [] {
    std::lock_guard lock(tvx::adapterSeams().mutex);
    return bool(tvx::adapterSeams().versionLookup);
  });
  tvx::registerSeamProbe("startup.adapterExceptionLookup", [] {
    std::lock_guard lock(tvx::adapterSeams().mutex);
    return bool(tvx::adapterSeams().exceptionLookup);
  });
  return true;
}();
}  // namespace
