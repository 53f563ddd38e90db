/*
 * Checks the system sources one by one against a fake device, application and window, mostly by
 * comparing a source's whole dictionary so that an unexpected extra entry fails as well. Settings
 * start at their defaults, and a test changes them only after it has checked the default
 * behaviour. Caches are tested by object identity or by changing the underlying fact and reading
 * again.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Device.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "signals/TVXDeviceAudioSignals.h"
#include "signals/TVXDeviceOrientationSignals.h"
#include "signals/TVXOSSignals.h"
#include "signals/TVXSignalSourceKeys.h"
#include "signals/TVXSignals.h"
#include "signals/TVXSystemSignalSources.h"
#include "testing/SignalsTest.h"

namespace {

using tvx::Dictionary;
using tvx::Value;

class TVXSystemSignalsTest : public tvx::testing::SignalsTest {
 protected:
  // Removes the collection's own timestamp, which differs from run to run, so that the rest can be
  // compared as a whole.
  Dictionary entries(const TVXSignalSourceRef& source) {
    Dictionary result = collect("s", source);
    result.erase(TVXParameterSignalGenerationTimestamp);
    return result;
  }

  std::shared_ptr<tvx::Window> keyWindow(tvx::Rect frame) {
    auto window = tvx::Window::create(frame);
    window->makeKeyAndVisible();
    return window;
  }
};

// Sizes are reported as if the device were held upright. In the landscape case the frame is 844 by
// 390, yet the entries still give a width of 390 and a height of 844; only "u_so" tells the
// orientation.
TEST_F(TVXSystemSignalsTest, OrientationEntriesAreUprightInBothOrientations) {
  auto window = keyWindow({0, 0, 390, 844});
  auto app = tvx::Application::sharedApplication();
  struct Case {
    tvx::InterfaceOrientation orientation;
    tvx::InterfaceOrientationMask supported;
    Dictionary expected;
  };
  const Case cases[] = {
      {tvx::kInterfaceOrientationPortrait, tvx::kInterfaceOrientationMaskPortrait,
       {{"u_so", "p"}, {"ios_key_window_w", 390.0}, {"ios_key_window_h", 844.0}, {"u_sso", "p"}, {"u_w", 390.0}, {"u_h", 844.0}}},
      {tvx::kInterfaceOrientationLandscapeLeft,
       tvx::kInterfaceOrientationMaskPortrait | tvx::kInterfaceOrientationMaskLandscape,
       {{"u_so", "l"}, {"ios_key_window_w", 390.0}, {"ios_key_window_h", 844.0}, {"u_sso", "any"}, {"u_w", 390.0}, {"u_h", 844.0}}},
  };
  for (const auto& c : cases) {
    app->setSupportedInterfaceOrientationsForTesting(c.supported);
    app->setInterfaceOrientationForTesting(c.orientation);
    if (tvx::interfaceOrientationIsLandscape(c.orientation)) window->setFrame({0, 0, 844, 390});
    EXPECT_EQ(Value(entries(TVXDeviceOrientationSignals::signalSource())), Value(c.expected)) << c.orientation;
  }
}

TEST_F(TVXSystemSignalsTest, OrientationCacheRefreshesOnOrientationChange) {
  keyWindow({0, 0, 390, 844});
  auto cache = TVXDeviceOrientationSignalCache::create();
  // The cache fills asynchronously, so it is read only once the queues are idle, both here and
  // after the rotation.
  ASSERT_TRUE(runUntilIdle());
  ASSERT_NE(cache->cachedSignals(), nullptr);
  EXPECT_FALSE(cache->cachedSignals()->orientationLandscape());
  tvx::Application::sharedApplication()->rotateToOrientationForTesting(tvx::kInterfaceOrientationLandscapeRight);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_TRUE(cache->cachedSignals()->orientationLandscape());
  // Unlike the upright entries of the signal, the oriented bounds turn with the device, so the
  // longer side becomes the width.
  EXPECT_EQ(cache->cachedSignals()->standardizedOrientedScreenBounds().size.width, 844.0);
}

TEST_F(TVXSystemSignalsTest, AudioBatteryStorageAndStyleEntries) {
  // 0.5 is exact as a float and as a double, so the level can be compared for equality later.
  tvx::Device::setBatteryForTesting(0.5f, tvx::BatteryState::Charging);
  auto battery = TVXBatterySignalSource();
  auto storage = TVXStorageCapacitySignalSource();
  // Defaults: no battery values, but battery monitoring switched on; no storage entry.
  ASSERT_FALSE(tvx::Device::isBatteryMonitoringEnabled());
  // Collecting has a side effect even when it yields nothing: monitoring was off before this line
  // and is on after it.
  EXPECT_EQ(Value(entries(battery)), Value::dictionary());
  EXPECT_TRUE(tvx::Device::isBatteryMonitoringEnabled());
  EXPECT_EQ(Value(entries(storage)), Value::dictionary());
  EXPECT_EQ(Value(entries(TVXUserInterfaceStyleSignalSource())), Value::dictionary({{"interface_style", 0}}));
  EXPECT_EQ(Value(entries(TVXDeviceAudioSignals::signalSource())),
            Value::dictionary({{"ios_audio_ports", Value::array()},
                               {"ios_output_volume", 0.0},
                               {"is_other_audio_playing", 0},
                               {"ios_app_volume", 1.0},
                               {"ios_app_muted", 0},
                               {"should_silence_audio", 0}}));
  // With enable_bty_mon off the source leaves monitoring as the app set it.
  tvx::Device::setBatteryMonitoringEnabled(false);
  // Monitoring was just switched off by hand, since the earlier collection had turned it on. The
  // same source object follows the changed setting because it reads its settings anew for each
  // collection.
  tvx::setSetting(tvx::settings::EnableBatteryMonitoring, false);
  entries(battery);
  EXPECT_FALSE(tvx::Device::isBatteryMonitoringEnabled());

  tvx::setSetting(tvx::settings::EnableBatterySignals, true);
  tvx::setSetting(tvx::settings::StorageCapacitySignalsEnabled, true);
  EXPECT_EQ(Value(entries(battery)), Value::dictionary({{"blev", 0.5}, {"bstate", 2}}));
  auto device = entries(storage)["device"];
  // The host's disk decides the actual numbers, so only their relation is checked.
  EXPECT_GT(device["data_partition_capacity"].integerValue(), 0);
  EXPECT_LE(device["remaining_data_partition_space"].integerValue(), device["data_partition_capacity"].integerValue());
  EXPECT_FALSE(device.dictionaryValue().contains("data_partition_access_error"));
}

TEST_F(TVXSystemSignalsTest, AudioSnapshotIsReusedForTheCacheTime) {
  useMockTime();
  tvx::setSetting(tvx::settings::AudioSignalsCacheDuration, 30.0);
  auto source = TVXDeviceAudioSignals::signalSource();
  tvx::DispatchQueueRef queue;
  TVXSignalCreationBlock block;
  // The block is fetched once and called repeatedly, so any reuse seen below happens behind the
  // block and not in fetching it.
  source->getSignalUpdateQueueSignalCreationBlock(queue, block);
  auto first = block();
  advance(10);
  EXPECT_EQ(block(), first);
  // 10 and 20 seconds add up to exactly the 30 of the setting, so a snapshot of that age already
  // counts as expired.
  advance(20);
  EXPECT_NE(block(), first);
  tvx::setSetting(tvx::settings::AudioSignalsCacheDuration, 0.0);
  // A duration of 0 turns reuse off: two calls at the same mock time give different objects. Both
  // are alive during the comparison, so their addresses cannot coincide by chance.
  EXPECT_NE(block(), block());
}

// "Speaker" is found by type although its name is unknown, "Custom" falls through to its name
// "HDMIOutput", and "CarAudio" matches neither and comes back as it is. A missing type with an
// empty name gives "qrx_invalid".
TEST_F(TVXSystemSignalsTest, AudioPortNamesMapByTypeThenNameThenRawType) {
  const std::tuple<std::optional<std::string>, std::string, std::string> cases[] = {
      {"Headphones", "", "qrx_h"},     {"Speaker", "x", "qrx_bis"},       {"AirPlay", "", "qrx_ap"},
      {"CarAudio", "", "CarAudio"},    {"Custom", "HDMIOutput", "qrx_hdmi"}, {std::nullopt, "", "qrx_invalid"},
      {"LineOut", "", "qrx_lo"},       {"BluetoothA2DPOutput", "", "qrx_ba2dp"}, {"Receiver", "", "qrx_bir"},
  };
  for (const auto& [type, name, expected] : cases) {
    EXPECT_EQ(TVXDeviceAudioPortName(type, name), expected) << type.value_or("(none)");
  }
  EXPECT_EQ(TVXClampedFloat(1.5f, 0, 1), 1.0f);
  EXPECT_EQ(TVXClampedFloat(-0.5f, 0, 1), 0.0f);
}

TEST_F(TVXSystemSignalsTest, IdentifiersFollowTheirSettings) {
  tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse("12345678-1234-1234-1234-123456789ABC"));
  auto os = std::make_shared<TVXOSSignals>();
  EXPECT_EQ(os->vendorString(), "12345678-1234-1234-1234-123456789ABC");
  tvx::Device::setIdentifierForVendorForTesting(tvx::UUID::parse("AAAAAAAA-1234-1234-1234-123456789ABC"));
  // The first identifier read stays with the object, so a later change on the device is not seen.
  EXPECT_EQ(os->vendorString(), "12345678-1234-1234-1234-123456789ABC");  // kept once read
  tvx::setSetting(tvx::settings::ReadVendorID, false);
  // The setting is checked ahead of the kept value, so switching it off hides an identifier that
  // was already read.
  EXPECT_EQ(os->vendorString(), std::nullopt);
  EXPECT_EQ(os->deviceStringWithATTStatus(2), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(os->deviceStringWithATTStatus(-1), std::nullopt);
  EXPECT_EQ(os->deviceStringWithATTStatus(3), std::nullopt);
  EXPECT_EQ(TVXLimitAdTrackingString(), "1");
}

}  // namespace
