/*
 * Keeps a locked list of marker functions that source files add during static initialisation, and
 * builds the address-to-tag table from it on request.
 */
#include "diagnostics/TVXReferenceFiles.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/TVXHash.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<tvx::ReferenceFileMarker, std::string>> markers;
};

Registry& registry() {
  // Created on first use, so registration works in any initialisation order, and not destroyed, so
  // it stays usable during exit.
  static auto* instance = new Registry;
  return *instance;
}

TVX_REFERENCE_FILE_MARKER(TVXReferenceFiles)

}  // namespace

bool tvx::registerReferenceFileMarker(ReferenceFileMarker marker, const char* fileName) {
  std::lock_guard lock(registry().mutex);
  registry().markers.emplace_back(marker, fileName);
  return true;
}

std::string TVXReferenceFileTag(const std::string& fileName) {
  std::string digest = TVXMD5StringForNSString(fileName).value_or("");
  return digest.size() >= 8 ? digest.substr(digest.size() - 8) : digest;
}

std::map<std::string, std::string> TVXReferenceFiles() {
  std::vector<std::pair<tvx::ReferenceFileMarker, std::string>> markers;
  {
    // The list is copied so that the markers are called without the lock held.
    std::lock_guard lock(registry().mutex);
    markers = registry().markers;
  }
  std::map<std::string, std::string> table;
  for (const auto& [marker, fileName] : markers) {
    // Two hex digits per byte plus the terminator: 17 characters for 8-byte pointers.
    char address[2 * sizeof(uintptr_t) + 1];
    std::snprintf(address, sizeof address, "%zx", static_cast<size_t>(reinterpret_cast<uintptr_t>(marker)));
    table[address] = marker(TVXReferenceFileTag(fileName));
  }
  return table;
}
