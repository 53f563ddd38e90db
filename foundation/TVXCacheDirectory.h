// The SDK's cache directory ("Morvik" under the app's Caches folder), its subdirectories, the
// precache files' names, and the containment test for file URLs that come from outside. Plain
// functions; any thread (each is a blocking file-system call).
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

inline constexpr char TVXCacheDirectoryName[] = "Morvik";
inline constexpr char TVXPrecacheDirectoryName[] = "Precache";
inline constexpr char TVXCacheMonitorDirectoryName[] = "CacheMonitor";

// Caches/Morvik, or Caches/Morvik/<subdirectory>, created with its intermediate folders before
// it is returned. Without a Caches folder: internal error 22 "Failed to get cache directory
// path."; a failed creation gives the file system's error.
std::optional<tvx::URL> TVXCacheDirectoryURL(std::optional<std::string_view> subdirectory, tvx::ErrorRef* error = nullptr);
std::optional<tvx::URL> TVXPrecacheCacheDirectory(tvx::ErrorRef* error = nullptr);
// Whether `fileURL` lies inside Caches/Morvik (see tvx::fileURLLiesInsideDirectory).
bool TVXFileURLLiesInsideCacheDirectory(const tvx::URL& fileURL);
// A new, empty file "precache_<n>.cache" in the precache directory, n from a process-wide
// counter that starts at 0. A failed write gives internal error 9.
std::optional<tvx::URL> TVXPrecacheUniqueFileURL(tvx::ErrorRef* error = nullptr);

namespace tvx {
// Whether `fileURL` is a file URL whose path, with symbolic links resolved, lies strictly inside
// `directory` (also resolved), comparing whole path components. Paths holding NUL, "." or ".."
// components, or that are not absolute, never do. The file itself need not exist.
bool fileURLLiesInsideDirectory(const URL& fileURL, const URL& directory);
// Whether `name` is a single usable file name: valid UTF-8 of at most 255 bytes, not empty, not
// "." or "..", no "/" and no NUL.
bool isSinglePathComponent(std::string_view name);
}  // namespace tvx
