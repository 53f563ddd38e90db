// The media cache's file names and the SDK core page's file URLs. The input is three lines: a
// cache ID, a file name and a file URL. A file name with NUL is refused; every other one gives a
// single path component (the page's own, or the cache ID's stable hash + ".cache") whose file
// lies inside the cache directory. A file URL is accepted only when it is a file URL whose path
// holds no NUL and no "." or ".." segment and lies below the cache directory. The URL is tried
// as given and appended to the directory's URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/TVXCacheDirectory.h"
#include "fuzz/FuzzSandbox.h"
#include "native/TVXCacheMonitor.h"

namespace {

std::optional<tvx::URL> gDirectory;

bool hasDotSegment(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  gDirectory = TVXCacheDirectoryURL(std::string_view(TVXCacheMonitorDirectoryName));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gDirectory) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\n');
  size_t second = first == std::string_view::npos ? std::string_view::npos : input.find('\n', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string cacheID(input.substr(0, first));
  const std::string fileName(input.substr(first + 1, second - first - 1));
  const std::string fileURLText(input.substr(second + 1));

  auto name = TVXCacheMonitorFileName(cacheID, fileName);
  if (!name) {
    if (fileName.find('\0') == std::string::npos) std::abort();
  } else {
    if (!tvx::isSinglePathComponent(*name)) std::abort();
    if (*name != *TVXCacheMonitorFileName(cacheID, std::nullopt) && *name != fileName) std::abort();
    if (TVXCacheMonitorFileName(cacheID, fileName) != name) std::abort();
    if (!tvx::fileURLLiesInsideDirectory(gDirectory->appendingPathComponent(*name), *gDirectory)) std::abort();
  }

  // The URL as given, and as a reference below the directory (where acceptance is reachable).
  for (const std::string& text : {fileURLText, gDirectory->absoluteString() + fileURLText}) {
    auto url = tvx::URL::parse(text);
    if (!url || !tvx::fileURLLiesInsideDirectory(*url, *gDirectory)) continue;
    const std::string path = url->path();
    if (!url->isFileURL() || path.find('\0') != std::string::npos || hasDotSegment(path)) std::abort();
    if (path.size() <= gDirectory->path().size() || path.compare(0, gDirectory->path().size(), gDirectory->path()) != 0) {
      std::abort();
    }
  }
  return 0;
}
