/*
 * Checks how reachability flags, radio technologies and user agents become signals and strings.
 * Tests with their own TVXNetwork call its methods directly and start tracking by hand where they
 * need it; the shared-instance test goes the whole way, from a platform change through
 * notification or callback to the signals. Those changes arrive on other queues, so they are
 * awaited with runUntil.
 */
#include "foundation/TVXNetwork.h"

#include <gtest/gtest.h>

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXSettingsSeam.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class TVXNetworkTest : public tvx::testing::PlatformTest {
 protected:
  static Dictionary signals(const std::shared_ptr<TVXNetwork>& network) {
    Dictionary d;
    network->addSignalEntriesToMutableDictionary(d);
    return d;
  }
  static void set(std::string_view key, Value value) { tvx::setSettingValueForKey(key, std::move(value)); }
};

TEST_F(TVXNetworkTest, FlagsGiveTheNetworkTypeAndTheLastReachableTypeStays) {
  auto network = std::make_shared<TVXNetwork>();
  EXPECT_TRUE(signals(network).empty());
  struct Step {
    uint32_t flags;
    // A null value here means that the entry is absent from the signals.
    Value net;
    Value netLast;
  } steps[] = {
      {tvx::kReachabilityFlagReachable | tvx::kReachabilityFlagIsWWAN, "ed", "ed"},
      {0, Value(), "ed"},
      {tvx::kReachabilityFlagReachable, "wi", "wi"},
      {0, Value(), "wi"},
      {tvx::kReachabilityFlagReachable, "wi", "wi"},
      {tvx::kReachabilityFlagIsWWAN, "ed", "ed"},
  };
  // The steps run on one object and build on each other. Flags of 0 after "ed" remove "net" but
  // leave "net_last" at "ed"; the next reachable step moves both to "wi". The last step shows that
  // the cellular flag without the reachable flag still counts as cellular.
  for (const auto& s : steps) {
    network->setNetworkTypeFromFlags(s.flags);
    auto d = signals(network);
    EXPECT_EQ(Value(d)["net"], s.net) << s.flags;
    EXPECT_EQ(Value(d)["net_last"], s.netLast) << s.flags;
  }
}

TEST_F(TVXNetworkTest, SharedInstanceFollowsReachabilityAndRadioChanges) {
  auto network = TVXNetwork::sharedInstance();
  TVXNotificationCenter::sharedInstance();  // forwards the platform's radio notifications
  // Waits for the starting type first, so that the later "ed" is known to come from the changed
  // flags.
  ASSERT_TRUE(runUntil([&] { return Value(signals(network))["net"] == Value("wi"); }));
  tvx::Reachability::setFlagsForTesting(tvx::kReachabilityFlagReachable | tvx::kReachabilityFlagIsWWAN);
  ASSERT_TRUE(runUntil([&] { return Value(signals(network))["net"] == Value("ed"); }));

  tvx::TelephonyNetworkInfo::setCurrentRadioAccessTechnologyForTesting(std::string(tvx::kRadioAccessTechnologyLTE));
  ASSERT_TRUE(runUntil([&] { return Value(signals(network))["ios_radio"] == Value(tvx::kRadioAccessTechnologyLTE); }));
  // Losing the technology removes the current entry, while the last known one keeps LTE.
  tvx::TelephonyNetworkInfo::setCurrentRadioAccessTechnologyForTesting(std::nullopt);
  ASSERT_TRUE(runUntil([&] { return !Value(signals(network)).contains("ios_radio"); }));
  EXPECT_EQ(Value(signals(network))["ios_radio_last"], Value(tvx::kRadioAccessTechnologyLTE));

  // Service technologies stay unread while their setting is at its default (off).
  tvx::TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnologyForTesting(Dictionary{{"0001", tvx::kRadioAccessTechnologyNR}});
  // Radio notifications are handled on the main queue; draining it gives the change time to be
  // processed, so the missing entry is not just a late one.
  drainMainQueue();
  EXPECT_FALSE(Value(signals(network)).contains("service_radio"));
  set(tvx::settings::EnableServiceRadioAccessSignals, true);
  // The same technologies are set again to announce a change, which is read now that the setting
  // is on.
  tvx::TelephonyNetworkInfo::setServiceCurrentRadioAccessTechnologyForTesting(Dictionary{{"0001", tvx::kRadioAccessTechnologyNR}});
  ASSERT_TRUE(runUntil([&] { return Value(signals(network)).contains("service_radio"); }));
  EXPECT_EQ(Value(signals(network))["service_radio"]["0001"], Value(tvx::kRadioAccessTechnologyNR));
}

TEST_F(TVXNetworkTest, RadioSettingOffKeepsWhatWasStored) {
  auto network = std::make_shared<TVXNetwork>();
  tvx::TelephonyNetworkInfo::setCurrentRadioAccessTechnologyForTesting(std::string(tvx::kRadioAccessTechnologyWCDMA));
  // This instance does not come from sharedInstance(), so nothing has started its tracking yet.
  network->enableRadioAccessTechnologyChecking();
  ASSERT_TRUE(runUntil([&] { return Value(signals(network))["ios_radio"] == Value(tvx::kRadioAccessTechnologyWCDMA); }));
  set(tvx::settings::EnableRadioAccessSignals, false);
  tvx::TelephonyNetworkInfo::setCurrentRadioAccessTechnologyForTesting(std::string(tvx::kRadioAccessTechnologyLTE));
  // Called directly, so the result does not hang on a notification arriving. With the setting off
  // the call neither stores LTE nor clears the entry: WCDMA stays.
  network->updateRadioAccessTechnology();
  drainMainQueue();
  EXPECT_EQ(Value(signals(network))["ios_radio"], Value(tvx::kRadioAccessTechnologyWCDMA));
}

TEST_F(TVXNetworkTest, FirstUserAgentWinsAndTheSettingOverridesIt) {
  auto network = std::make_shared<TVXNetwork>();
  EXPECT_EQ(network->userAgentString(), "");
  // The empty string must not count as the first user agent, otherwise "first" would be ignored in
  // its turn.
  network->setUserAgentString("");
  network->setUserAgentString("first");
  network->setUserAgentString("second");
  EXPECT_EQ(network->userAgentString(), "first");
  set(tvx::settings::URLSessionUserAgent, "configured");
  EXPECT_EQ(network->userAgentString(), "configured");
  set(tvx::settings::URLSessionUserAgent, "");
  // Emptying the setting brings "first" back: the override covered the learned value without
  // replacing it.
  EXPECT_EQ(network->userAgentString(), "first");
}

TEST_F(TVXNetworkTest, FailedReachabilityTargetLeavesTheTypeUnknown) {
  // Set before tracking starts, since that is when the reachability target is needed.
  tvx::Reachability::failTargetsForTesting(false, true);
  auto network = std::make_shared<TVXNetwork>();
  network->enableRadioAccessTechnologyChecking();
  drainMainQueue();
  auto d = Value(signals(network));
  EXPECT_FALSE(d.contains("net"));
  EXPECT_FALSE(d.contains("net_last"));
  // The failure switches are process-wide, so they are turned back for the tests that follow.
  tvx::Reachability::failTargetsForTesting(false, false);
}

}  // namespace
