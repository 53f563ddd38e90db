// The app-wide arbiter of ad audio: the application volume and mute state that ads follow,
// which ad players play video, sound and sound the user asked for, the app's delegate that hears
// when the first video and sound start and the last stop, and the audio session category the
// players need (through TVXAudioSession), unless the app manages the session itself.
// One per process, made by the SDK's public entry object; creation may happen on any thread.
// Volume and mute may be set and read on any thread (reads see every set made before them on
// the same thread); a change is announced once, from a global queue, with
// "com.tavrix.application.volume-changed.did". Players report from any thread; the sets, the
// map and the delegate calls live on the main thread; completions run on the queue given.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "foundation/TVXApplicationAudioNotifications.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"

class TVXAudioVideoManager;

// The app's delegate. Every method is optional: the manager calls only those for which
// respondsToSelector answers true, with their selectors ("audioVideoManagerWillPlayVideo:",
// "audioVideoManagerWillPlayAudio:", "audioVideoManagerDidStopPlayingAudio:",
// "audioVideoManagerDidPauseAllVideo:"). Main thread.
class TVX_EXPORT TVXAudioVideoManagerDelegate {
 public:
  virtual ~TVXAudioVideoManagerDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual void audioVideoManagerWillPlayVideo(const std::shared_ptr<TVXAudioVideoManager>& /*manager*/) {}
  virtual void audioVideoManagerWillPlayAudio(const std::shared_ptr<TVXAudioVideoManager>& /*manager*/) {}
  virtual void audioVideoManagerDidStopPlayingAudio(const std::shared_ptr<TVXAudioVideoManager>& /*manager*/) {}
  virtual void audioVideoManagerDidPauseAllVideo(const std::shared_ptr<TVXAudioVideoManager>& /*manager*/) {}
};

// What the manager needs of an ad's video player. Main thread.
class TVX_EXPORT TVXAudioVideoManagedPlayer {
 public:
  virtual ~TVXAudioVideoManagedPlayer() = default;
  // The player's UUID string.
  virtual std::string playerID() const = 0;
  // Pauses without changing what the player wants, runs `block`, and plays on once the block
  // calls the resume block it was given.
  virtual void momentarilyPauseAndExecuteBlock(std::function<void(std::function<void()> resume)> block) = 0;
};

class TVX_EXPORT TVXAudioVideoManager : public tvx::Object {
 public:
  // `notificationSender` is the object the volume notifications carry (the SDK's application
  // object); without one the manager itself. Marks the audio session as not app-managed through
  // the public setter, on the main queue (at once when called there).
  static std::shared_ptr<TVXAudioVideoManager> create(const tvx::ObjectRef& notificationSender = nullptr);

  // Any float is kept (no range check). Setting the value already held posts nothing.
  void setApplicationVolume(float volume);
  float applicationVolume() const;
  void setApplicationMuted(bool muted);
  bool applicationMuted() const;

  // Public; the setter logs its use and enables (not managed) or disables (managed) the SDK's
  // hold on the audio session. Any thread.
  void setAudioSessionIsApplicationManaged(bool managed);
  bool audioSessionIsApplicationManaged() const;

  // Public; held weakly. Any thread.
  void setDelegate(const std::shared_ptr<TVXAudioVideoManagerDelegate>& delegate);
  std::shared_ptr<TVXAudioVideoManagerDelegate> delegate() const;

  // Before a player applies a play, pause, mute or volume change (`muted` also for volume 0).
  // `completion` carries the change out; it runs exactly once, on `queue` (the main queue when
  // null), after the session is ready. Any thread.
  void playerWillChangeStateToPlaying(const std::shared_ptr<TVXAudioVideoManagedPlayer>& player, bool playing, bool muted,
                                      bool userInitiated, tvx::DispatchQueueRef queue, tvx::Block completion);
  // After the player applied the change. Any thread.
  void playerDidChangeStateToPlaying(const std::shared_ptr<TVXAudioVideoManagedPlayer>& player, bool playing, bool muted,
                                     bool userInitiated);
  // A player that ends without reporting that it stopped counts as stopping silently. Any thread.
  void playerWillDealloc(const std::string& playerID);
  // The same steps by identifier. Any thread.
  void playerWithIDWillChangeStateToPlaying(const std::string& playerID, bool playing, bool muted, bool userInitiated,
                                            tvx::DispatchQueueRef queue, tvx::Block completion);
  void playerWithIDDidChangeStateToPlaying(const std::string& playerID, bool playing, bool muted, bool userInitiated);

  // The identifiers in each set (tests). Main thread.
  const std::set<std::string>& playerIDsPlayingVideo() const { return playerIDsPlayingVideo_; }
  const std::set<std::string>& playerIDsPlayingSound() const { return playerIDsPlayingSound_; }
  const std::set<std::string>& playerIDsPlayingUserInitiatedSound() const { return playerIDsPlayingUserInitiatedSound_; }

  explicit TVXAudioVideoManager(const tvx::ObjectRef& notificationSender);

 private:
  void postVolumeChange();
  // Main thread.
  void recordPlayer(const std::shared_ptr<TVXAudioVideoManagedPlayer>& player);
  void willChangeStep(const std::string& playerID, bool playing, bool muted, bool userInitiated,
                      const tvx::DispatchQueueRef& queue, const tvx::Block& completion);
  void didChangeStep(const std::string& playerID, bool playing, bool muted, bool userInitiated);
  void updateAudioSessionAfterSoundStopped();
  // Calls the delegate method when the delegate answers it, after logging its use.
  void tellDelegate(const char* selector, void (TVXAudioVideoManagerDelegate::*method)(const std::shared_ptr<TVXAudioVideoManager>&));

  tvx::DispatchQueueRef lockQueue_;
  std::weak_ptr<tvx::Object> notificationSender_;
  bool hasNotificationSender_;
  // On lockQueue_.
  float applicationVolume_ = 1.0f;
  bool applicationMuted_ = false;
  std::atomic<bool> audioSessionIsApplicationManaged_{false};
  // Main thread.
  std::set<std::string> playerIDsPlayingVideo_;
  std::set<std::string> playerIDsPlayingSound_;
  std::set<std::string> playerIDsPlayingUserInitiatedSound_;
  std::map<std::string, std::weak_ptr<TVXAudioVideoManagedPlayer>> playerIDsToPlayer_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<TVXAudioVideoManagerDelegate> delegate_;
};
