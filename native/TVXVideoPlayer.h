// The native player of one ad video of a web creative: one platform player and the item of its
// provider. Play, pause, mute and volume requests from any thread are coalesced on the action
// lock queue and applied by one numbered flush at a time, each first announced to the
// audio/video manager; hidden, paused players that can play through give their item back when
// more than "video_max_loaded_player" players hold one. The player reports to the creative
// ("onVideoEvent", "onMetadataEvent", "onVxcacheInfoEvent") and to the SDK bus, and runs its own
// buffering when the platform's automatic stall handling is off.
// Requests (play, pause, mute, volume) and the facts (hasPostedCanPlayThrough,
// hasPlaybackEnded, playerID, context) from any thread; everything else on the main thread.
// Events reach the web ad view from the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAudioVideoManager.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXKeyValueObserver.h"
#include "foundation/TVXObserverCollection.h"
#include "native/TVXAVPlayerItemProvider.h"
#include "native/TVXVideoConfiguration.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/uikit/Geometry.h"

class TVXWebAdViewInterface;
class TVXAVPlayerItemLogger;

// Posted on the SDK bus with the web ad view as object.
inline constexpr char TVXNotificationVideoPlayerDidPostCanPlayThrough[] = "com.tavrix.video-player.can-play-through.did";
inline constexpr char TVXNotificationVideoPlayerMetadataAvailable[] = "com.tavrix.video-player.metadata.available";
inline constexpr char TVXVideoPlayerMetadataKeyVideoSize[] = "videoSize";

class TVXVideoPlayer : public tvx::Object,
                       public TVXEventContextSource,
                       public TVXVideoPlayerInterface,
                       public TVXAudioVideoManagedPlayer {
 public:
  // Null (after an error event) when the provider has no player item. `audioVideoManager` hears
  // every change before and after it is applied; without one changes apply at once. Starts
  // loading the item's keys on the main queue.
  static std::shared_ptr<TVXVideoPlayer> create(const std::shared_ptr<TVXWebAdViewInterface>& adView,
                                                std::shared_ptr<TVXAVPlayerItemProvider> provider,
                                                const tvx::ObjectRef& visibilityMessageSource,
                                                TVXVideoConfigurationRef videoConfiguration, TVXEventContextRef parentContext,
                                                std::shared_ptr<TVXAudioVideoManager> audioVideoManager);
  ~TVXVideoPlayer() override;

  // Any thread. The latest value of each kind wins until a flush takes it.
  void playUserInitiated(bool userInitiated);
  void pauseUserInitiated(bool userInitiated);
  void setMutedUserInitiated(bool muted, bool userInitiated);
  // 0...1; a negative or non-finite volume posts an error event and is dropped.
  void setVolumeUserInitiated(float volume, bool userInitiated);

  // Main thread. A non-finite time posts an error event and does nothing.
  void seekToTime(double seconds);
  // Points; the absolute size of the last video track with a size, (-1, -1) without one.
  tvx::Size videoSize() const;
  // Main thread. Pauses without changing the wanted state and runs the block; its resume block
  // (main thread, effective once) plays again when no other pause is open and play is wanted.
  void momentarilyPauseAndExecuteBlock(std::function<void(std::function<void()> resume)> block) override;
  std::shared_ptr<tvx::PlayerLayer> createPlayerLayer() const;

  // TVXVideoPlayerInterface (main thread for the observers).
  bool hasPostedCanPlayThrough() const override { return canPlayThroughPosted_.load(); }
  void addPeriodicTimeObserverForInterval(const tvx::MediaTime& interval, tvx::DispatchQueueRef queue,
                                          std::function<void(tvx::MediaTime)> block,
                                          std::function<void(const tvx::ObjectRef& token)> completion) override;
  void removeTimeObserver(const tvx::ObjectRef& token) override;
  bool hasPlaybackEnded() const { return hasPlaybackEnded_.load(); }

  std::string playerID() const override { return playerID_; }
  TVXEventContextRef context() const override { return context_; }
  const std::shared_ptr<tvx::Player>& player() const { return player_; }
  const std::shared_ptr<tvx::PlayerItem>& playerItem() const { return playerItem_; }
  const std::shared_ptr<TVXAVPlayerItemProvider>& playerItemProvider() const { return playerItemProvider_; }

  // Main thread: the wanted playing state, and whether the item's keys were loaded.
  bool playing() const { return playing_; }
  bool loaded() const { return loaded_; }
  bool isWaitingForBuffer() const { return isObservingPlayerItemLoadedTimeRanges_; }
  // Main thread: players whose platform player holds their item.
  static int64_t attachedPlayerCount();

  std::string description() const override { return "<TVXVideoPlayer>"; }

  TVXVideoPlayer(const std::shared_ptr<TVXWebAdViewInterface>& adView, std::shared_ptr<TVXAVPlayerItemProvider> provider,
                 TVXVideoConfigurationRef videoConfiguration, TVXEventContextRef parentContext,
                 std::shared_ptr<TVXAudioVideoManager> audioVideoManager);

 private:
  struct Scheduled {
    std::optional<bool> play, muted;
    std::optional<float> volume;
    bool userInitiated = false;
    uint64_t number = 0;
  };

  void setUp(const tvx::ObjectRef& visibilityMessageSource);
  void asyncLoadPlayer();
  void finishLoading(const std::shared_ptr<tvx::Player>& player, const std::shared_ptr<tvx::PlayerItem>& item);
  void schedule(std::function<void(Scheduled&)> change, bool userInitiated);
  void flushPlayerAction();
  void flushPlayerActionPlaying(std::optional<bool> play, float volume, bool muted, bool userInitiated, uint64_t number,
                                bool currentlyPlaying, std::shared_ptr<tvx::DispatchSemaphore> semaphore);
  void playerVisibilityDidChange(bool visible);
  void optimizePlayerResources();
  void reattachPlayersCurrentItem();
  void attachItem();
  void detachItem();

  // Observation and events (main thread unless said).
  void observePlayer();
  void observePlayerItem();
  void observePlayerItemLoadedTimeRanges();
  void observe(const tvx::ObjectRef& object, const std::string& key, std::function<void()> handler);
  void handlePlayerRateChange();
  void handlePlayerItemDurationLoadUpdate();
  void itemDidPlayToEnd();  // any thread
  void notifyPlayerMetadata();
  void notifyVideoPlayerWithTime(const tvx::MediaTime& time);  // any thread
  void notifyMetadata();
  void notifyVideoReadyToPlay();
  void notifyVideoPlayerWithNewStatus(long status, const tvx::ErrorRef& error, const char* name);
  void notifyVxcacheInfo();
  void notifyVxcacheWrite(const tvx::Notification& notification);
  void evaluate(const char* function, tvx::Dictionary parameters, bool withPlayerID) const;

  std::weak_ptr<TVXWebAdViewInterface> adView_;
  const std::shared_ptr<TVXAVPlayerItemProvider> playerItemProvider_;
  const TVXVideoConfigurationRef videoConfiguration_;
  const std::shared_ptr<TVXAudioVideoManager> audioVideoManager_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<TVXObserverCollection> didActivateObservers_, willDeactivateObservers_;
  double playerActionTimeoutInterval_ = 0.1;
  TVXEventContextRef context_;
  const bool vxcacheHit_;
  const std::shared_ptr<tvx::Player> player_;
  std::shared_ptr<tvx::PlayerItem> playerItem_;
  const std::string playerID_;

  // Main thread.
  bool appActive_ = true;
  bool playing_ = false;
  bool isVisible_ = false;
  bool loaded_ = false;
  bool attached_ = false;  // counted in the attached-player count
  bool hasPlaybackStalledAtLeastOnce_ = false;
  bool itemFailureReported_ = false;
  bool isObservingPlayer_ = false, isObservingPlayerRate_ = false, isObservingPlayerItem_ = false;
  bool isObservingPlayerItemLoadedTimeRanges_ = false, isObservingLoadedTimeRangesKey_ = false;
  int64_t numberOfBlocksMomentarilyPausedPlayer_ = 0;
  uint64_t lastAppliedFlush_ = 0;
  std::vector<tvx::ObjectRef> periodicTimeObservers_;
  std::vector<std::shared_ptr<TVXKeyValueObserverController>> keyValueObserverControllers_;
  tvx::NotificationObserverTokenRef endObserver_;
  std::shared_ptr<TVXAVPlayerItemLogger> playerItemLogger_;

  // Action lock queue.
  tvx::DispatchQueueRef actionLockQueue_;
  tvx::OperationQueueRef actionOperationQueue_;
  Scheduled scheduled_;
  uint64_t flushCounter_ = 0;
  std::shared_ptr<tvx::DispatchSemaphore> actionSemaphore_;  // read and replaced by flushes, one at a time

  std::atomic<bool> canPlayThroughPosted_{false};
  std::atomic<bool> hasPlaybackEnded_{false};
};

using TVXVideoPlayerRef = std::shared_ptr<TVXVideoPlayer>;
