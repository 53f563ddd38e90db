/*
 * Drives the network and path sources with made-up reachability flags and paths, then reads the
 * collected entries. The first two tests build their sources directly; the last takes them from
 * the registry, to show that it serves the shared objects. Path and shared-network changes arrive
 * with a delay, so those tests wait for the object itself to show the change before they collect.
 */
#include "signals/TVXNetworkSignalSources.h"

#include <gtest/gtest.h>

#include "foundation/TVXNetwork.h"
#include "foundation/TVXNetworkPath.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/network/PathMonitor.h"
#include "platform/network/Reachability.h"
#include "signals/TVXSignalSourceKeys.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Value;

class TVXNetworkSignalSourcesTest : public tvx::testing::SignalsTest {};

TEST_F(TVXNetworkSignalSourcesTest, NetworkEntriesFollowTheStandInReachability) {
  auto network = std::make_shared<TVXNetwork>();
  auto source = TVXNetworkSignalSource(network);
  EXPECT_FALSE(collect(TVXSignalSourceKeyNetwork, source).contains("net"));  // unknown until told
  // The rows run in order on one network and build on each other: with flags 0 "net" becomes null,
  // while "net_last" still holds the "ed" of the row before.
  struct Case {
    uint32_t flags;
    Value net, netLast;
  } cases[] = {
      {tvx::kReachabilityFlagReachable, "wi", "wi"},
      {tvx::kReachabilityFlagReachable | tvx::kReachabilityFlagIsWWAN, "ed", "ed"},
      {0, Value(), "ed"},
  };
  for (const auto& c : cases) {
    network->setNetworkTypeFromFlags(c.flags);
    auto d = collect(TVXSignalSourceKeyNetwork, source);
    EXPECT_EQ(d["net"], c.net) << c.flags;
    EXPECT_EQ(d["net_last"], c.netLast) << c.flags;
  }
}

TEST_F(TVXNetworkSignalSourcesTest, PathEntriesFollowTheMonitorAndVanishWhileItIsOff) {
  auto source = TVXNetworkPathSignalSource();
  auto path = TVXNetworkPath::sharedInstance();
  tvx::PathMonitor::setPathForTesting({1, {2, 1}});
  // Collecting before the new path has arrived would read older entries, so wait until both types
  // show.
  ASSERT_TRUE(runUntil([&] {
    tvx::Dictionary d;
    path->addSignalEntriesToMutableDictionary(d);
    return Value(d)["net_path_types"].size() == 2;
  }));
  auto d = collect(TVXSignalSourceKeyNetworkPath, source);
  EXPECT_EQ(d["net_path_status"], Value(1));
  EXPECT_EQ(d["net_path_types"], Value::array({2, 1}));
  EXPECT_EQ(d["last_net_path_types"], Value::array({2, 1}));

  tvx::setSetting(tvx::settings::EnableNetworkPathMonitor, false);
  // The same source now yields no path entries, because its block asks for the shared path again
  // at each collection.
  d = collect(TVXSignalSourceKeyNetworkPath, source);
  EXPECT_FALSE(d.contains("net_path_status"));
  EXPECT_FALSE(d.contains("net_path_types"));
}

TEST_F(TVXNetworkSignalSourcesTest, RegistryServesTheSharedNetworkObjects) {
  auto signals = TVXSignals::sharedInstance();
  for (const char* key : {TVXSignalSourceKeyNetwork, TVXSignalSourceKeyNetworkPath, TVXSignalSourceKeyAdapters}) {
    // The registry hands out a more general type; the cast must succeed for the source to be
    // collected below.
    auto source = std::dynamic_pointer_cast<TVXSignalSource>(signals->signalSourceForKey(key));
    ASSERT_NE(source, nullptr) << key;
    EXPECT_TRUE(source->respondsToSelector(kTVXSignalUpdateQueueSelector)) << key;
  }
  EXPECT_EQ(signals->signalSourceForKey(TVXSignalSourceKeyNetwork)->description(), "<TVXNetwork>");
  tvx::Reachability::setFlagsForTesting(tvx::kReachabilityFlagReachable | tvx::kReachabilityFlagIsWWAN);
  auto network = TVXNetwork::sharedInstance();
  // The flags reach the shared network object later than the call that sets them.
  ASSERT_TRUE(runUntil([&] {
    tvx::Dictionary d;
    network->addSignalEntriesToMutableDictionary(d);
    return Value(d)["net"] == Value("ed");
  }));
  auto shared = std::dynamic_pointer_cast<TVXSignalSource>(signals->signalSourceForKey(TVXSignalSourceKeyNetwork));
  EXPECT_EQ(collect(TVXSignalSourceKeyNetwork, shared)["net"], Value("ed"));
}

}  // namespace
