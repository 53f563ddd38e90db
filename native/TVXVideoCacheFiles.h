// Where video files of the SDK live (subfolders of Caches/Morvik) and the test that a file URL
// from outside (the SDK core script, a creative) points inside them. Plain functions; any
// thread (each is a blocking file-system call).
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"

namespace tvx::video {

// Caches/Morvik, or Caches/Morvik/<subdirectory>, created with its intermediate folders.
std::optional<URL> cacheDirectoryURL(std::optional<std::string_view> subdirectory, ErrorRef* error = nullptr);

// Whether `fileURL` is a file URL whose path, with symbolic links resolved, lies strictly inside
// the SDK's cache directory (also resolved), comparing whole path components. Paths holding NUL,
// "." or ".." components, or that are not absolute, never do. The file itself need not exist.
bool fileURLLiesInsideCacheDirectory(const URL& fileURL);

}  // namespace tvx::video
