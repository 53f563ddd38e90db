/*
 * Drives the shared network path through a path monitor whose path the tests set, and reads the
 * result back as signals. Updates arrive asynchronously on the path's queue, so the tests poll
 * with runUntil before comparing.
 */
#include "foundation/TVXNetworkPath.h"

#include <gtest/gtest.h>

#include "foundation/TVXSettingsSeam.h"
#include "settings/TVXSettings.h"
#include "testing/EventRecorder.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

Value signals(const std::shared_ptr<TVXNetworkPath>& path) {
  tvx::Dictionary d;
  path->addSignalEntriesToMutableDictionary(d);
  return Value(d);
}

class TVXNetworkPathTest : public tvx::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Default settings, also after an earlier test of this process turned the monitor off.
    TVXSettings::sharedInstance()->resetToDefaults();
    // Waits until the defaults are written, so that the test body starts from them.
    TVXSettings::sharedInstance()->waitForPendingWrites();
  }
};

TEST_F(TVXNetworkPathTest, UpdatesGiveStatusAndInterfaceTypesInPathOrder) {
  auto path = TVXNetworkPath::sharedInstance();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(TVXNetworkPath::sharedInstance(), path);
  // The status is missing until the first update, so its presence shows that the monitor delivers.
  ASSERT_TRUE(runUntil([&] { return signals(path).contains("net_path_status"); }));

  tvx::PathMonitor::setPathForTesting({1, {2, 1, 2, 4}});
  ASSERT_TRUE(runUntil([&] { return signals(path)["net_path_types"].size() == 4; }));
  // The repeated 2 and the unsorted order both survive: types are neither merged nor sorted.
  EXPECT_EQ(signals(path)["net_path_types"], Value::array({2, 1, 2, 4}));

  tvx::PathMonitor::setPathForTesting({2, {}});
  // Status and types are stored in one queue block, so once the new status shows, the types below
  // belong to it.
  ASSERT_TRUE(runUntil([&] { return signals(path)["net_path_status"] == Value(2); }));
  EXPECT_EQ(signals(path)["net_path_types"], Value::array());
  EXPECT_EQ(signals(path)["last_net_path_types"], Value::array({2, 1, 2, 4}));
}

TEST_F(TVXNetworkPathTest, SettingOffAtFirstUseMakesNoMonitor) {
  tvx::setSetting(tvx::settings::EnableNetworkPathMonitor, false);
  EXPECT_EQ(TVXNetworkPath::sharedInstance(), nullptr);
  EXPECT_EQ(TVXNetworkPath::sharedInstance(), nullptr);
}

TEST_F(TVXNetworkPathTest, MonitorThatCannotBeMadeIsReportedAndSignalsStayEmpty) {
  tvx::testing::EventRecorder events;
  // Creation fails just for this first use; the instance is still made and returned, but it has no
  // monitor to feed it.
  tvx::PathMonitor::failCreationForTesting(true);
  auto path = TVXNetworkPath::sharedInstance();
  tvx::PathMonitor::failCreationForTesting(false);
  ASSERT_NE(path, nullptr);
  auto d = signals(path);
  EXPECT_FALSE(d.contains("net_path_status"));
  EXPECT_EQ(d["net_path_types"], Value::array());
  EXPECT_EQ(d["last_net_path_types"], Value::array());
  events.settle();
  EXPECT_EQ(events.errorMessages(), std::vector<std::string>{"Failed to create network path monitor"});
}

}  // namespace
