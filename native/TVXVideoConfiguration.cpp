/*
 * Turns the video settings, overlaid with a caller's dictionary, into typed limits, flags and
 * times. Flags, limits and most times are worked out once in the constructor. The four buffer
 * durations can be updated later, so they sit behind a mutex and are read as one copy. Times
 * arrive in milliseconds and are kept in seconds; dictionary() turns them back.
 */
#include "native/TVXVideoConfiguration.h"

#include <cmath>

#include "foundation/TVXCollections.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXSettingsSeam.h"
#include "settings/TVXSettingsDefaults.h"

namespace {

// The built-in "video_configuration", read once: the fallbacks of limits that make no sense.
const tvx::Dictionary& builtInVideoConfiguration() {
  // Built on first use and then kept; a missing or unparsable default gives an empty dictionary,
  // so callers end up with their own fallback.
  static const tvx::Dictionary dictionary = [] {
    tvx::Dictionary defaults = TVXSettingsDefaults();
    auto it = defaults.find(TVXSettingsKeyVideoConfiguration);
    if (it == defaults.end()) return tvx::Dictionary();
    auto parsed = tvx::parseJSON(it->second.stringValue());
    return parsed ? parsed->dictionaryValue() : tvx::Dictionary();
  }();
  return dictionary;
}

const tvx::Value* entry(const tvx::Dictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : &it->second;
}

// nullopt stands for both a missing entry and one that is no boolean, so the caller's derived
// default applies to either.
std::optional<bool> boolFor(const tvx::Dictionary& dictionary, std::string_view key) {
  const tvx::Value* value = entry(dictionary, key);
  return value ? tvx::boolFromValue(*value) : std::nullopt;
}

int64_t integerFor(const tvx::Dictionary& dictionary, std::string_view key, int64_t fallback) {
  const tvx::Value* value = entry(dictionary, key);
  auto number = value ? tvx::integerFromValue(*value) : std::nullopt;
  return number ? *number : fallback;
}

// A byte or count limit: -1 (none) or a positive number; anything else is the built-in value.
int64_t limitFor(const tvx::Dictionary& dictionary, std::string_view key, int64_t fallback) {
  // With a fallback of -1, a configured 0 or -5 is refused and the built-in value is looked up. If
  // that is 5000 it is used; if it is missing or also 0, the result is -1. A missing entry yields
  // the fallback at once, without a look at the built-in value.
  int64_t value = integerFor(dictionary, key, fallback);
  if (value == -1 || value > 0) return value;
  int64_t builtIn = integerFor(builtInVideoConfiguration(), key, fallback);
  return builtIn == -1 || builtIn > 0 ? builtIn : fallback;
}

// A missing or unreadable entry gives 0 seconds; 250 gives 0.25.
double secondsFor(const tvx::Dictionary& dictionary, std::string_view key) {
  const tvx::Value* value = entry(dictionary, key);
  auto milliseconds = value ? tvx::doubleFromValue(*value) : std::nullopt;
  return milliseconds ? *milliseconds / 1000.0 : 0.0;
}

}  // namespace

std::shared_ptr<TVXVideoConfiguration> TVXVideoConfiguration::create(const tvx::Value& dictionary) {
  return std::make_shared<TVXVideoConfiguration>(dictionary);
}

TVXVideoConfiguration::TVXVideoConfiguration(const tvx::Value& dictionary) {
  tvx::Dictionary merged = tvx::setting(tvx::settings::VideoConfiguration);
  // The caller's entries replace settings of the same key; settings it does not name stay.
  for (const auto& [key, value] : dictionary.dictionaryValue()) merged.insert_or_assign(key, value);
  loadStaticSettingsWithDictionary(merged);
  // Reads the caller's dictionary and not the merged one, so durations come from what this caller
  // passed.
  loadDynamicSettingsWithDictionary(dictionary, durations_);
}

void TVXVideoConfiguration::loadStaticSettingsWithDictionary(const tvx::Dictionary& merged) {
  // Tests presence alone: an entry whose value cannot be read still counts and steers the defaults
  // below.
  auto has = [&](std::string_view key) { return entry(merged, key) != nullptr; };
  // An explicit flag wins. Without one, the player's own buffering is on unless a
  // buffer-for-playback time is given.
  enableAVPlayerPlaybackBuffering_ = boolFor(merged, TVXVideoConfigurationParamEnableAVPlayerPlaybackBuffering)
                                         .value_or(!has(TVXVideoConfigurationParamBufferForPlaybackMs));
  // Falls back on the flag set just above, so the order of these two matters. With just a maximum
  // buffer time given, player buffering, this flag and advance buffering control all come out
  // true.
  videoBufferShouldIgnoreCanPlayThrough_ =
      boolFor(merged, TVXVideoConfigurationParamVideoBufferShouldIgnoreCanPlayThrough)
          .value_or(enableAVPlayerPlaybackBuffering_ || has(TVXVideoConfigurationParamMaxBufferMs));
  enableAdvanceBufferingControl_ =
      boolFor(merged, TVXVideoConfigurationParamEnableAdvanceBufferingControl)
          .value_or(has(TVXVideoConfigurationParamMinBufferMs) || has(TVXVideoConfigurationParamMaxBufferMs));
  enableInMemoryVideoBuffer_ = boolFor(merged, TVXVideoConfigurationParamEnableInMemoryVideoBuffer).value_or(false);

  precacheMaxBufferBytes_ = limitFor(merged, TVXVideoConfigurationParamMaxBufferBytes, -1);
  videoAssetLoaderMaxContentSizeInBytes_ = limitFor(merged, TVXVideoConfigurationParamVideoAssetLoaderMaxContentSizeInBytes, -1);
  videoAssetMaxLoadableChunkSizeInBytes_ = limitFor(merged, TVXVideoConfigurationParamVideoAssetMaxLoadableChunkSizeInBytes, -1);
  noBufferUpdateMaxContentSize_ = limitFor(merged, TVXVideoConfigurationParamAssetLoadingPlayerItemNoBufferUpdateMaxContentSize, -1);
  maxDataLoadingFailedAttempts_ = limitFor(merged, TVXVideoConfigurationParamAssetLoadingPlayerItemMaxDataLoadingFailedAttempts, -1);
  // Falls back to one attempt, where the limits above fall back to -1, no limit.
  maxContentLoadingFailedAttempts_ = limitFor(merged, TVXVideoConfigurationParamAssetLoadingPlayerItemMaxContentLoadingFailedAttempts, 1);
  videoPlayerID_ = integerFor(merged, TVXVideoConfigurationParamPlayerID, -1);

  videoAssetLoaderMaxDownloadWaitTimeInterval_ = secondsFor(merged, TVXVideoConfigurationParamVideoAssetLoaderMaxDownloadWaitTimeMs);
  assetLoadingPlayerItemRefreshInterval_ = secondsFor(merged, TVXVideoConfigurationParamAssetLoadingPlayerItemRefreshTimeMs);
  double check = secondsFor(merged, TVXVideoConfigurationParamPrecacheUpdateCheckMs);
  // The interval has to be positive and finite: a missing entry arrives here as 0 and becomes 0.1
  // s, while 250 ms gives 0.25 s.
  precacheUpdateCheckIntervals_ = std::isfinite(check) && check > 0 ? check : 0.1;
}

// Writes only the durations whose entries are present and numeric, so an update naming one of them
// leaves the other three as they were. It takes no lock itself; the update method holds the mutex
// around it, and the constructor needs none.
void TVXVideoConfiguration::loadDynamicSettingsWithDictionary(const tvx::Value& dictionary, Durations& durations) {
  const tvx::Dictionary& d = dictionary.dictionaryValue();
  auto load = [&](std::string_view key, double& field) {
    const tvx::Value* value = entry(d, key);
    if (auto milliseconds = value ? tvx::doubleFromValue(*value) : std::nullopt) field = *milliseconds / 1000.0;
  };
  load(TVXVideoConfigurationParamMinBufferMs, durations.minBuffer);
  load(TVXVideoConfigurationParamMaxBufferMs, durations.maxBuffer);
  load(TVXVideoConfigurationParamBufferForPlaybackMs, durations.bufferForPlayback);
  load(TVXVideoConfigurationParamBufferForPlaybackAfterRebufferMs, durations.bufferForPlaybackAfterRebuffer);
}

void TVXVideoConfiguration::updateDynamicConfigurationWithDictionary(const tvx::Value& dictionary) {
  std::lock_guard lock(mutex_);
  loadDynamicSettingsWithDictionary(dictionary, durations_);
}

// Returns a copy made under the lock, so the four values come from the same update.
TVXVideoConfiguration::Durations TVXVideoConfiguration::durations() const {
  std::lock_guard lock(mutex_);
  return durations_;
}

// Each of these getters takes its own copy, so two calls in a row may see different updates.
double TVXVideoConfiguration::minBufferTimeInterval() const { return durations().minBuffer; }
double TVXVideoConfiguration::maxBufferTimeInterval() const { return durations().maxBuffer; }
double TVXVideoConfiguration::bufferForPlaybackTimeInterval() const { return durations().bufferForPlayback; }
double TVXVideoConfiguration::bufferForPlaybackAfterRebufferTimeInterval() const {
  return durations().bufferForPlaybackAfterRebuffer;
}

// One copy of the durations serves the whole result, so its four times agree. The flags are
// written out as decided, because the buffer times are now present as entries and would change the
// derived defaults if a new configuration were made from this dictionary without them.
tvx::Dictionary TVXVideoConfiguration::dictionary() const {
  Durations d = durations();
  return {
      {TVXVideoConfigurationParamBufferForPlaybackMs, d.bufferForPlayback * 1000.0},
      {TVXVideoConfigurationParamBufferForPlaybackAfterRebufferMs, d.bufferForPlaybackAfterRebuffer * 1000.0},
      {TVXVideoConfigurationParamEnableAVPlayerPlaybackBuffering, enableAVPlayerPlaybackBuffering_},
      {TVXVideoConfigurationParamVideoBufferShouldIgnoreCanPlayThrough, videoBufferShouldIgnoreCanPlayThrough_},
      {TVXVideoConfigurationParamMinBufferMs, d.minBuffer * 1000.0},
      {TVXVideoConfigurationParamMaxBufferMs, d.maxBuffer * 1000.0},
      {TVXVideoConfigurationParamEnableAdvanceBufferingControl, enableAdvanceBufferingControl_},
      {TVXVideoConfigurationParamEnableInMemoryVideoBuffer, enableInMemoryVideoBuffer_},
      {TVXVideoConfigurationParamMaxBufferBytes, precacheMaxBufferBytes_},
      {TVXVideoConfigurationParamVideoAssetLoaderMaxDownloadWaitTimeMs, videoAssetLoaderMaxDownloadWaitTimeInterval_ * 1000.0},
      {TVXVideoConfigurationParamVideoAssetLoaderMaxContentSizeInBytes, videoAssetLoaderMaxContentSizeInBytes_},
      {TVXVideoConfigurationParamVideoAssetMaxLoadableChunkSizeInBytes, videoAssetMaxLoadableChunkSizeInBytes_},
      {TVXVideoConfigurationParamAssetLoadingPlayerItemMaxContentLoadingFailedAttempts, maxContentLoadingFailedAttempts_},
      {TVXVideoConfigurationParamAssetLoadingPlayerItemMaxDataLoadingFailedAttempts, maxDataLoadingFailedAttempts_},
      {TVXVideoConfigurationParamAssetLoadingPlayerItemRefreshTimeMs, assetLoadingPlayerItemRefreshInterval_ * 1000.0},
      {TVXVideoConfigurationParamAssetLoadingPlayerItemNoBufferUpdateMaxContentSize, noBufferUpdateMaxContentSize_},
      {TVXVideoConfigurationParamPrecacheUpdateCheckMs, precacheUpdateCheckIntervals_ * 1000.0},
      {TVXVideoConfigurationParamPlayerID, videoPlayerID_},
  };
}
