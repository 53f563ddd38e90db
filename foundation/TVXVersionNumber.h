// Version numbers and their comparison. Plain values and functions; any thread.
#pragma once

#include <cstdint>
#include <string>

struct TVXVersionNumber {
  int64_t majorVersion = 0;
  int64_t minorVersion = 0;
  int64_t patchVersion = 0;
};

// "major.minor.patch", each printed as a signed decimal.
std::string TVXGetStringFromVersionNumber(const TVXVersionNumber& version);

// True when (major, minor, patch) is at least the required triple, compared in that order.
bool TVXIsAtLeastVersion(int64_t major, int64_t minor, int64_t patch, int64_t requiredMajor, int64_t requiredMinor,
                         int64_t requiredPatch);
