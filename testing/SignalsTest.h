// The fixture of the signal tests: default settings at the start, and no settings work left
// running into the next test at the end. Test thread only.
#pragma once

#include <atomic>
#include <string>

#include "settings/TVXSettings.h"
#include "signals/TVXSignals.h"
#include "testing/PlatformTest.h"

namespace tvx::testing {

class SignalsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    TVXSettings::sharedInstance()->resetToDefaults();
    TVXSettings::sharedInstance()->waitForPendingWrites();
  }
  // What a collection through a new registry gives, with `source` registered under `key`.
  Dictionary collect(const std::string& key, const TVXSignalSourceRef& source) {
    auto signals = TVXSignals::create();
    signals->registerSignalSource(key, source);
    std::atomic<bool> done = false;
    Dictionary result;
    signals->createSignalDictionaryWithSignalSources({}, [&](Dictionary d) {
      result = std::move(d);
      done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
    return result;
  }
  void TearDown() override {
    TVXSettings::sharedInstance()->waitForPendingWrites();
    runUntilIdle();
    PlatformTest::TearDown();
  }
};

}  // namespace tvx::testing
