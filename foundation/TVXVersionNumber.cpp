/*
 * Formats version numbers as text and compares them component by component.
 */
#include "foundation/TVXVersionNumber.h"

#include <tuple>

#include "foundation/TVXFormat.h"

std::string TVXGetStringFromVersionNumber(const TVXVersionNumber& version) {
  return tvx::formatString("%ld.%ld.%ld", version.majorVersion, version.minorVersion, version.patchVersion);
}

bool TVXIsAtLeastVersion(int64_t major, int64_t minor, int64_t patch, int64_t requiredMajor, int64_t requiredMinor,
                         int64_t requiredPatch) {
  // The first differing component decides, so 2.0.0 passes a required 1.9.9 and 1.10.0 passes
  // 1.9.0.
  return std::tie(major, minor, patch) >= std::tie(requiredMajor, requiredMinor, requiredPatch);
}
