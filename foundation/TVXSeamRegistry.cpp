/*
 * Keeps one process-wide list of named probes behind a single mutex. Registration replaces the
 * entry of the same name or appends a new one; a reader gets its own sorted copy. Probes are only
 * stored and copied here and never run, so a probe may take locks of its own without holding the
 * registry's.
 */
#include "foundation/TVXSeamRegistry.h"

#include <algorithm>
#include <mutex>

namespace tvx {
namespace {

// The mutex guards the vector; both functions below lock it before they touch probes. No two
// entries share a name.
struct Registry {
  std::mutex mutex;
  std::vector<SeamProbe> probes;
};

// Built on the first call, so registrations from static initialisers work whatever order the files
// are initialised in. The object is never deleted, which keeps it usable while other statics are
// destroyed at exit.
Registry& registry() {
  static auto* instance = new Registry();
  return *instance;
}

}  // namespace

bool registerSeamProbe(std::string name, std::function<bool()> isFilled) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A linear search keeps names unique. A replaced probe keeps its entry and name, and only its
  // function changes.
  for (auto& probe : r.probes) {
    if (probe.name == name) {
      probe.isFilled = std::move(isFilled);
      return true;
    }
  }
  // The name may be moved from here because the comparisons above are finished.
  r.probes.push_back({std::move(name), std::move(isFilled)});
  return true;
}

std::vector<SeamProbe> seamProbes() {
  std::vector<SeamProbe> probes;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Copies under the lock; the inner block then releases it, so the sort, and any probe the
    // caller runs later, does not hold up registration.
    probes = r.probes;
  }
  // Names are unique, so the order is fully determined and does not depend on which file
  // registered first.
  std::sort(probes.begin(), probes.end(), [](const SeamProbe& a, const SeamProbe& b) { return a.name < b.name; });
  return probes;
}

}  // namespace tvx
