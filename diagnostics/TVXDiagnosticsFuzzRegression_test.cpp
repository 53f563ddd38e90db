// The seed and regression inputs of the diagnostics fuzz targets, replayed with the targets' own
// checks (a broken rule aborts the test).
#define TVX_FUZZ_REPLAY 1
#include "fuzz/debug_link_reply_fuzz.cpp"
#include "fuzz/inspector_message_fuzz.cpp"
#include "fuzz/inspector_stored_fuzz.cpp"
#include "fuzz/safe_browsing_report_fuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/PlatformTest.h"

namespace {

class DiagnosticsFuzzRegressionTest : public tvx::testing::PlatformTest {
 protected:
  // Runs the target over its inputs in fuzz/corpus/<target>/.
  static void replay(const std::string& target, void (*runOne)(const uint8_t*, size_t)) {
    // A relative source path is relative to the build folder, where the test binary lies.
    auto source = std::filesystem::path(__FILE__);
    if (source.is_relative()) source = std::filesystem::canonical("/proc/self/exe").parent_path() / source;
    auto folder = source.parent_path().parent_path() / "fuzz/corpus" / target;
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().filename().string());
      runOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
    EXPECT_GT(replayed, 0u);
  }
};

TEST_F(DiagnosticsFuzzRegressionTest, DebugLinkReplies) {
  replay("debug_link_reply_fuzz", tvx::fuzz::debug_link_reply::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, InspectorPageMessages) {
  replay("inspector_message_fuzz", tvx::fuzz::inspector_message::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, InspectorStoredValues) {
  replay("inspector_stored_fuzz", tvx::fuzz::inspector_stored::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, SafeBrowsingReports) {
  tvx::fuzz::safe_browsing_report::prepare();
  replay("safe_browsing_report_fuzz", tvx::fuzz::safe_browsing_report::runOne);
  tvx::HostResolver::setResolverForTesting(nullptr);
}

}  // namespace
