// The list of the library's seams whose default does nothing: each file that defines such a seam
// registers, at static initialisation, a probe that answers whether something fills it now. The
// seam check (checks/seam_check.cpp) links the library's objects alone and asserts that every registered
// seam is filled by the library itself, except those left empty on purpose until the module that
// owns them lands (docs/ARCHITECTURE.md, "Start-up seams").
// Any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tvx {

struct SeamProbe {
  std::string name;                 // "<owner>.<seam>", e.g. "startup.warmDeviceFacts"
  std::function<bool()> isFilled;   // true when a non-default implementation is installed
};

// Registers a probe (a second probe of one name replaces the first). Returns true, so it can
// initialise a namespace-scope constant.
bool registerSeamProbe(std::string name, std::function<bool()> isFilled);

// Every registered probe, in name order.
std::vector<SeamProbe> seamProbes();

}  // namespace tvx
