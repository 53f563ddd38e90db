/*
 * Finds and creates the SDK's cache directories, hands out new precache files, and decides whether
 * a path lies inside a directory. Each directory request goes through one function that creates
 * the directory when needed, so callers get a URL they can use at once. Containment is decided on
 * resolved path components, not on text.
 */
#include "foundation/TVXCacheDirectory.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/UTF8.h"

namespace {

// Shared by all threads and starting at 0 in each process, so the numbers are unique within one
// run only.
std::atomic<long> gPrecacheFileCounter{0};

const bool kCounterReset = tvx::registerResetHook("foundation.precache-file-counter", [] { gPrecacheFileCounter = 0; });

// The path's components after resolving the symbolic links of the part that exists; nullopt
// for a path that is not absolute or has NUL, "." or ".." components.
std::optional<std::vector<std::string>> resolvedComponents(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path lexical(path);
  for (const auto& part : lexical) {
    // This looks at the path as given, because the resolving below would fold ".." away and hide
    // it.
    if (part == "." || part == "..") return std::nullopt;
  }
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist yet, so a file can be checked
  // before it is written.
  auto resolved = std::filesystem::weakly_canonical(lexical, error);
  if (error) return std::nullopt;
  std::vector<std::string> components;
  for (const auto& part : resolved) {
    // The root and the empty part left by a trailing slash are dropped, so "/a/b/" and "/a/b" give
    // the same two components.
    if (part.empty() || part == "/") continue;
    components.push_back(part.string());
  }
  return components;
}

}  // namespace

std::optional<tvx::URL> TVXCacheDirectoryURL(std::optional<std::string_view> subdirectory, tvx::ErrorRef* error) {
  auto manager = tvx::FileManager::defaultManager();
  auto caches = manager->urlForDirectory(tvx::SearchPathDirectory::Caches, false);
  if (!caches) {
    if (error) *error = TVXErrorWithInternalCodeAndDescription(22, "Failed to get cache directory path.");
    return std::nullopt;
  }
  auto directory = caches->appendingPathComponent(TVXCacheDirectoryName, true);
  if (subdirectory) directory = directory.appendingPathComponent(*subdirectory, true);
  // The caller's error pointer goes straight to the file manager, so this failure is not wrapped
  // in an SDK error as the one above is.
  if (!manager->createDirectoryAtPath(directory.path(), true, error)) return std::nullopt;
  return directory;
}

std::optional<tvx::URL> TVXPrecacheCacheDirectory(tvx::ErrorRef* error) {
  return TVXCacheDirectoryURL(std::string_view(TVXPrecacheDirectoryName), error);
}

bool TVXFileURLLiesInsideCacheDirectory(const tvx::URL& fileURL) {
  if (!fileURL.isFileURL()) return false;
  // Asking the question also creates the cache directory if it is not there. If that fails, the
  // answer is false.
  auto directory = TVXCacheDirectoryURL(std::nullopt);
  return directory && tvx::fileURLLiesInsideDirectory(fileURL, *directory);
}

std::optional<tvx::URL> TVXPrecacheUniqueFileURL(tvx::ErrorRef* error) {
  auto directory = TVXPrecacheCacheDirectory(error);
  if (!directory) return std::nullopt;
  // One atomic step reads and raises the counter, so two threads cannot get the same number. The
  // old value is used, which makes the first file precache_0.cache.
  const long number = gPrecacheFileCounter.fetch_add(1);
  auto file = directory->appendingPathComponent(tvx::formatString("precache_%ld.cache", number));
  // An empty file is written at once, so the returned URL names a file that exists.
  if (!tvx::FileManager::defaultManager()->writeData(tvx::Data(), file.path(), true)) {
    if (error) {
      *error = TVXErrorWithInternalCodeAndDescription(
          9, tvx::formatString("Fail to create file with empty content at URL %@", file.absoluteString()));
    }
    return std::nullopt;
  }
  return file;
}

namespace tvx {

bool fileURLLiesInsideDirectory(const URL& fileURL, const URL& directory) {
  if (!fileURL.isFileURL() || !directory.isFileURL()) return false;
  auto file = resolvedComponents(fileURL.path());
  auto folder = resolvedComponents(directory.path());
  // The file needs at least one component more than the folder, so a directory does not lie inside
  // itself.
  if (!file || !folder || file->size() <= folder->size()) return false;
  for (size_t i = 0; i < folder->size(); ++i) {
    // Whole components are compared, so "/caches/ab" is not inside "/caches/a", though its text
    // begins the same way.
    if ((*file)[i] != (*folder)[i]) return false;
  }
  return true;
}

bool isSinglePathComponent(std::string_view name) {
  constexpr size_t kMaximumFileNameLength = 255;
  // The length counts bytes, not characters: 128 two-byte characters make 256 bytes and are
  // refused. Without a slash or a dot name, appending the name cannot lead to another directory.
  return !name.empty() && name.size() <= kMaximumFileNameLength && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos && isValidUTF8(name);
}

}  // namespace tvx
