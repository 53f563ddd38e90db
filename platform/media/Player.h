// Player items and players. A player plays its current item on the platform clock (mock time
// in tests): time advances at the player's rate only while the item holds the bytes for the
// current time; otherwise the item stalls and reports buffering. Nothing is decoded or drawn.
// Main thread: the players and items change state there (their properties may be read from any
// thread). Observed keys are announced on the main thread: the item's "status", "duration",
// "loadedTimeRanges", "playbackLikelyToKeepUp", "playbackBufferEmpty", "playbackBufferFull",
// "tracks", "presentationSize"; the player's "rate", "status", "timeControlStatus",
// "currentItem", "volume", "muted". Item notifications go to the default centre with the item
// as object, on the main thread. Time observers run on the queue given (main when none).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaTime.h"

namespace tvx {

inline constexpr const char* kPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* kPlayerItemFailedToPlayToEndTimeNotification = "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* kPlayerItemFailedToPlayToEndTimeErrorKey = "AVPlayerItemFailedToPlayToEndTimeErrorKey";
inline constexpr const char* kPlayerItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";

inline constexpr const char* kPlayerWaitingToMinimizeStallsReason = "AVPlayerWaitingToMinimizeStallsReason";
inline constexpr const char* kPlayerWaitingWithNoItemToPlayReason = "AVPlayerWaitingWithNoItemToPlayReason";

class Player;

class PlayerItemTrack : public Object {
 public:
  const std::shared_ptr<AssetTrack>& assetTrack() const { return track_; }
  bool isEnabled() const { return true; }
  explicit PlayerItemTrack(std::shared_ptr<AssetTrack> track) : track_(std::move(track)) {}

 private:
  std::shared_ptr<AssetTrack> track_;
};

struct PlayerItemAccessLogEvent {
  std::string uri;
  int64_t numberOfBytesTransferred = 0;
  int64_t numberOfDroppedVideoFrames = 0;  // nothing is decoded: always 0
  int64_t numberOfStalls = 0;
  double indicatedBitrate = 0;  // bits per second of the tracks
};

class PlayerItem : public Object {
 public:
  enum class Status : long { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

  static std::shared_ptr<PlayerItem> createWithAsset(const std::shared_ptr<URLAsset>& asset);
  static std::shared_ptr<PlayerItem> createWithURL(const URL& url);
  ~PlayerItem() override;

  const std::shared_ptr<URLAsset>& asset() const { return asset_; }
  Status status() const;
  ErrorRef error() const;
  // Indefinite until the item is ready.
  MediaTime duration() const;
  MediaTime currentTime() const;
  // The range that holds the current time comes first, then the others by time.
  std::vector<MediaTimeRange> loadedTimeRanges() const;
  bool isPlaybackLikelyToKeepUp() const;
  bool isPlaybackBufferEmpty() const;
  bool isPlaybackBufferFull() const;
  std::vector<std::shared_ptr<PlayerItemTrack>> tracks() const;
  // The size the video shows at: the first video track's size turned by its transform
  // (absolute values); zero without video.
  Size presentationSize() const;
  // One event for the item's life so far.
  std::vector<PlayerItemAccessLogEvent> accessLog() const;

  // Seconds of data ahead of the current time that count as likely to keep up.
  static constexpr double kLikelyToKeepUpSeconds = 1.0;

 private:
  friend class Player;
  explicit PlayerItem(std::shared_ptr<URLAsset> asset);
  void setUp();
  // Main thread: reads the asset and announces what changed.
  void refresh();
  void scheduleRefresh();
  void attach(const std::shared_ptr<Player>& player);
  void detach(double atTime);
  double currentSeconds() const;
  void failPlayback(const ErrorRef& error);

  std::shared_ptr<URLAsset> asset_;
  uint64_t changeHandlerID_ = 0;
  std::atomic<bool> refreshPosted_{false};

  mutable std::mutex mutex_;
  std::weak_ptr<Player> player_;
  double storedTime_ = 0;
  Status status_ = Status::Unknown;
  ErrorRef error_;
  double duration_ = -1;  // < 0: not known
  std::vector<std::pair<double, double>> ranges_;
  bool keepUp_ = false, empty_ = true, full_ = false;
  std::vector<std::shared_ptr<PlayerItemTrack>> tracks_;
  Size presentationSize_;
  int64_t stalls_ = 0;
  double indicatedBitrate_ = 0;
  ErrorRef loadError_;
};

class Player : public Object {
 public:
  enum class Status : long { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
  enum class TimeControlStatus : long { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };

  static std::shared_ptr<Player> create();
  // The item becomes current at once on the main thread, else on the main queue.
  static std::shared_ptr<Player> createWithPlayerItem(const std::shared_ptr<PlayerItem>& item);
  ~Player() override;

  std::shared_ptr<PlayerItem> currentItem() const;
  // Main thread. The item keeps its time when it leaves; an item plays in one player at a time.
  void replaceCurrentItemWithPlayerItem(const std::shared_ptr<PlayerItem>& item);

  void play() { setRate(1.0f); }
  void pause() { setRate(0.0f); }
  float rate() const;
  // Main thread. Negative rates (reverse play) are not supported and are ignored.
  void setRate(float rate);
  float volume() const;
  void setVolume(float volume);  // clamped to 0...1; any thread, as is setMuted
  bool isMuted() const;
  void setMuted(bool muted);
  Status status() const { return Status::ReadyToPlay; }
  ErrorRef error() const { return nullptr; }
  TimeControlStatus timeControlStatus() const;
  std::optional<std::string> reasonForWaitingToPlay() const;
  // On (the default), a play waits until the item is likely to keep up and a stall keeps the
  // rate while it waits; off, play starts with any data and a stall sets the rate to 0.
  bool automaticallyWaitsToMinimizeStalling() const;
  void setAutomaticallyWaitsToMinimizeStalling(bool on);

  MediaTime currentTime() const;
  // Main thread. Exact seek (clamped to the item); `completion` runs on the main queue with
  // false when a later seek replaced this one.
  void seekToTime(const MediaTime& time, std::function<void(bool finished)> completion = nullptr);

  // Time observers. The periodic block runs every `interval` of item time while playing, and
  // when playback starts, stops or jumps; the boundary block when playback crosses one of the
  // times. `queue` empty: the main queue. Tokens end with removeTimeObserver or the player.
  ObjectRef addPeriodicTimeObserverForInterval(const MediaTime& interval, DispatchQueueRef queue,
                                               std::function<void(MediaTime)> block);
  ObjectRef addBoundaryTimeObserverForTimes(const std::vector<MediaTime>& times, DispatchQueueRef queue,
                                            std::function<void()> block);
  void removeTimeObserver(const ObjectRef& token);

 private:
  friend class PlayerItem;
  struct TimeObserver;
  Player();
  void setUp();
  // Main thread: moves the clock model to now and decides whether time runs.
  void update(bool jumped = false);
  double currentSeconds() const;
  double currentSecondsLocked() const;
  void reanchorLocked();
  void scheduleWakeUpLocked(double now);
  void fireObservers(double from, double to, bool jumped, bool startedOrStopped);

  mutable std::mutex mutex_;
  std::shared_ptr<PlayerItem> item_;
  float rate_ = 0;
  float volume_ = 1;
  bool muted_ = false;
  bool autoWait_ = true;
  bool running_ = false;  // time advances
  TimeControlStatus timeControl_ = TimeControlStatus::Paused;
  double anchorTime_ = 0;       // item seconds at anchorNanos_
  uint64_t anchorNanos_ = 0;
  double runEnd_ = 0;           // time stops here (end of the data or of the item)
  double lastObservedTime_ = 0;
  bool endReported_ = false;
  Clock::EntryId wakeUp_ = 0;
  uint64_t seekGeneration_ = 0;
  std::vector<std::shared_ptr<TimeObserver>> observers_;
  NotificationObserverTokenRef interruptionToken_;
};

}  // namespace tvx
