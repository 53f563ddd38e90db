// Asserts that the library fills its own seams: linked from the library's objects alone (no test
// fixtures), as the shared image is made, it lists every registered seam and fails when one is
// empty, unless it waits, named below, for the issue that builds the module owning it. An entry
// below that is filled, or that no longer exists, fails too, so the list stays true.
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "foundation/TVXSeamRegistry.h"

namespace {

// Seam name -> the issue that fills it (docs/ARCHITECTURE.md, "Start-up seams").
const std::map<std::string, std::string> kEmptyOnPurpose = {
};

}  // namespace

int main() {
  int failures = 0;
  std::set<std::string> seen;
  for (const auto& probe : tvx::seamProbes()) {
    seen.insert(probe.name);
    const bool filled = probe.isFilled();
    auto waiting = kEmptyOnPurpose.find(probe.name);
    if (waiting == kEmptyOnPurpose.end()) {
      std::printf("%-55s %s\n", probe.name.c_str(), filled ? "filled" : "EMPTY");
      if (!filled) ++failures;
    } else {
      std::printf("%-55s %s\n", probe.name.c_str(), filled ? "FILLED, but listed as empty" : ("empty until " + waiting->second).c_str());
      if (filled) ++failures;
    }
  }
  for (const auto& [name, issue] : kEmptyOnPurpose) {
    if (!seen.count(name)) {
      std::printf("%-55s NO SUCH SEAM (listed for %s)\n", name.c_str(), issue.c_str());
      ++failures;
    }
  }
  if (seen.empty()) {
    std::printf("no seam registered\n");
    return 1;
  }
  std::printf("%zu seams, %d failing\n", seen.size(), failures);
  return failures == 0 ? 0 : 1;
}
