/*
 * Makes the SDK's cache folders and decides whether a file URL lies inside them. The test resolves
 * links in both paths and compares them component by component, so a link inside the folder that
 * leads elsewhere does not pass.
 */
#include "native/TVXVideoCacheFiles.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/TVXErrors.h"
#include "platform/foundation/FileManager.h"

namespace tvx::video {

namespace {

// The components of an absolute path whose existing part has its links resolved; nullopt for
// relative paths, NUL, "." or "..".
std::optional<std::vector<std::string>> resolvedComponents(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path given(path);
  for (const auto& part : given.relative_path()) {
    if (part == "." || part == "..") return std::nullopt;
  }
  // Resolves links in the part that exists and keeps the rest as given, so a file not yet written
  // can be tested too.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(given, error);
  if (error) return std::nullopt;
  std::vector<std::string> components;
  for (const auto& part : resolved.relative_path()) {
    // A trailing slash gives an empty last component, which would upset the count compared later.
    if (part.empty()) continue;
    if (part == "." || part == "..") return std::nullopt;
    components.push_back(part.string());
  }
  return components;
}

}  // namespace

std::optional<URL> cacheDirectoryURL(std::optional<std::string_view> subdirectory, ErrorRef* error) {
  auto fm = FileManager::defaultManager();
  auto caches = fm->urlForDirectory(SearchPathDirectory::Caches, true, error);
  if (!caches) {
    // An error already set by the file manager is kept.
    if (error && !*error) *error = TVXErrorWithInternalCodeAndDescription(22, "Failed to get cache directory path.");
    return std::nullopt;
  }
  URL directory = caches->appendingPathComponent("Morvik", true);
  if (subdirectory) directory = directory.appendingPathComponent(*subdirectory, true);
  if (!fm->createDirectoryAtPath(directory.path(), true, error)) return std::nullopt;
  return directory;
}

bool fileURLLiesInsideCacheDirectory(const URL& fileURL) {
  if (!fileURL.isFileURL()) return false;
  auto directory = cacheDirectoryURL(std::nullopt);
  if (!directory) return false;
  auto file = resolvedComponents(fileURL.path());
  auto folder = resolvedComponents(directory->path());
  // Equal length would be the folder itself, which does not count as inside.
  if (!file || !folder || file->size() <= folder->size()) return false;
  // Whole components are compared, so a sibling such as Caches/Morvik2 does not match as a plain
  // string prefix would.
  for (size_t i = 0; i < folder->size(); ++i) {
    if ((*file)[i] != (*folder)[i]) return false;
  }
  return true;
}

}  // namespace tvx::video
