// The seed and regression inputs of the consent fuzz targets, replayed with the targets' own
// checks (a broken rule aborts the test).
#define TVX_FUZZ_REPLAY 1
#include "fuzz/consent_action_fuzz.cpp"
#include "fuzz/consent_answer_fuzz.cpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testing/PlatformTest.h"

namespace {

class CNSFuzzRegressionTest : public tvx::testing::PlatformTest {
 protected:
  // The inputs in fuzz/corpus/<target>/, found from this file's path as the compiler saw it
  // (relative to the build folder, which holds the test binary).
  static std::vector<std::vector<uint8_t>> inputs(const std::string& target) {
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::filesystem::path source(__FILE__);
    if (source.is_relative() && n > 0) source = std::filesystem::path(self).parent_path() / source;
    auto folder = source.parent_path().parent_path() / "fuzz" / "corpus" / target;
    std::vector<std::vector<uint8_t>> result;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      result.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return result;
  }
};

TEST_F(CNSFuzzRegressionTest, ConsentAnswers) {
  useMockTime();
  tvx::fuzz::consent_answer::prepare();
  auto all = inputs("consent_answer_fuzz");
  ASSERT_FALSE(all.empty());
  for (const auto& input : all) tvx::fuzz::consent_answer::runOne(input.data(), input.size());
  EXPECT_EQ(tvx::UserDefaults::standard()->objectForKey("app_key"), tvx::Value("app value"));
}

TEST_F(CNSFuzzRegressionTest, ConsentActions) {
  tvx::fuzz::consent_action::prepare();
  auto all = inputs("consent_action_fuzz");
  ASSERT_FALSE(all.empty());
  for (const auto& input : all) tvx::fuzz::consent_action::runOne(input.data(), input.size());
  EXPECT_EQ(tvx::UserDefaults::standard()->objectForKey("app_key"), tvx::Value("app value"));
}

}  // namespace
