/*
 * Checks how a configuration takes its values from the setting "video_configuration" and a
 * per-video dictionary: defaults first, then overlays, replaced limits and updates during
 * playback. Inputs are in milliseconds or bytes, and may be strings, while the getters give
 * durations in seconds, so many expectations are the input divided by 1000. The last test turns to
 * TVXVideoAnimationConfig and checks which entries of a creative's animation list become
 * configurations.
 */
#include "native/TVXVideoConfiguration.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/TVXSettingsSeam.h"
#include "native/TVXVideoAnimationConfig.h"
#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

class TVXVideoConfigurationTest : public tvx::testing::PlatformTest {};

// With no argument the dictionary is a null Value, which counts as empty, so what is read here
// comes from the setting and the class's own fallbacks.
TEST_F(TVXVideoConfigurationTest, TheBuiltInSettingsAloneGiveTheDefaults) {
  auto c = TVXVideoConfiguration::create();
  EXPECT_TRUE(c->enableAVPlayerPlaybackBuffering());
  EXPECT_FALSE(c->videoBufferShouldIgnoreCanPlayThrough());
  EXPECT_FALSE(c->enableAdvanceBufferingControl());
  EXPECT_FALSE(c->enableInMemoryVideoBuffer());
  EXPECT_EQ(c->precacheMaxBufferBytes(), 8388608);
  EXPECT_DOUBLE_EQ(c->videoAssetLoaderMaxDownloadWaitTimeInterval(), 1.0);
  EXPECT_EQ(c->videoAssetLoaderMaxContentSizeInBytes(), 1048576);
  EXPECT_EQ(c->videoAssetMaxLoadableChunkSizeInBytes(), 1048576);
  EXPECT_DOUBLE_EQ(c->assetLoadingPlayerItemRefreshInterval(), 0.1);
  EXPECT_DOUBLE_EQ(c->precacheUpdateCheckIntervals(), 0.1);
  EXPECT_EQ(c->assetLoadingPlayerItemMaxContentLoadingFailedAttempts(), 1);
  EXPECT_EQ(c->assetLoadingPlayerItemMaxDataLoadingFailedAttempts(), -1);
  EXPECT_EQ(c->assetLoadingPlayerItemNoBufferUpdateMaxContentSize(), -1);
  EXPECT_EQ(c->videoPlayerID(), -1);
  EXPECT_EQ(c->minBufferTimeInterval(), 0);
  EXPECT_EQ(c->maxBufferTimeInterval(), 0);
  EXPECT_EQ(c->bufferForPlaybackTimeInterval(), 0);
  EXPECT_EQ(c->bufferForPlaybackAfterRebufferTimeInterval(), 0);

  tvx::Dictionary d = c->dictionary();
  // One entry for each of the 18 parameter keys in the header; a key added to dictionary() needs
  // this count raised too.
  EXPECT_EQ(d.size(), 18u);
  // The getter's 0.1 seconds goes back out as 100.0 milliseconds, a double, under the key it is
  // read from.
  EXPECT_EQ(d["assetLoadingPlayerItemRefreshTimeMs"], Value(100.0));
  EXPECT_EQ(d["videoAssetLoaderMaxDownloadWaitTimeMs"], Value(1000.0));
  EXPECT_TRUE(d["enableAVPlayerPlaybackBuffering"].isBool());
  EXPECT_TRUE(d["maxBufferBytes"].isInteger());
}

TEST_F(TVXVideoConfigurationTest, PerVideoValuesOverlayTheSettingsAndDecideTheDerivedSwitches) {
  // The dictionary does not mention enableAVPlayerPlaybackBuffering, yet naming
  // bufferForPlaybackMs turns off the switch that the defaults leave on. The duration itself is
  // 2500 / 1000 = 2.5 seconds.
  auto playback = TVXVideoConfiguration::create(Value::dictionary({{"bufferForPlaybackMs", 2500}}));
  EXPECT_FALSE(playback->enableAVPlayerPlaybackBuffering());
  EXPECT_DOUBLE_EQ(playback->bufferForPlaybackTimeInterval(), 2.5);

  // Naming maxBufferMs turns on the advance buffering control, which is off by default.
  auto maxBuffer = TVXVideoConfiguration::create(Value::dictionary({{"maxBufferMs", 1000000}}));
  EXPECT_TRUE(maxBuffer->enableAdvanceBufferingControl());
  EXPECT_DOUBLE_EQ(maxBuffer->maxBufferTimeInterval(), 1000.0);
  EXPECT_FALSE(maxBuffer->videoBufferShouldIgnoreCanPlayThrough());  // the settings give it

  // Without the setting's entry, a maximum buffer (of any kind) makes the buffer ignore
  // can-play-through; presence alone counts.
  tvx::setSetting(tvx::settings::VideoConfiguration, tvx::Dictionary{});
  // "soon" is no number, but its key is present, and that is enough for both derived switches. The
  // limits not named here no longer find a value in the emptied setting, so the byte limit is -1
  // (none) and the wait time 0.
  auto bare = TVXVideoConfiguration::create(
      Value::dictionary({{"maxBufferMs", "soon"}, {"enableAVPlayerPlaybackBuffering", false}}));
  EXPECT_TRUE(bare->videoBufferShouldIgnoreCanPlayThrough());
  EXPECT_TRUE(bare->enableAdvanceBufferingControl());
  EXPECT_EQ(bare->precacheMaxBufferBytes(), -1);
  EXPECT_EQ(bare->videoAssetLoaderMaxDownloadWaitTimeInterval(), 0);

  // Strings are converted by the type of the parameter: "42" becomes the integer 42 and "YES"
  // becomes true. The setting is still the empty one from above.
  auto strings = TVXVideoConfiguration::create(Value::dictionary({{"playerId", "42"}, {"enableInMemoryVideoBuffer", "YES"}}));
  EXPECT_EQ(strings->videoPlayerID(), 42);
  EXPECT_TRUE(strings->enableInMemoryVideoBuffer());

  // The media-cache configuration's built-in dictionary.
  auto vxcache = TVXVideoConfiguration::create(Value(tvx::setting(tvx::settings::VXCacheVideoConfiguration)));
  EXPECT_DOUBLE_EQ(vxcache->minBufferTimeInterval(), 1000.0);
  EXPECT_DOUBLE_EQ(vxcache->maxBufferTimeInterval(), 1000.0);
  EXPECT_TRUE(vxcache->enableAdvanceBufferingControl());
}

// Limits of 0 or below (but -1) fall back to the built-in values; a check interval that is not
// positive is 100 ms.
TEST_F(TVXVideoConfigurationTest, NonsenseLimitsFallBackToTheBuiltInValues) {
  // The getter is held as a member pointer, so one table covers the integer parameters. Getters
  // that return seconds or booleans have another type and cannot be listed here.
  struct Case {
    const char* key;
    Value given;
    int64_t (TVXVideoConfiguration::*read)() const;
    int64_t expected;
  };
  // The rows cover both sides of the rule: for maxBufferBytes, 0 and -5 give the built-in 8388608,
  // while -1 is kept as "no limit" and 10 is taken as it is. The string "0" shows that conversion
  // comes before the check.
  const Case cases[] = {
      {"maxBufferBytes", 0, &TVXVideoConfiguration::precacheMaxBufferBytes, 8388608},
      {"maxBufferBytes", -5, &TVXVideoConfiguration::precacheMaxBufferBytes, 8388608},
      {"maxBufferBytes", -1, &TVXVideoConfiguration::precacheMaxBufferBytes, -1},
      {"maxBufferBytes", 10, &TVXVideoConfiguration::precacheMaxBufferBytes, 10},
      {"videoAssetLoaderMaxContentSizeInBytes", "0", &TVXVideoConfiguration::videoAssetLoaderMaxContentSizeInBytes, 1048576},
      {"videoAssetMaxLoadableChunkSizeInBytes", -2, &TVXVideoConfiguration::videoAssetMaxLoadableChunkSizeInBytes, 1048576},
      {"videoAssetMaxLoadableChunkSizeInBytes", -1, &TVXVideoConfiguration::videoAssetMaxLoadableChunkSizeInBytes, -1},
      {"assetLoadingPlayerItemMaxContentLoadingFailedAttempts", 0,
       &TVXVideoConfiguration::assetLoadingPlayerItemMaxContentLoadingFailedAttempts, 1},
      {"assetLoadingPlayerItemMaxContentLoadingFailedAttempts", 3,
       &TVXVideoConfiguration::assetLoadingPlayerItemMaxContentLoadingFailedAttempts, 3},
      {"assetLoadingPlayerItemMaxDataLoadingFailedAttempts", 0,
       &TVXVideoConfiguration::assetLoadingPlayerItemMaxDataLoadingFailedAttempts, -1},
      {"assetLoadingPlayerItemNoBufferUpdateMaxContentSize", -7,
       &TVXVideoConfiguration::assetLoadingPlayerItemNoBufferUpdateMaxContentSize, -1},
      {"assetLoadingPlayerItemNoBufferUpdateMaxContentSize", 4096,
       &TVXVideoConfiguration::assetLoadingPlayerItemNoBufferUpdateMaxContentSize, 4096},
      {"playerId", 0, &TVXVideoConfiguration::videoPlayerID, 0},  // an identifier, not a limit
  };
  for (const Case& c : cases) {
    auto configuration = TVXVideoConfiguration::create(Value::dictionary({{c.key, c.given}}));
    EXPECT_EQ(((*configuration).*c.read)(), c.expected) << c.key << " = " << tvx::writeJSON(c.given).value_or("");
  }
  // "x" reads as 0, so it takes the same fallback as 0 and -40: 0.1 seconds. 250 is positive and
  // gives 0.25.
  for (Value check : {Value(0), Value(-40), Value("x"), Value(250)}) {
    auto configuration = TVXVideoConfiguration::create(Value::dictionary({{"precacheUpdateCheckMs", check}}));
    EXPECT_DOUBLE_EQ(configuration->precacheUpdateCheckIntervals(), check == Value(250) ? 0.25 : 0.1) << tvx::writeJSON(check).value_or("");
  }
}

TEST_F(TVXVideoConfigurationTest, UpdatesChangeOnlyTheDurationsTheyNameAndTheDictionaryRoundTrips) {
  auto c = TVXVideoConfiguration::create(Value::dictionary(
      {{"minBufferMs", 2000}, {"maxBufferMs", 30000}, {"bufferForPlaybackMs", 500}, {"playerId", 7},
       {"videoAssetLoaderMaxDownloadWaitTimeMs", 1234.5}}));
  // Each key meets a different rule: minBufferMs is replaced, playerId is ignored because it is
  // static, and maxBufferMs, being present, drops from 30 seconds to 0 instead of keeping its
  // value. bufferForPlaybackMs is absent and stays at 0.5 seconds.
  c->updateDynamicConfigurationWithDictionary(Value::dictionary({{"minBufferMs", 4000}, {"playerId", 9}, {"maxBufferMs", "x"}}));
  EXPECT_DOUBLE_EQ(c->minBufferTimeInterval(), 4.0);
  EXPECT_DOUBLE_EQ(c->maxBufferTimeInterval(), 0.0);  // "x" reads as the number 0
  EXPECT_DOUBLE_EQ(c->bufferForPlaybackTimeInterval(), 0.5);
  EXPECT_EQ(c->videoPlayerID(), 7);  // static

  // The copy is made after the update, so it must carry the changed durations as well as the
  // static values. Limits of -1 survive the trip because -1 is accepted as given, and 1234.5 shows
  // that fractions of a millisecond are not cut off.
  auto copy = TVXVideoConfiguration::create(Value(c->dictionary()));
  EXPECT_EQ(copy->dictionary(), c->dictionary());
  EXPECT_DOUBLE_EQ(copy->videoAssetLoaderMaxDownloadWaitTimeInterval(), 1.2345);

  // Updates from two threads at once, each naming its own duration: neither is lost.
  auto shared = TVXVideoConfiguration::create();
  // Each thread ends by writing 200, so both durations must finish at 0.2 seconds. If an update
  // copied all four durations and stored them back without holding the lock throughout, it could
  // put back an old value of the other thread's duration. The join comes before the reads, and
  // before the captured locals go away.
  std::thread other([&] {
    for (int i = 1; i <= 200; ++i) shared->updateDynamicConfigurationWithDictionary(Value::dictionary({{"minBufferMs", i}}));
  });
  for (int i = 1; i <= 200; ++i) shared->updateDynamicConfigurationWithDictionary(Value::dictionary({{"maxBufferMs", i}}));
  other.join();
  EXPECT_DOUBLE_EQ(shared->minBufferTimeInterval(), 0.2);
  EXPECT_DOUBLE_EQ(shared->maxBufferTimeInterval(), 0.2);
}

TEST_F(TVXVideoConfigurationTest, AnimationsYieldOneConfigurationPerVideoEntry) {
  // Two of the five entries qualify. The banner has the wrong type, the third entry's final box is
  // a number instead of a dictionary, and the fourth is a bare string; each is skipped without
  // stopping the rest.
  Value animations = *tvx::parseJSON(R"([
    {"type": "video", "initial_video_box": {"use_current_frame": false}, "final_video_box": {"x": 1, "y": "2", "w": 30.5}},
    {"type": "banner", "initial_video_box": {}, "final_video_box": {}},
    {"type": "video", "initial_video_box": {}, "final_video_box": 3},
    "video",
    {"type": "video", "initial_video_box": {"x": 4, "y": 5, "w": 6, "h": 7}, "final_video_box": {"use_current_frame": 1}}
  ])");
  auto configs = TVXVideoAnimationConfig::animationConfigsFromAnimations(animations);
  ASSERT_EQ(configs.size(), 2u);
  // A box that holds only use_current_frame gives the marker whether the value is false, as here,
  // or 1, as in the last entry.
  EXPECT_EQ(configs[0]->initialFrame(), TVXVideoAnimationConfig::currentFrameMarker());
  // The string "2" is read as a number, and the missing "h" becomes 0.
  EXPECT_EQ(configs[0]->finalFrame(), tvx::Rect(1, 2, 30.5, 0));
  EXPECT_EQ(configs[1]->initialFrame(), tvx::Rect(4, 5, 6, 7));
  EXPECT_EQ(configs[1]->finalFrame(), TVXVideoAnimationConfig::currentFrameMarker());

  // A list without videos and a value that is no list both give an empty result, while creating a
  // single configuration without a final box gives null.
  EXPECT_TRUE(TVXVideoAnimationConfig::animationConfigsFromAnimations(*tvx::parseJSON(R"([{"type": "web"}])")).empty());
  EXPECT_TRUE(TVXVideoAnimationConfig::animationConfigsFromAnimations(Value("video")).empty());
  EXPECT_EQ(TVXVideoAnimationConfig::createWithInitialFrameDictionary(Value::dictionary(), Value()), nullptr);
}

}  // namespace
