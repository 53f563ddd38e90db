// The fixture of the signal tests: default settings at the start, and no settings work left
// running into the next test at the end. Test thread only.
#pragma once

#include "settings/TVXSettings.h"
#include "testing/PlatformTest.h"

namespace tvx::testing {

class SignalsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    TVXSettings::sharedInstance()->resetToDefaults();
    TVXSettings::sharedInstance()->waitForPendingWrites();
  }
  void TearDown() override {
    TVXSettings::sharedInstance()->waitForPendingWrites();
    runUntilIdle();
    PlatformTest::TearDown();
  }
};

}  // namespace tvx::testing
