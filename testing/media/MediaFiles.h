// The small video files of this folder, for tests (make_fixtures.sh remakes them):
//   clip.mp4        4 s, 160x90 at 10 frames per second with a mono audio track, index first
//   index_last.mp4  2 s, the same, index at the end of the file
//   rotated.mp4     index_last.mp4 turned by 90 degrees, index first
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace tvx::testing {

// This folder: beside this header when the compiler named it with an absolute path, else found
// above the test binary (build folders sit in the tree).
inline std::filesystem::path mediaFilesFolder() {
  std::error_code error;
  std::filesystem::path here(__FILE__);
  if (here.is_absolute() && std::filesystem::is_directory(here.parent_path(), error)) return here.parent_path();
  for (auto dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::is_directory(dir / "testing" / "media", error)) return dir / "testing" / "media";
    if (dir == dir.parent_path()) break;
  }
  return here.parent_path();
}

inline std::string mediaFile(const std::string& name) {
  std::ifstream in(mediaFilesFolder() / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace tvx::testing
