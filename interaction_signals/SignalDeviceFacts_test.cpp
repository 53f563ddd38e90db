#include "interaction_signals/SignalDeviceFacts.h"

#include <gtest/gtest.h>

#include "platform/network/PathMonitor.h"
#include "platform/network/ProxySettings.h"

#include <cstdlib>
#include <ctime>
#include <set>

#include "interaction_signals/SignalNetworkSource.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/network/Reachability.h"
#include "testing/PlatformTest.h"

namespace {

class SignalDeviceFactsTest : public tvx::testing::PlatformTest {
 protected:
  struct Usage {
    int64_t first, sinceFirst, sinceLast;
  };
  Usage usage() {
    Usage u{};
    tvxaus_gaut(&u.first, &u.sinceFirst, &u.sinceLast);
    return u;
  }
};

TEST_F(SignalDeviceFactsTest, AppUsageFollowsActivation) {
  useMockTime();
  tvxaus_rsus();
  Usage u = usage();
  EXPECT_EQ(u.first, -1);
  EXPECT_EQ(u.sinceFirst, -1);
  EXPECT_EQ(u.sinceLast, -1);

  tvxaus_asa();
  int64_t t = usage().first;
  EXPECT_GT(t, 0);
  EXPECT_TRUE(tvxaus_aia());
  advance(30);
  u = usage();
  EXPECT_EQ(u.first, t);
  EXPECT_EQ(u.sinceFirst, 30);
  EXPECT_EQ(u.sinceLast, 30);

  tvxaus_asi();
  advance(10);
  u = usage();
  EXPECT_FALSE(tvxaus_aia());
  EXPECT_EQ(u.sinceFirst, 40);
  EXPECT_EQ(u.sinceLast, -1);

  tvxaus_asa();  // a later activation keeps the first time
  advance(5);
  u = usage();
  EXPECT_EQ(u.first, t);
  EXPECT_EQ(u.sinceFirst, 45);
  EXPECT_EQ(u.sinceLast, 5);

  // A clock set back before the first activation gives -1, not a negative duration.
  advance(3600);
  tvxaus_rsus();
  tvxaus_asa();
  tvx::Clock::shared().useRealTime();
  u = usage();
  EXPECT_GT(u.first, 0);
  EXPECT_EQ(u.sinceFirst, -1);
  EXPECT_EQ(u.sinceLast, -1);

  tvxaus_rsus();
  u = usage();
  EXPECT_EQ(u.first, -1);
  EXPECT_EQ(u.sinceLast, -1);
}

TEST_F(SignalDeviceFactsTest, TimeZoneOffsetIsShiftedByADay) {
  struct Case {
    const char* tz;
    int32_t expected;
  } cases[] = {{"UTC0", 1440}, {"XXX-2", 1560}, {"EST5EDT,0/0,J365/25", 1200}, {"IST-5:30", 1770}};
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(ggi_tzuompod(), c.expected) << c.tz;
  }
}

TEST_F(SignalDeviceFactsTest, RandomMarkerCarriesTheFlagInBit4) {
  std::set<int32_t> withFlag, withoutFlag;
  for (int k = 0; k < 2000; ++k) {
    int32_t on = ggi_obv(true), off = ggi_obv(false);
    EXPECT_TRUE(on & 0x10);
    EXPECT_FALSE(off & 0x10);
    EXPECT_GE(on, 16);
    EXPECT_LE(on, 80);
    EXPECT_GE(off, 0);
    EXPECT_LE(off, 64);
    withFlag.insert(on);
    withoutFlag.insert(off);
  }
  // Every reachable value turns up: 16-31, 48-63 and 80 with the flag, 0-15, 32-47 and 64
  // without.
  EXPECT_EQ(withFlag.size(), 33u);
  EXPECT_EQ(withoutFlag.size(), 33u);
}

TEST_F(SignalDeviceFactsTest, ProxyAndTunnelIndications) {
  using tvx::Value;
  struct Case {
    Value settings;
    int32_t proxy;
    int32_t vpn;
  } cases[] = {
      {Value(), 2, 0},
      {Value::dictionary(), 0, 0},
      {Value::dictionary({{"HTTPProxy", ""}, {"HTTPSProxy", "proxy.example"}}), 1, 0},
      {Value::dictionary({{"HTTPProxy", "proxy.example"}}), 1, 0},
      {Value::dictionary({{"HTTPProxy", 8080}}), 0, 0},
      {Value::dictionary({{"__SCOPED__", Value::dictionary({{"utun3", Value::dictionary()}})}}), 0, 1},
      {Value::dictionary({{"__SCOPED__", Value::dictionary({{"ipsec0", Value::dictionary()}})}}), 0, 1},
      {Value::dictionary({{"__SCOPED__", Value::dictionary({{"en0", 1}, {"pdp_ip0", 1}})}}), 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tvxns_gps(c.settings), c.proxy) << tvx::writeJSON(c.settings).value_or("null");
    EXPECT_EQ(tvxns_gpps(c.settings), c.vpn) << tvx::writeJSON(c.settings).value_or("null");
  }
}

TEST_F(SignalDeviceFactsTest, AppVersionIsNullEveryTimeWithoutTheKey) {
  setInfoPlistValue(tvx::kBundleShortVersionKey, tvx::Value());
  EXPECT_FALSE(tvxais_gavn());
  EXPECT_FALSE(tvxais_gavn());
  EXPECT_EQ(tvxais_gai(), std::optional<std::string>(tvx::testing::kTestBundleIdentifier));
}

TEST_F(SignalDeviceFactsTest, AppVersionIsCachedOnceFound) {
  setInfoPlistValue(tvx::kBundleShortVersionKey, "4.5.6");
  EXPECT_EQ(tvxais_gavn(), std::optional<std::string>("4.5.6"));
  setInfoPlistValue(tvx::kBundleShortVersionKey, "9.9");
  EXPECT_EQ(tvxais_gavn(), std::optional<std::string>("4.5.6"));
}

TEST_F(SignalDeviceFactsTest, DeviceDescriptionNamesAPadByItsIdiom) {
  tvx::Device::setUserInterfaceIdiomForTesting(tvx::UserInterfaceIdiom::Pad);
  tvx::Device::setSystemVersionForTesting("16.4");
  EXPECT_EQ(tvxais_gsi(), std::optional<std::string>("iPad 16.4"));
  tvx::Device::setSystemVersionForTesting("17.1");
  EXPECT_EQ(tvxais_gsi(), std::optional<std::string>("iPad 16.4"));  // cached for the process
}

TEST_F(SignalDeviceFactsTest, DeviceDescriptionOfAPhone) {
  EXPECT_EQ(tvxais_gsi().value_or("<none>"), tvx::Device::model() + " " + tvx::Device::systemVersion());
}

TEST_F(SignalDeviceFactsTest, ClocksCountsAndBattery) {
  useMockTime();
  EXPECT_GT(tvxaus_tsbis(), 0);
  EXPECT_DOUBLE_EQ(tvxaus_tsbes(), tvx::ProcessInfo::systemUptime());
  EXPECT_EQ(tvxcs_gnop(), tvx::ProcessInfo::activeProcessorCount());
  tvx::Device::setBatteryForTesting(0.42f, tvx::BatteryState::Unplugged);
  EXPECT_EQ(tvxbs_gbi(), 42);
  tvx::Device::setBatteryForTesting(-1, tvx::BatteryState::Unknown);
  EXPECT_EQ(tvxbs_gbi(), -1);
}

TEST_F(SignalDeviceFactsTest, NetworkTypeIsCachedUntilTheNextActivation) {
  EXPECT_EQ(tvxns_gnt(), 1);  // reachable, not over cellular
  tvx::Reachability::setFlagsForTesting(tvx::kReachabilityFlagReachable | tvx::kReachabilityFlagIsWWAN);
  EXPECT_TRUE(runUntil([] {
    tvxns_rnt();
    return tvxns_gnt() == 2;
  }));
  tvx::Reachability::setFlagsForTesting(0);
  EXPECT_TRUE(runUntil([] {
    tvx::isig::currentNetworkType();  // the report arrives; the cached answer stays
    return tvx::isig::currentNetworkType() == 0;
  }));
  EXPECT_EQ(tvxns_gnt(), 2);
  tvxns_rnt();
  EXPECT_EQ(tvxns_gnt(), 0);
  // VPN and proxy indications read the platform's proxy settings.
  tvx::ProxySettings::setSystemForTesting(tvx::Value::dictionary(
      {{"__SCOPED__", tvx::Value::dictionary({{"en0", tvx::Value::dictionary()}, {"utun2", tvx::Value::dictionary()}})}}));
  EXPECT_EQ(tvxns_gvs(), 1);
  EXPECT_EQ(tvxns_gps(tvx::isig::systemProxySettings()), 0);
  tvx::ProxySettings::resetForTesting();
}

TEST_F(SignalDeviceFactsTest, InterfaceFactsAreKeptUntilTheNetworkPathChanges) {
  tvx::ProxySettings::setSystemForTesting(tvx::Value::dictionary(
      {{"__SCOPED__", tvx::Value::dictionary({{"en0", tvx::Value::dictionary()}, {"utun2", tvx::Value::dictionary()}})}}));
  EXPECT_EQ(tvxns_gvs(), 1);
  EXPECT_EQ(tvxns_gps(tvx::isig::systemProxySettings()), 0);
  uint32_t processors = tvxcs_gnop();
  // New settings are not read while the path stays...
  tvx::ProxySettings::setSystemForTesting(tvx::Value::dictionary({{"HTTPSProxy", "p.example"}}));
  EXPECT_EQ(tvxns_gvs(), 1);
  EXPECT_EQ(tvxns_gps(tvx::isig::systemProxySettings()), 0);
  // ...and are once it changes.
  tvx::PathMonitor::setPathForTesting({1, {2}});
  EXPECT_TRUE(runUntil([] { return tvxns_gvs() == 0; }));
  EXPECT_EQ(tvxns_gps(tvx::isig::systemProxySettings()), 1);
  EXPECT_EQ(tvxcs_gnop(), processors);
  tvx::PathMonitor::setPathForTesting({});
  tvx::ProxySettings::resetForTesting();
}

}  // namespace
