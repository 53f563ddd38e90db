// How one native video buffers and loads: the static values, fixed at creation from the
// setting "video_configuration" overlaid by the creative's per-video dictionary, and four buffer
// durations that the creative may change while the video plays. Any thread: the durations are
// read and changed under the configuration's lock (an update is applied at once); the static
// values are read freely.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// Parameter keys of the per-video dictionary (numbers, also accepted as strings).
inline constexpr char TVXVideoConfigurationParamBufferForPlaybackMs[] = "bufferForPlaybackMs";
inline constexpr char TVXVideoConfigurationParamBufferForPlaybackAfterRebufferMs[] = "bufferForPlaybackAfterRebufferMs";
inline constexpr char TVXVideoConfigurationParamEnableAVPlayerPlaybackBuffering[] = "enableAVPlayerPlaybackBuffering";
inline constexpr char TVXVideoConfigurationParamVideoBufferShouldIgnoreCanPlayThrough[] = "videoBufferShouldIgnoreCanPlayThrough";
inline constexpr char TVXVideoConfigurationParamMinBufferMs[] = "minBufferMs";
inline constexpr char TVXVideoConfigurationParamMaxBufferMs[] = "maxBufferMs";
inline constexpr char TVXVideoConfigurationParamEnableAdvanceBufferingControl[] = "enableAdvanceBufferingControl";
inline constexpr char TVXVideoConfigurationParamEnableInMemoryVideoBuffer[] = "enableInMemoryVideoBuffer";
inline constexpr char TVXVideoConfigurationParamMaxBufferBytes[] = "maxBufferBytes";
inline constexpr char TVXVideoConfigurationParamVideoAssetLoaderMaxDownloadWaitTimeMs[] = "videoAssetLoaderMaxDownloadWaitTimeMs";
inline constexpr char TVXVideoConfigurationParamVideoAssetLoaderMaxContentSizeInBytes[] = "videoAssetLoaderMaxContentSizeInBytes";
inline constexpr char TVXVideoConfigurationParamVideoAssetMaxLoadableChunkSizeInBytes[] = "videoAssetMaxLoadableChunkSizeInBytes";
inline constexpr char TVXVideoConfigurationParamAssetLoadingPlayerItemMaxContentLoadingFailedAttempts[] =
    "assetLoadingPlayerItemMaxContentLoadingFailedAttempts";
inline constexpr char TVXVideoConfigurationParamAssetLoadingPlayerItemMaxDataLoadingFailedAttempts[] =
    "assetLoadingPlayerItemMaxDataLoadingFailedAttempts";
inline constexpr char TVXVideoConfigurationParamAssetLoadingPlayerItemRefreshTimeMs[] = "assetLoadingPlayerItemRefreshTimeMs";
inline constexpr char TVXVideoConfigurationParamAssetLoadingPlayerItemNoBufferUpdateMaxContentSize[] =
    "assetLoadingPlayerItemNoBufferUpdateMaxContentSize";
inline constexpr char TVXVideoConfigurationParamPrecacheUpdateCheckMs[] = "precacheUpdateCheckMs";
inline constexpr char TVXVideoConfigurationParamPlayerID[] = "playerId";

class TVXVideoConfiguration : public tvx::Object {
 public:
  // `dictionary` is the per-video dictionary; anything but a dictionary counts as empty.
  static std::shared_ptr<TVXVideoConfiguration> create(const tvx::Value& dictionary = tvx::Value());
  explicit TVXVideoConfiguration(const tvx::Value& dictionary);

  // Sets the durations whose keys the dictionary holds (as numbers of milliseconds); the others
  // keep their values.
  void updateDynamicConfigurationWithDictionary(const tvx::Value& dictionary);

  // Seconds; 0 until set.
  double minBufferTimeInterval() const;
  double maxBufferTimeInterval() const;
  double bufferForPlaybackTimeInterval() const;
  double bufferForPlaybackAfterRebufferTimeInterval() const;

  bool enableAVPlayerPlaybackBuffering() const { return enableAVPlayerPlaybackBuffering_; }
  bool enableAdvanceBufferingControl() const { return enableAdvanceBufferingControl_; }
  bool enableInMemoryVideoBuffer() const { return enableInMemoryVideoBuffer_; }
  bool videoBufferShouldIgnoreCanPlayThrough() const { return videoBufferShouldIgnoreCanPlayThrough_; }
  // Byte and count limits: -1 means no limit. A limit given as 0 or below (other than -1) is
  // replaced by the built-in default of "video_configuration" (-1 where that has none; 1 for the
  // content-loading attempts).
  int64_t precacheMaxBufferBytes() const { return precacheMaxBufferBytes_; }
  int64_t videoAssetLoaderMaxContentSizeInBytes() const { return videoAssetLoaderMaxContentSizeInBytes_; }
  int64_t videoAssetMaxLoadableChunkSizeInBytes() const { return videoAssetMaxLoadableChunkSizeInBytes_; }
  int64_t assetLoadingPlayerItemMaxContentLoadingFailedAttempts() const { return maxContentLoadingFailedAttempts_; }
  int64_t assetLoadingPlayerItemMaxDataLoadingFailedAttempts() const { return maxDataLoadingFailedAttempts_; }
  int64_t assetLoadingPlayerItemNoBufferUpdateMaxContentSize() const { return noBufferUpdateMaxContentSize_; }
  // Seconds; 0 when not given.
  double videoAssetLoaderMaxDownloadWaitTimeInterval() const { return videoAssetLoaderMaxDownloadWaitTimeInterval_; }
  double assetLoadingPlayerItemRefreshInterval() const { return assetLoadingPlayerItemRefreshInterval_; }
  // Seconds; always above 0 (0.1 when not given as a positive number).
  double precacheUpdateCheckIntervals() const { return precacheUpdateCheckIntervals_; }
  // -1 when not given.
  int64_t videoPlayerID() const { return videoPlayerID_; }

  // All 18 parameters under their keys: durations in milliseconds (doubles), booleans, integers.
  // A configuration made from it has the same values.
  tvx::Dictionary dictionary() const;

  std::string description() const override { return "<TVXVideoConfiguration>"; }

 private:
  struct Durations {
    double minBuffer = 0, maxBuffer = 0, bufferForPlayback = 0, bufferForPlaybackAfterRebuffer = 0;
  };
  void loadStaticSettingsWithDictionary(const tvx::Dictionary& merged);
  static void loadDynamicSettingsWithDictionary(const tvx::Value& dictionary, Durations& durations);
  Durations durations() const;

  mutable std::mutex mutex_;
  Durations durations_;  // mutex_
  bool enableAVPlayerPlaybackBuffering_ = false;
  bool enableAdvanceBufferingControl_ = false;
  bool enableInMemoryVideoBuffer_ = false;
  bool videoBufferShouldIgnoreCanPlayThrough_ = false;
  int64_t precacheMaxBufferBytes_ = -1;
  double videoAssetLoaderMaxDownloadWaitTimeInterval_ = 0;
  int64_t videoAssetLoaderMaxContentSizeInBytes_ = -1;
  int64_t videoAssetMaxLoadableChunkSizeInBytes_ = -1;
  int64_t maxContentLoadingFailedAttempts_ = 1;
  int64_t maxDataLoadingFailedAttempts_ = -1;
  double assetLoadingPlayerItemRefreshInterval_ = 0;
  int64_t noBufferUpdateMaxContentSize_ = -1;
  double precacheUpdateCheckIntervals_ = 0.1;
  int64_t videoPlayerID_ = -1;
};

using TVXVideoConfigurationRef = std::shared_ptr<TVXVideoConfiguration>;
