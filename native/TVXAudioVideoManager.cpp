/*
 * Keeps the ad volume and mute state and decides when ad players take or give back the audio
 * session. Volume and mute live on a serial queue, which also decides whether a change is
 * announced. Player reports are handled on the main thread, where three sets of IDs hold who plays
 * video, sound and sound started by the user. A will-change report can take the session before
 * playback and then runs its completion; the did-change report brings the sets up to date and
 * gives the session back when sound or video ends. The delegate hears of the first start and the
 * last stop of each kind.
 */
#include "TavrixMobileAds/TVXAudioVideoManager.h"

#include <cmath>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "native/TVXAudioSession.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// NaN is kept like any float; a second NaN is no change.
bool sameVolume(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// The sender is held weakly. The extra flag tells a sender that has gone from one that was not
// given, since the weak pointer is empty in both cases.
TVXAudioVideoManager::TVXAudioVideoManager(const tvx::ObjectRef& notificationSender)
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.audio-video-manager", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::UserInitiated)),
      notificationSender_(notificationSender),
      hasNotificationSender_(notificationSender != nullptr) {}

std::shared_ptr<TVXAudioVideoManager> TVXAudioVideoManager::create(const tvx::ObjectRef& notificationSender) {
  auto manager = std::make_shared<TVXAudioVideoManager>(notificationSender);
  // A weak pointer, so the queued block does not keep a dropped manager alive.
  std::weak_ptr<TVXAudioVideoManager> weak = manager;
  auto markNotManaged = [weak] {
    if (auto self = weak.lock()) self->setAudioSessionIsApplicationManaged(false);
  };
  if (tvx::isMainThread()) {
    markNotManaged();
  } else {
    // Off the main thread, create can return before the setter has run.
    tvx::DispatchQueue::main()->async(markNotManaged);
  }
  return manager;
}

void TVXAudioVideoManager::setApplicationVolume(float volume) {
  std::weak_ptr<TVXAudioVideoManager> weak = tvx::sharedFrom(this);
  lockQueue_->async([weak, volume] {
    auto self = weak.lock();
    if (!self || sameVolume(self->applicationVolume_, volume)) return;
    self->applicationVolume_ = volume;
    self->postVolumeChange();
  });
}

float TVXAudioVideoManager::applicationVolume() const {
  // The serial queue runs this read after the sets queued before it, so a caller sees its own last
  // set.
  return lockQueue_->sync([this] { return applicationVolume_; });
}

void TVXAudioVideoManager::setApplicationMuted(bool muted) {
  std::weak_ptr<TVXAudioVideoManager> weak = tvx::sharedFrom(this);
  lockQueue_->async([weak, muted] {
    auto self = weak.lock();
    if (!self || self->applicationMuted_ == muted) return;
    self->applicationMuted_ = muted;
    self->postVolumeChange();
  });
}

bool TVXAudioVideoManager::applicationMuted() const {
  return lockQueue_->sync([this] { return applicationMuted_; });
}

// On lockQueue_.
void TVXAudioVideoManager::postVolumeChange() {
  // If a given sender has gone, nothing is posted; the manager does not step in for it.
  tvx::ObjectRef sender = hasNotificationSender_ ? notificationSender_.lock() : tvx::sharedFrom(this);
  if (!sender) return;
  // Observers run away from lockQueue_, so they can read the volume or mute state, which waits on
  // that queue.
  tvx::DispatchQueue::global()->async(
      [sender] { TVXPostNotification(TVXNotificationApplicationVolumeDidChange, sender); });
}

void TVXAudioVideoManager::setAudioSessionIsApplicationManaged(bool managed) {
  TVXLogPublicAPIUsage("-[TVXAudioVideoManager setAudioSessionIsApplicationManaged:]", nullptr);
  audioSessionIsApplicationManaged_ = managed;
  if (managed) {
    // Disabling also forgets a saved app session, so a later restore leaves the app's choice
    // alone.
    TVXAudioSession::sharedInstance()->disable();
  } else {
    TVXAudioSession::sharedInstance()->enable();
  }
}

bool TVXAudioVideoManager::audioSessionIsApplicationManaged() const {
  return audioSessionIsApplicationManaged_;
}

void TVXAudioVideoManager::setDelegate(const std::shared_ptr<TVXAudioVideoManagerDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = delegate;
}

std::shared_ptr<TVXAudioVideoManagerDelegate> TVXAudioVideoManager::delegate() const {
  std::lock_guard lock(delegateMutex_);
  // The caller gets a strong pointer, which keeps the delegate alive during the call made on it.
  return delegate_.lock();
}

// MARK: - Players

void TVXAudioVideoManager::playerWillChangeStateToPlaying(const std::shared_ptr<TVXAudioVideoManagedPlayer>& player,
                                                          bool playing, bool muted, bool userInitiated,
                                                          tvx::DispatchQueueRef queue, tvx::Block completion) {
  if (!player) return;
  auto self = tvx::sharedFrom(this);
  // The block may run later and must not prolong the player's life. The ID is copied now, so the
  // sets stay right even if the player has gone by then.
  std::weak_ptr<TVXAudioVideoManagedPlayer> weakPlayer = player;
  const std::string playerID = player->playerID();
  TVXDispatchAsyncSafeMainQueue([self, weakPlayer, playerID, playing, muted, userInitiated, queue, completion] {
    if (auto player = weakPlayer.lock()) self->recordPlayer(player);
    self->willChangeStep(playerID, playing, muted, userInitiated, queue, completion);
  });
}

void TVXAudioVideoManager::playerDidChangeStateToPlaying(const std::shared_ptr<TVXAudioVideoManagedPlayer>& player,
                                                         bool playing, bool muted, bool userInitiated) {
  if (!player) return;
  auto self = tvx::sharedFrom(this);
  std::weak_ptr<TVXAudioVideoManagedPlayer> weakPlayer = player;
  const std::string playerID = player->playerID();
  TVXDispatchAsyncSafeMainQueue([self, weakPlayer, playerID, playing, muted, userInitiated] {
    if (auto player = weakPlayer.lock()) self->recordPlayer(player);
    self->didChangeStep(playerID, playing, muted, userInitiated);
  });
}

void TVXAudioVideoManager::playerWillDealloc(const std::string& playerID) {
  auto self = tvx::sharedFrom(this);
  TVXDispatchAsyncSafeMainQueue([self, playerID] {
    self->playerIDsToPlayer_.erase(playerID);
    // A player that goes away counts as stopped and muted, which takes its ID out of all three
    // sets and may end the last sound or video.
    self->didChangeStep(playerID, false, true, false);
  });
}

void TVXAudioVideoManager::playerWithIDWillChangeStateToPlaying(const std::string& playerID, bool playing, bool muted,
                                                                bool userInitiated, tvx::DispatchQueueRef queue,
                                                                tvx::Block completion) {
  auto self = tvx::sharedFrom(this);
  TVXDispatchAsyncSafeMainQueue([self, playerID, playing, muted, userInitiated, queue, completion] {
    // No player object is recorded here, so updateAudioSessionAfterSoundStopped can pause this
    // player just when an earlier report recorded it.
    self->willChangeStep(playerID, playing, muted, userInitiated, queue, completion);
  });
}

void TVXAudioVideoManager::playerWithIDDidChangeStateToPlaying(const std::string& playerID, bool playing, bool muted,
                                                               bool userInitiated) {
  auto self = tvx::sharedFrom(this);
  TVXDispatchAsyncSafeMainQueue(
      [self, playerID, playing, muted, userInitiated] { self->didChangeStep(playerID, playing, muted, userInitiated); });
}

void TVXAudioVideoManager::recordPlayer(const std::shared_ptr<TVXAudioVideoManagedPlayer>& player) {
  TVX_CHECK_MAIN_THREAD();
  playerIDsToPlayer_[player->playerID()] = player;
}

void TVXAudioVideoManager::willChangeStep(const std::string& playerID, bool playing, bool muted, bool userInitiated,
                                          const tvx::DispatchQueueRef& queue, const tvx::Block& completion) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::DispatchQueueRef target = queue ? queue : tvx::DispatchQueue::main();
  tvx::OnceCallback<> done([target, completion] {
    if (completion) target->async(completion);
  });
  // A stop takes nothing from the session beforehand; didChangeStep deals with it once playback
  // has stopped.
  if (!playing) {
    done();
    return;
  }
  // Counted before the inserts below, so that zero still means this player is the first.
  const size_t videos = playerIDsPlayingVideo_.size();
  const size_t sounds = playerIDsPlayingSound_.size();
  const size_t userSounds = playerIDsPlayingUserInitiatedSound_.size();
  // The session already suits a muted video next to others, or another sound, unless this is the
  // first sound the user started. With one video, one sound and no user sound, a user's start goes
  // on while an automatic one ends here. The sets are left alone on this path; the did-change
  // report adds the player.
  if (videos > 0 && (muted || (sounds > 0 && (userSounds > 0 || !userInitiated)))) {
    done();
    return;
  }
  playerIDsPlayingVideo_.insert(playerID);
  if (muted) {
    playerIDsPlayingSound_.erase(playerID);
    playerIDsPlayingUserInitiatedSound_.erase(playerID);
  } else {
    playerIDsPlayingSound_.insert(playerID);
    if (userInitiated) playerIDsPlayingUserInitiatedSound_.insert(playerID);
  }
  if (videos == 0) {
    tellDelegate("audioVideoManagerWillPlayVideo:", &TVXAudioVideoManagerDelegate::audioVideoManagerWillPlayVideo);
  }
  if (sounds == 0 && !muted) {
    tellDelegate("audioVideoManagerWillPlayAudio:", &TVXAudioVideoManagerDelegate::audioVideoManagerWillPlayAudio);
  }
  // An app-managed session is left alone for muted video. For sound that depends on the setting:
  // when it is off, the session is taken all the same.
  if (audioSessionIsApplicationManaged_ &&
      (tvx::setting(tvx::settings::PublisherUnmutedVideoAudioCategoryControlEnabled) || muted)) {
    done();
    return;
  }
  auto session = TVXAudioSession::sharedInstance();
  // An app-managed session was disabled by the setter, and setMixable would then change nothing.
  session->enable();
  // The error is dropped, so the player goes on even when the session could not be switched.
  session->setMixable(muted, queue, [done](const tvx::ErrorRef&) mutable { done(); });
}

void TVXAudioVideoManager::didChangeStep(const std::string& playerID, bool playing, bool muted, bool userInitiated) {
  TVX_CHECK_MAIN_THREAD();
  // The sizes before the update tell a real stop, from some to none, from a report that finds the
  // set already empty.
  const size_t soundsBefore = playerIDsPlayingSound_.size();
  const size_t videosBefore = playerIDsPlayingVideo_.size();
  const bool updateOnEveryChange = tvx::setting(tvx::settings::UpdateAudioSessionControlEnabled);
  if (playing && !muted) {
    playerIDsPlayingSound_.insert(playerID);
    if (userInitiated) playerIDsPlayingUserInitiatedSound_.insert(playerID);
  } else {
    playerIDsPlayingSound_.erase(playerID);
    playerIDsPlayingUserInitiatedSound_.erase(playerID);
  }
  if (playing) {
    playerIDsPlayingVideo_.insert(playerID);
  } else {
    playerIDsPlayingVideo_.erase(playerID);
  }
  if (soundsBefore > 0 && playerIDsPlayingSound_.empty()) {
    if (!updateOnEveryChange) updateAudioSessionAfterSoundStopped();
    tellDelegate("audioVideoManagerDidStopPlayingAudio:", &TVXAudioVideoManagerDelegate::audioVideoManagerDidStopPlayingAudio);
  }
  // With the setting on, this also runs when no sound was playing before, for example when a muted
  // video starts alone. The check above then skips its own update, so the work is done once.
  if (updateOnEveryChange && playerIDsPlayingSound_.empty()) updateAudioSessionAfterSoundStopped();
  if (videosBefore > 0 && playerIDsPlayingVideo_.empty()) {
    TVXAudioSession::sharedInstance()->restoreState();
    tellDelegate("audioVideoManagerDidPauseAllVideo:", &TVXAudioVideoManagerDelegate::audioVideoManagerDidPauseAllVideo);
  }
}

void TVXAudioVideoManager::updateAudioSessionAfterSoundStopped() {
  TVX_CHECK_MAIN_THREAD();
  auto session = TVXAudioSession::sharedInstance();
  if (audioSessionIsApplicationManaged_) {
    // The restore has to come before disable, which forgets the saved session. Disabling undoes
    // the enable made in willChangeStep.
    session->restoreState();
    session->disable();
  } else if (!playerIDsPlayingVideo_.empty()) {
    session->setMixable(true, nullptr, nullptr);  // the videos left are silent
  }
  // With two or more videos left, none is paused and the other app's audio is not resumed here.
  if (playerIDsPlayingVideo_.size() > 1) return;
  std::shared_ptr<TVXAudioVideoManagedPlayer> player;
  if (!playerIDsPlayingVideo_.empty()) {
    auto entry = playerIDsToPlayer_.find(*playerIDsPlayingVideo_.begin());
    // The player may have gone, or may have been reported by ID alone; it then counts as no
    // player.
    if (entry != playerIDsToPlayer_.end()) player = entry->second.lock();
  }
  if (!player) {
    // Resume comes first because restoreState clears the flag that it checks.
    session->resumeBackgroundAppAudioIfInterrupted(nullptr, nullptr);
    session->restoreState();
    return;
  }
  // The session is deactivated to let the other app resume, so the one video left pauses
  // meanwhile. It goes on from the completion, which also comes when there was nothing to resume.
  player->momentarilyPauseAndExecuteBlock([session](std::function<void()> resume) {
    session->resumeBackgroundAppAudioIfInterrupted(tvx::DispatchQueue::main(), [resume](const tvx::ErrorRef&) {
      if (resume) resume();
    });
  });
}

void TVXAudioVideoManager::tellDelegate(const char* selector,
                                        void (TVXAudioVideoManagerDelegate::*method)(const std::shared_ptr<TVXAudioVideoManager>&)) {
  auto delegate = this->delegate();
  // Delegate methods are optional, so one that is not implemented is neither logged nor called.
  if (!delegate || !delegate->respondsToSelector(selector)) return;
  TVXLogPublicAPIUsage(std::string("-[TVXAudioVideoManager ") + selector + "]", nullptr);
  ((*delegate).*method)(tvx::sharedFrom(this));
}
