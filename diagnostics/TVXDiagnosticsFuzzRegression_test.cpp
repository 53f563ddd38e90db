// The seed and regression inputs of the diagnostics fuzz targets, replayed with the targets' own
// checks (a broken rule aborts the test).
#define TVX_FUZZ_REPLAY 1
#include "fuzz/crash_file_fuzz.cpp"
#include "fuzz/debug_link_reply_fuzz.cpp"
#include "fuzz/inspector_message_fuzz.cpp"
#include "fuzz/inspector_stored_fuzz.cpp"
#include "fuzz/preview_status_reply_fuzz.cpp"
#include "fuzz/safe_browsing_report_fuzz.cpp"

#include <gtest/gtest.h>

#include "testing/FuzzCorpus.h"
#include "testing/PlatformTest.h"

namespace {

using DiagnosticsFuzzRegressionTest = tvx::testing::PlatformTest;

// The string names the corpus to replay and runOne is the matching target's entry point; the two
// must be changed together, or one target's inputs would run against another's checks.
TEST_F(DiagnosticsFuzzRegressionTest, CrashFiles) {
  tvx::testing::replayFuzzCorpus("crash_file_fuzz", tvx::fuzz::crash_file::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, DebugLinkReplies) {
  tvx::testing::replayFuzzCorpus("debug_link_reply_fuzz", tvx::fuzz::debug_link_reply::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, InspectorPageMessages) {
  tvx::testing::replayFuzzCorpus("inspector_message_fuzz", tvx::fuzz::inspector_message::runOne);
}

// Each target keeps its own namespace, which lets several functions called runOne live in this one
// translation unit.
TEST_F(DiagnosticsFuzzRegressionTest, InspectorStoredValues) {
  tvx::testing::replayFuzzCorpus("inspector_stored_fuzz", tvx::fuzz::inspector_stored::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, PreviewStatusReplies) {
  tvx::testing::replayFuzzCorpus("preview_status_reply_fuzz", tvx::fuzz::preview_status_reply::runOne);
}

TEST_F(DiagnosticsFuzzRegressionTest, SafeBrowsingReports) {
  // Called once ahead of the whole replay, not for each input.
  tvx::fuzz::safe_browsing_report::prepare();
  tvx::testing::replayFuzzCorpus("safe_browsing_report_fuzz", tvx::fuzz::safe_browsing_report::runOne);
  // Cleared after the last input, because the resolver setting is static and would otherwise carry
  // over into later tests in the same process.
  tvx::HostResolver::setResolverForTesting(nullptr);
}

}  // namespace
