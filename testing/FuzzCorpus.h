// Replays the seed and regression inputs of a fuzz target (fuzz/corpus/<target>/) through a
// check, in a test. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace tvx::testing {

// The target's inputs, found from this header's path as the compiler saw it (a relative one is
// relative to the build folder, which holds the test binary).
inline std::filesystem::path fuzzCorpusFolder(const std::string& target) {
  std::filesystem::path source(__FILE__);
  if (source.is_relative()) source = std::filesystem::canonical("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path() / "fuzz" / "corpus" / target;
}

// Runs `check` over every input of the target, in the order of their names, each traced by its
// name; fails where the target has none.
inline void replayFuzzCorpus(const std::string& target, const std::function<void(const uint8_t*, size_t)>& check) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(fuzzCorpusFolder(target), error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  EXPECT_FALSE(files.empty()) << "no inputs in " << fuzzCorpusFolder(target);
  for (const auto& path : files) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(path.filename().string());
    check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

}  // namespace tvx::testing
