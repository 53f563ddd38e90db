// The seed and regression inputs of the native model's fuzz target, replayed with the target's
// own checks (a broken rule aborts the test).
#define TVX_FUZZ_REPLAY 1
#include "fuzz/native_ad_assets_fuzz.cpp"

#include <gtest/gtest.h>

#include "testing/FuzzCorpus.h"
#include "testing/PlatformTest.h"

namespace {

using NativeAdFuzzRegressionTest = tvx::testing::PlatformTest;

TEST_F(NativeAdFuzzRegressionTest, NativeAdConfigurations) {
  tvx::testing::replayFuzzCorpus("native_ad_assets_fuzz", tvx::fuzz::native_ad_assets::runOne);
}

}  // namespace
