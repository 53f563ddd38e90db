// The SDK core script's answer for a media-cache URL (JSON text; with the first byte odd, a
// string "fileurl" is put under the SDK's cache directory first). A file URL is handed out only
// when its path, with links resolved, lies inside the cache directory and holds no NUL, "." or
// ".." component (checked here with std::filesystem's relative paths); exactly the answers
// without one carry an error; the content type is there exactly when the answer gave a string.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/TVXCacheDirectory.h"
#include "fuzz/FuzzSandbox.h"
#include "native/TVXVXCache.h"

namespace {

std::filesystem::path root;

bool insideRoot(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  for (const auto& part : std::filesystem::path(path)) {
    if (part == "." || part == "..") return false;
  }
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  auto relative = resolved.lexically_relative(root);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  auto directory = TVXCacheDirectoryURL(std::nullopt);
  if (!directory) std::abort();
  root = std::filesystem::weakly_canonical(directory->path());
  std::error_code error;
  std::filesystem::create_directories(root / "CacheMonitor", error);
  std::filesystem::create_directory_symlink(std::filesystem::temp_directory_path(), root / "link", error);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  auto parsed = tvx::parseJSON(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!parsed) return 0;
  tvx::Value result = *parsed;
  if ((data[0] & 1) && result["fileurl"].isString()) result.set("fileurl", "file://" + root.string() + "/" + result["fileurl"].stringValue());

  TVXVXCacheAnswer answer = TVXVXCacheAnswerFromResult(result, *tvx::URL::parse("vxcache://v?url=https%3A%2F%2Fcdn.example%2Fa.mp4"));
  if (static_cast<bool>(answer.fileURL) == static_cast<bool>(answer.error)) std::abort();
  if (answer.error && answer.error->code() != 8) std::abort();
  if (answer.fileURL && (!answer.fileURL->isFileURL() || !insideRoot(answer.fileURL->path()))) std::abort();
  if (static_cast<bool>(answer.contentType) != result["content-type"].isString()) std::abort();
  return 0;
}
