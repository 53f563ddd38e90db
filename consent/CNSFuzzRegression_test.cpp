// The seed and regression inputs of the consent fuzz targets, replayed with the targets' own
// checks (a broken rule aborts the test).
#define TVX_FUZZ_REPLAY 1
#include "fuzz/consent_action_fuzz.cpp"
#include "fuzz/consent_answer_fuzz.cpp"

#include <gtest/gtest.h>

#include "testing/FuzzCorpus.h"
#include "testing/PlatformTest.h"

namespace {

using CNSFuzzRegressionTest = tvx::testing::PlatformTest;

TEST_F(CNSFuzzRegressionTest, ConsentAnswers) {
  useMockTime();
  tvx::fuzz::consent_answer::prepare();
  tvx::testing::replayFuzzCorpus("consent_answer_fuzz", tvx::fuzz::consent_answer::runOne);
  EXPECT_EQ(tvx::UserDefaults::standard()->objectForKey("app_key"), tvx::Value("app value"));
}

TEST_F(CNSFuzzRegressionTest, ConsentActions) {
  tvx::fuzz::consent_action::prepare();
  tvx::testing::replayFuzzCorpus("consent_action_fuzz", tvx::fuzz::consent_action::runOne);
  EXPECT_EQ(tvx::UserDefaults::standard()->objectForKey("app_key"), tvx::Value("app value"));
}

}  // namespace
