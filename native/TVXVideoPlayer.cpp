/*
 * Drives one media player for a web ad view: it loads the item, carries out play, pause, mute and
 * volume requests, and reports playback to the page through evaluate. Requests merge in scheduled_
 * on actionLockQueue_; a flush takes them, consults audioVideoManager_ if there is one, and
 * applies them on the main thread. playing_ holds the wanted state and the media player's rate the
 * actual one, so a difference can reveal a stall. attachedPlayers, shared by the players, decides
 * whether an idle one gives up its item. Objects come from create, because setUp needs a shared
 * owner.
 */
#include "native/TVXVideoPlayer.h"

#include <cmath>

#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWebAdViewInterface.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "native/TVXAVPlayerItemLogger.h"
#include "native/TVXAssetLoadingVideoPlayerItem.h"
#include "native/TVXCacheMonitor.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UUID.h"
#include "platform/media/MediaContainer.h"
#include "signals/TVXDevice.h"

namespace {

// Main thread.
int64_t attachedPlayers = 0;

// The constant exists for its initialiser, which registers the hook during static initialisation;
// a reset puts the count back to zero.
const bool kResetRegistered = tvx::registerResetHook("native.video-player", [] { attachedPlayers = 0; });

inline constexpr char kErrorFailureReasonKey[] = "NSLocalizedFailureReason";

// The platform's text of a number holding the double.
std::string decimalString(double value) { return tvx::describeValue(tvx::Value(value)); }

// Entries that are not strings are dropped, so a setting without a single string gives an empty
// list, which asyncLoadPlayer takes as nothing to preload.
std::vector<std::string> stringsOf(const tvx::Array& array) {
  std::vector<std::string> strings;
  for (const auto& value : array) {
    if (value.isString()) strings.push_back(value.stringValue());
  }
  return strings;
}

}  // namespace

// The count is a plain integer without a lock, so it is read and changed on the main thread only.
int64_t TVXVideoPlayer::attachedPlayerCount() {
  TVX_CHECK_MAIN_THREAD();
  return attachedPlayers;
}

std::shared_ptr<TVXVideoPlayer> TVXVideoPlayer::create(const std::shared_ptr<TVXWebAdViewInterface>& adView,
                                                       std::shared_ptr<TVXAVPlayerItemProvider> provider,
                                                       const tvx::ObjectRef& visibilityMessageSource,
                                                       TVXVideoConfigurationRef videoConfiguration, TVXEventContextRef parentContext,
                                                       std::shared_ptr<TVXAudioVideoManager> audioVideoManager) {
  // Checked before construction, because the constructor's initialisers dereference the provider.
  // The caller has to expect null.
  if (!provider || !provider->playerItem()) {
    TVXPostErrorEvent(TVXEventContext::createWithParent(parentContext, TVXEventContextComponentVideoPlayer),
                      "PlayerItem must exist for loading video player.");
    return nullptr;
  }
  auto player = std::make_shared<TVXVideoPlayer>(adView, std::move(provider), std::move(videoConfiguration),
                                                 std::move(parentContext), std::move(audioVideoManager));
  // Kept out of the constructor because setUp takes a weak pointer to the player, which needs the
  // shared owner that make_shared has just established.
  player->setUp(visibilityMessageSource);
  return player;
}

// playerItemProvider_ has to be declared ahead of vxcacheHit_ and playerItem_, which read it:
// members are initialised in declaration order, not in the order listed here. A null configuration
// is replaced by a default one, so later code uses videoConfiguration_ without a check. The
// semaphore starts at one, which lets the first flush through and holds the next until the first
// has signalled.
TVXVideoPlayer::TVXVideoPlayer(const std::shared_ptr<TVXWebAdViewInterface>& adView, std::shared_ptr<TVXAVPlayerItemProvider> provider,
                               TVXVideoConfigurationRef videoConfiguration, TVXEventContextRef parentContext,
                               std::shared_ptr<TVXAudioVideoManager> audioVideoManager)
    : adView_(adView),
      playerItemProvider_(std::move(provider)),
      videoConfiguration_(videoConfiguration ? std::move(videoConfiguration) : TVXVideoConfiguration::create()),
      audioVideoManager_(std::move(audioVideoManager)),
      observers_(std::make_shared<TVXObserverCollection>()),
      context_(TVXEventContext::createWithParent(std::move(parentContext), TVXEventContextComponentVideoPlayer)),
      vxcacheHit_(playerItemProvider_->vxcacheHit()),
      player_(tvx::Player::create()),
      playerItem_(playerItemProvider_->playerItem()),
      playerID_(tvx::UUID().uuidString()),
      actionLockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.player-action", tvx::DispatchQueue::Type::Serial,
                                                      tvx::QoS::UserInitiated)),
      actionOperationQueue_(tvx::OperationQueue::create("com.tavrix.morvik.n.player-action-operation", tvx::QoS::Utility)),
      actionSemaphore_(std::make_shared<tvx::DispatchSemaphore>(1)) {
  // One operation at a time, because flushPlayerAction reads and replaces actionSemaphore_ without
  // a lock.
  actionOperationQueue_->setMaxConcurrentOperationCount(1);
  // The setting is in milliseconds and the member in seconds: 2500 gives 2.5.
  playerActionTimeoutInterval_ = tvx::timeoutSetting(tvx::settings::PlayerActionTimeoutInMilliseconds) / 1000.0;
}

void TVXVideoPlayer::setUp(const tvx::ObjectRef& visibilityMessageSource) {
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  if (tvx::setting(tvx::settings::EnableVideoMetricsVQM) && playerItemProvider_->vxcacheUsed()) {
    TVXDispatchAsyncSafeMainQueue([weakSelf] {
      if (auto self = weakSelf.lock()) self->notifyVxcacheInfo();
    });
    // Listens to every sender, so notifyVxcacheWrite has to pick out the completion that belongs
    // to this player.
    observers_->addObserverForName(TVXNotificationCacheMonitorDidCompleteCaching, TVXObserverCollection::allObjects(),
                                   tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& notification) {
                                     if (auto self = weakSelf.lock()) self->notifyVxcacheWrite(notification);
                                   });
  }
  if (visibilityMessageSource) {
    // No queue is passed, so the source has to post on the main thread, which
    // playerVisibilityDidChange checks.
    observers_->addObserverForName(TVXNotificationViewVisibilityDidChange, visibilityMessageSource, nullptr,
                                   [weakSelf](const tvx::Notification& notification) {
                                     auto self = weakSelf.lock();
                                     if (!self) return;
                                     bool visible = false;
                                     if (notification.userInfo.isDictionary()) {
                                       const tvx::Value& value = notification.userInfo["visible"];
                                       // A missing or non-numeric value counts as not visible.
                                       visible = value.isNumber() && value.boolValue();
                                     }
                                     self->playerVisibilityDidChange(visible);
                                   });
  }
  if (auto view = adView_.lock()) {
    auto setUpScenes = [weakSelf, weakView = std::weak_ptr<TVXWebAdViewInterface>(view)] {
      auto self = weakSelf.lock();
      auto view = weakView.lock();
      if (!self || !view) return;
      self->willDeactivateObservers_ = TVXSceneWillDeactivateObserversForView(view, [weakSelf](const tvx::Notification&) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Cleared before the pause, so that the rate of 0 that follows is not taken for a stall in
        // handlePlayerRateChange. playing_ is left as it is, which tells the activation handler
        // whether to resume.
        self->appActive_ = false;
        self->player_->pause();
      });
      self->didActivateObservers_ = TVXSceneDidActivateObserversForView(view, [weakSelf](const tvx::Notification&) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->appActive_ = true;
        // A player that was paused on request before the scene was deactivated stays paused.
        if (self->playing_) self->player_->play();
      });
    };
    TVXDispatchAsyncSafeMainQueue(setUpScenes);
  }
  asyncLoadPlayer();
}

// The last owner may let go on any thread, so the work that needs the main thread runs in a block
// holding copies and never touches this object. The copied pointer keeps the media player alive
// until its time observers are removed, and the copied flag lowers the shared count only if this
// player was counted. The manager gets just the ID, since no shared pointer can be made to an
// object being destroyed.
TVXVideoPlayer::~TVXVideoPlayer() {
  auto logger = playerItemLogger_;
  auto player = player_;
  auto tokens = periodicTimeObservers_;
  auto endObserver = endObserver_;
  bool attached = attached_;
  if (endObserver) tvx::NotificationCenter::defaultCenter()->removeObserver(endObserver);
  keyValueObserverControllers_.clear();
  TVXDispatchAsyncSafeMainQueue([logger, player, tokens, attached] {
    if (logger) logger->stopMonitoring();
    for (const auto& token : tokens) player->removeTimeObserver(token);
    if (attached) {
      player->replaceCurrentItemWithPlayerItem(nullptr);
      --attachedPlayers;
    }
  });
  if (audioVideoManager_) audioVideoManager_->playerWillDealloc(playerID_);
}

// ----- loading

void TVXVideoPlayer::asyncLoadPlayer() {
  // Loading has up to three stages: the asset's keys, the keys of its video tracks, then
  // finishLoading. An empty key list skips its stage, and finish is called on each way out as long
  // as the player exists.
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (!self->playerItem_) {
      TVXPostErrorEvent(self->context_, "Player item must exist.");
      return;
    }
    // With the platform's own waiting switched off, a stall shows as a rate of 0, and
    // handlePlayerRateChange takes over the waiting for data.
    if (!self->videoConfiguration_->enableAVPlayerPlaybackBuffering()) {
      self->player_->setAutomaticallyWaitsToMinimizeStalling(false);
    }
    // Weak, so that a slow load keeps neither the media player nor the item alive.
    std::weak_ptr<tvx::Player> weakPlayer = self->player_;
    std::weak_ptr<tvx::PlayerItem> weakItem = self->playerItem_;
    auto finish = [weakSelf, weakPlayer, weakItem] {
      auto self = weakSelf.lock();
      if (self) self->finishLoading(weakPlayer.lock(), weakItem.lock());
    };
    auto assetKeys = stringsOf(tvx::setting(tvx::settings::VideoAssetsAsyncLoadKeys));
    if (assetKeys.empty()) {
      finish();
      return;
    }
    auto asset = self->playerItem_->asset();
    std::weak_ptr<tvx::URLAsset> weakAsset = asset;
    asset->loadValuesAsynchronouslyForKeys(assetKeys, [finish, weakAsset] {
      auto trackKeys = stringsOf(tvx::setting(tvx::settings::VideoTracksAsyncLoadKeys));
      // The load callback may arrive on any thread, while finishLoading insists on the main one.
      tvx::DispatchQueue::main()->async([finish, weakAsset, trackKeys] {
        auto asset = weakAsset.lock();
        if (trackKeys.empty() || !asset) {
          finish();
          return;
        }
        tvx::DispatchGroup group;
        // Each video track enters the group once and leaves when its keys have loaded. Without a
        // video track the group stays empty and finish still runs.
        for (const auto& track : asset->tracksWithMediaType(tvx::kMediaTypeVideo)) {
          group.enter();
          track->loadValuesAsynchronouslyForKeys(trackKeys, [group]() mutable { group.leave(); });
        }
        group.notify(tvx::DispatchQueue::main(), finish);
      });
    });
  });
}

void TVXVideoPlayer::finishLoading(const std::shared_ptr<tvx::Player>& player, const std::shared_ptr<tvx::PlayerItem>& item) {
  TVX_CHECK_MAIN_THREAD();
  // Set ahead of the checks, so momentary pauses and reattachment are no longer held off even when
  // the set-up stops at the next line. That happens when the player or item handed in is gone or
  // is not the one held now.
  loaded_ = true;
  if (player != player_ || item != playerItem_ || !item) return;
  if (playerItemLogger_) playerItemLogger_->stopMonitoring();
  playerItemLogger_ = std::make_shared<TVXAVPlayerItemLogger>(playerItem_, context_);
  playerItemLogger_->startMonitoring();
  notifyPlayerMetadata();
  // Observing first lets the handlers see the changes that attaching itself causes. With the other
  // order such changes can pass before the observers exist, and the check queued at the end
  // catches up on them.
  if (tvx::setting(tvx::settings::PlayerObserveBeforeAssociation)) {
    observePlayer();
    observePlayerItem();
    attachItem();
  } else {
    attachItem();
    observePlayer();
    observePlayerItem();
  }
  // The observations start without a first call: an item that was ready, had its tracks or had
  // failed before counts too.
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  // Queued behind status handlers already waiting on the main queue, so they can set
  // itemFailureReported_ first and one failure is not posted twice.
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    const auto& item = self->playerItem_;
    if (tvx::setting(tvx::settings::PlayerObserveItemStatus) && item->status() == tvx::PlayerItem::Status::Failed &&
        !self->itemFailureReported_) {
      self->notifyVideoPlayerWithNewStatus(static_cast<long>(item->status()), item->error(), "Item");
    }
    // This can come on top of the observers' own calls; canPlayThroughPosted_ lets just one of
    // them post.
    self->notifyVideoReadyToPlay();
    if (tvx::setting(tvx::settings::EnableVideoMetricsVQM) && !self->playerItem_->tracks().empty()) self->notifyMetadata();
  });
}

// attached_ and the shared count change together, so a player is counted once however often this
// is called. The current item is compared separately, so one already in place is not set again.
void TVXVideoPlayer::attachItem() {
  TVX_CHECK_MAIN_THREAD();
  if (!attached_) {
    attached_ = true;
    ++attachedPlayers;
  }
  if (player_->currentItem() != playerItem_) player_->replaceCurrentItemWithPlayerItem(playerItem_);
}

// playerItem_ is kept, so attachItem can put the same item back later. The count drops only if
// this player was included in it.
void TVXVideoPlayer::detachItem() {
  TVX_CHECK_MAIN_THREAD();
  if (player_->currentItem()) player_->replaceCurrentItemWithPlayerItem(nullptr);
  if (attached_) {
    attached_ = false;
    --attachedPlayers;
  }
}

// ----- requests and flushes

void TVXVideoPlayer::playUserInitiated(bool userInitiated) {
  // Records the wish and returns; a later flush touches the media player. A pause requested before
  // that flush overwrites the play, so only the last of the two is carried out.
  schedule([](Scheduled& s) { s.play = true; }, userInitiated);
}

void TVXVideoPlayer::pauseUserInitiated(bool userInitiated) {
  schedule([](Scheduled& s) { s.play = false; }, userInitiated);
}

void TVXVideoPlayer::setMutedUserInitiated(bool muted, bool userInitiated) {
  schedule([muted](Scheduled& s) { s.muted = muted; }, userInitiated);
}

void TVXVideoPlayer::setVolumeUserInitiated(float volume, bool userInitiated) {
  // The negated comparison also refuses NaN, for which volume >= 0 is false. There is no upper
  // limit here, so 1.5 passes.
  if (!(volume >= 0) || !std::isfinite(volume)) {
    TVXPostErrorEvent(context_, "Video volume must be positive. %f", static_cast<double>(volume));
    return;
  }
  schedule([volume](Scheduled& s) { s.volume = volume; }, userInitiated);
}

// Changes scheduled_ on actionLockQueue_, the queue that guards it, and adds one flush for each
// request. Requests close together can share a flush: after mute, volume 0.5 and play, the first
// flush may take all three and the other two find nothing. userInitiated is not merged; the latest
// request sets it for the whole batch.
void TVXVideoPlayer::schedule(std::function<void(Scheduled&)> change, bool userInitiated) {
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  actionLockQueue_->async([weakSelf, change, userInitiated] {
    auto self = weakSelf.lock();
    if (!self) return;
    change(self->scheduled_);
    self->scheduled_.userInitiated = userInitiated;
    self->actionOperationQueue_->addOperation([weakSelf] {
      if (auto self = weakSelf.lock()) self->flushPlayerAction();
    });
  });
}

// Runs on actionOperationQueue_, so the waiting blocks none of the callers. The semaphore obtained
// here travels with the batch to the end of the chain. A path that stops early has to signal it
// too, or the next flush would wait out its timeout.
void TVXVideoPlayer::flushPlayerAction() {
  auto semaphore = actionSemaphore_;
  if (!semaphore->wait(TVXDispatchTimeForInterval(playerActionTimeoutInterval_))) {
    TVXPostErrorEvent(context_, "Must not timeout waiting for player action to happen.");
    // A new semaphore instead of an extra signal on the old one: the late flush still holds the
    // old one, and its signal must not let two newer flushes run side by side. The second wait
    // takes the new semaphore's single count.
    semaphore = std::make_shared<tvx::DispatchSemaphore>(1);
    actionSemaphore_ = semaphore;
    if (!semaphore->wait(TVXDispatchTimeForInterval(playerActionTimeoutInterval_))) return;
  }
  // Copying and clearing are one step on the guarding queue, so a request lands in this batch or
  // in a later one, not in both.
  Scheduled taken = actionLockQueue_->sync([&] {
    Scheduled s = scheduled_;
    scheduled_ = Scheduled();
    // Numbered when taken, so that the order of applying follows the order of taking.
    if (s.play || s.muted || s.volume) s.number = ++flushCounter_;
    return s;
  });
  // An earlier flush has already taken this request along with its own.
  if (!taken.play && !taken.muted && !taken.volume) {
    semaphore->signal();
    return;
  }
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf, taken, semaphore] {
    auto self = weakSelf.lock();
    if (!self) {
      semaphore->signal();
      return;
    }
    // Values the batch leaves open are filled in from the media player. playing_ is read here as
    // well, because it is used on the main thread only, and the copy travels on to the background
    // queue.
    bool muted = taken.muted.value_or(self->player_->isMuted());
    float volume = taken.volume.value_or(self->player_->volume());
    bool playing = self->playing_;
    tvx::DispatchQueue::global(tvx::QoS::Default)->async([weakSelf, taken, muted, volume, playing, semaphore] {
      auto self = weakSelf.lock();
      if (!self) {
        semaphore->signal();
        return;
      }
      self->flushPlayerActionPlaying(taken.play, volume, muted, taken.userInitiated, taken.number, playing, semaphore);
    });
  });
}

void TVXVideoPlayer::flushPlayerActionPlaying(std::optional<bool> play, float volume, bool muted, bool userInitiated,
                                              uint64_t number, bool currentlyPlaying,
                                              std::shared_ptr<tvx::DispatchSemaphore> semaphore) {
  // The manager is told that volume 0 is muted, while the media player gets both values unchanged.
  // With volume 0 and muted false, effectiveMute is true but setMuted still receives false.
  bool effectiveMute = muted || volume == 0;
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  auto apply = [weakSelf, play, volume, muted, effectiveMute, userInitiated, number, semaphore] {
    auto self = weakSelf.lock();
    if (!self) {
      semaphore->signal();
      return;
    }
    // A flush whose completion comes after a newer one was applied changes nothing.
    if (number > self->lastAppliedFlush_) {
      self->lastAppliedFlush_ = number;
      if (play) {
        self->playing_ = *play;
        if (*play) {
          // The item may have been detached under the attached-player limit while paused, and
          // there is nothing to play without it.
          self->reattachPlayersCurrentItem();
          self->player_->play();
        } else {
          self->player_->pause();
          // A pause can turn this player into one that may give up its item.
          self->optimizePlayerResources();
        }
      }
      self->player_->setMuted(muted);
      self->player_->setVolume(volume);
      if (self->audioVideoManager_) {
        self->audioVideoManager_->playerDidChangeStateToPlaying(self, self->playing_, effectiveMute, userInitiated);
      }
    }
    semaphore->signal();
  };
  // Without a manager there is nobody to consult, so apply goes straight to the main queue.
  // Otherwise the manager receives it as the completion.
  if (!audioVideoManager_) {
    tvx::DispatchQueue::main()->async(apply);
    return;
  }
  // A batch without play or pause passes on the current state, so a change of volume alone does
  // not look like a change of playback.
  audioVideoManager_->playerWillChangeStateToPlaying(tvx::sharedFrom(this), play.value_or(currentlyPlaying), effectiveMute, userInitiated,
                                                     tvx::DispatchQueue::main(), apply);
}

// ----- seeking, size, momentary pauses, time observers, layers

void TVXVideoPlayer::seekToTime(double seconds) {
  TVX_CHECK_MAIN_THREAD();
  if (!std::isfinite(seconds)) {
    TVXPostErrorEvent(context_, "Video seek time must be finite. %f", seconds);
    return;
  }
  // The timescale gives nanosecond steps: 1.5 seconds becomes 1500000000 over 1000000000.
  player_->seekToTime(tvx::MediaTime::makeWithSeconds(seconds, 1000000000));
}

// Gives the displayed size, after the track's transform and divided by the screen density. A 1920
// by 1080 track turned by a quarter (a 0, b 1, c -1, d 0) gives |-1080| and |1920|, which is 360
// by 640 at density 3; the absolute values undo the signs a rotation brings in. Tracks with no
// size or a non-finite result are passed over, the last usable one wins, and -1 by -1 means none
// was found.
tvx::Size TVXVideoPlayer::videoSize() const {
  double density = TVXDevice::sharedInstance()->mainScreenDensity();
  if (!(density > 0) || !std::isfinite(density)) density = 1;
  tvx::Size size{-1, -1};
  if (!playerItem_) return size;
  for (const auto& track : playerItem_->asset()->tracksWithMediaType(tvx::kMediaTypeVideo)) {
    tvx::Size natural = track->naturalSize();
    if (natural.width == 0 && natural.height == 0) continue;
    tvx::AffineTransform t = track->preferredTransform();
    double width = std::fabs(t.a * natural.width + t.c * natural.height) / density;
    double height = std::fabs(t.b * natural.width + t.d * natural.height) / density;
    if (!std::isfinite(width) || !std::isfinite(height)) continue;
    size = tvx::Size{width, height};
  }
  return size;
}

// Pauses the media player while the caller works and hands it a resume function. playing_ is not
// changed, so the wish to play survives the pause. Before loading has finished there is nothing to
// pause, and the block gets a resume that does nothing.
void TVXVideoPlayer::momentarilyPauseAndExecuteBlock(std::function<void(std::function<void()> resume)> block) {
  TVX_CHECK_MAIN_THREAD();
  if (!block) return;
  if (!loaded_) {
    block([] {});
    return;
  }
  if (++numberOfBlocksMomentarilyPausedPlayer_ == 1) {
    // Switched off before the pause, so that handlePlayerRateChange neither reports it to the page
    // nor takes it for a stall.
    isObservingPlayerRate_ = false;
    player_->pause();
  }
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  auto resumed = std::make_shared<std::atomic<bool>>(false);
  block([weakSelf, resumed] {
    // Calling the same resume twice must not lower the count twice, or playback could restart
    // while another block still needs the pause.
    if (resumed->exchange(true)) return;
    TVXDispatchAsyncSafeMainQueue([weakSelf] {
      auto self = weakSelf.lock();
      if (!self) return;
      --self->numberOfBlocksMomentarilyPausedPlayer_;
      // With two overlapping blocks the count goes 1, 2, then 1 at the first resume and 0 at the
      // second, which alone restarts playback. If a pause was requested meanwhile, playing_ is
      // false and nothing starts.
      if (self->playing_ && self->numberOfBlocksMomentarilyPausedPlayer_ == 0) {
        self->player_->play();
        self->isObservingPlayerRate_ = true;
      }
    });
  });
}

void TVXVideoPlayer::addPeriodicTimeObserverForInterval(const tvx::MediaTime& interval, tvx::DispatchQueueRef queue,
                                                        std::function<void(tvx::MediaTime)> block,
                                                        std::function<void(const tvx::ObjectRef& token)> completion) {
  // The observer is added on the main thread, so the token comes back through completion, which is
  // not called if the player is gone by then. Stored tokens are removed by the destructor if the
  // caller has not done so.
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf, interval, queue, block, completion] {
    auto self = weakSelf.lock();
    if (!self) return;
    auto token = self->player_->addPeriodicTimeObserverForInterval(interval, queue, block);
    if (token) self->periodicTimeObservers_.push_back(token);
    if (completion) completion(token);
  });
}

void TVXVideoPlayer::removeTimeObserver(const tvx::ObjectRef& token) {
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf, token] {
    auto self = weakSelf.lock();
    if (!self || !token) return;
    // Forgotten here, so that the destructor does not remove the same token a second time.
    std::erase(self->periodicTimeObservers_, token);
    self->player_->removeTimeObserver(token);
  });
}

// The layer is tied to player_ and not to the item, so detaching and reattaching the item needs no
// new layer.
std::shared_ptr<tvx::PlayerLayer> TVXVideoPlayer::createPlayerLayer() const { return tvx::PlayerLayer::create(player_); }

// ----- visibility and the attached-player limit

void TVXVideoPlayer::playerVisibilityDidChange(bool visible) {
  TVX_CHECK_MAIN_THREAD();
  // Coming into view brings the item back and leaving it may give the item up; a repeated value
  // does neither.
  if (visible == isVisible_) return;
  isVisible_ = visible;
  optimizePlayerResources();
}

// An item is kept while the player is visible, has not yet posted canplaythrough, or is running.
// Otherwise it is detached only when the count is above the limit: with a limit of 4 and 5
// attached, this player gives up its item and 4 remain, and the next idle player to get here keeps
// its own.
void TVXVideoPlayer::optimizePlayerResources() {
  TVX_CHECK_MAIN_THREAD();
  if (isVisible_ || !hasPostedCanPlayThrough() || player_->rate() > 0) {
    reattachPlayersCurrentItem();
    return;
  }
  if (attachedPlayers <= tvx::setting(tvx::settings::VideoMaxLoadedPlayer)) return;
  if (player_->currentItem()) detachItem();
}

void TVXVideoPlayer::reattachPlayersCurrentItem() {
  TVX_CHECK_MAIN_THREAD();
  // Until loading has finished the item is left alone, because finishLoading attaches it in a set
  // order with the observers.
  if (!loaded_ || player_->currentItem()) return;
  attachItem();
}

// ----- observation

void TVXVideoPlayer::observe(const tvx::ObjectRef& object, const std::string& key, std::function<void()> handler) {
  // The controllers stay in this list until the destructor clears it. Handlers therefore have to
  // hold the player weakly, or the list would keep its own owner alive.
  keyValueObserverControllers_.push_back(std::make_shared<TVXKeyValueObserverController>(object, key, std::move(handler)));
}

// Runs the member on the main queue while the player lives.
#define TVX_ON_MAIN(member)                                     \
  [weakSelf] {                                                  \
    tvx::DispatchQueue::main()->async([weakSelf] {              \
      if (auto self = weakSelf.lock()) self->member();          \
    });                                                         \
  }

void TVXVideoPlayer::observePlayer() {
  TVX_CHECK_MAIN_THREAD();
  isObservingPlayer_ = true;
  isObservingPlayerRate_ = true;
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  observe(player_, "rate", [weakSelf] {
    TVXDispatchAsyncSafeMainQueue([weakSelf] {
      if (auto self = weakSelf.lock()) self->handlePlayerRateChange();
    });
  });
  observe(player_, "status", [weakSelf] {
    tvx::DispatchQueue::main()->async([weakSelf] {
      auto self = weakSelf.lock();
      if (self) self->notifyVideoPlayerWithNewStatus(static_cast<long>(self->player_->status()), self->player_->error(), "Player");
    });
  });
  int64_t numerator = tvx::setting(tvx::settings::VideoPeriodicIntervalNumerator);
  int64_t denominator = tvx::setting(tvx::settings::VideoPeriodicIntervalDenominator);
  auto interval = tvx::MediaTime::make(numerator, static_cast<int32_t>(denominator));
  // Settings that do not give a positive time fall back to a quarter of a second.
  if (!interval.isNumeric() || interval.seconds() <= 0) interval = tvx::MediaTime::make(1, 4);
  // The block runs on a background queue, so notifyVideoPlayerWithTime has to return to the main
  // queue before it calls evaluate.
  auto token = player_->addPeriodicTimeObserverForInterval(interval, tvx::DispatchQueue::global(tvx::QoS::Default),
                                                           [weakSelf](tvx::MediaTime time) {
                                                             if (auto self = weakSelf.lock()) self->notifyVideoPlayerWithTime(time);
                                                           });
  if (token) periodicTimeObservers_.push_back(token);
}

void TVXVideoPlayer::observePlayerItem() {
  TVX_CHECK_MAIN_THREAD();
  if (isObservingPlayerItem_) return;
  isObservingPlayerItem_ = true;
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  if (tvx::setting(tvx::settings::PlayerObserveItemStatus)) {
    observe(playerItem_, "status", [weakSelf] {
      tvx::DispatchQueue::main()->async([weakSelf] {
        auto self = weakSelf.lock();
        if (self) {
          self->notifyVideoPlayerWithNewStatus(static_cast<long>(self->playerItem_->status()), self->playerItem_->error(), "Item");
        }
      });
    });
  }
  // Any of these may be the last condition that notifyVideoReadyToPlay is waiting for, so a change
  // to each one triggers the test again.
  for (const char* key : {"playbackLikelyToKeepUp", "playbackBufferFull", "duration"}) observe(playerItem_, key, TVX_ON_MAIN(notifyVideoReadyToPlay));
  if (tvx::setting(tvx::settings::EnableVideoMetricsVQM)) observe(playerItem_, "tracks", TVX_ON_MAIN(notifyMetadata));
  // Restricted to this item, so another player's end is not mistaken for this one. No queue is
  // passed, which lets itemDidPlayToEnd set its flag without first waiting for the main queue.
  endObserver_ = tvx::NotificationCenter::defaultCenter()->addObserver(
      tvx::kPlayerItemDidPlayToEndTimeNotification, playerItem_, nullptr, [weakSelf](const tvx::Notification&) {
        if (auto self = weakSelf.lock()) self->itemDidPlayToEnd();
      });
}

// Two flags with different lifetimes: isObservingPlayerItemLoadedTimeRanges_ says that the player
// is waiting for data and is switched on and off, while isObservingLoadedTimeRangesKey_ stays set
// after the first call so that the key is registered only once.
void TVXVideoPlayer::observePlayerItemLoadedTimeRanges() {
  TVX_CHECK_MAIN_THREAD();
  if (isObservingPlayerItemLoadedTimeRanges_) return;
  isObservingPlayerItemLoadedTimeRanges_ = true;
  if (isObservingLoadedTimeRangesKey_) return;
  isObservingLoadedTimeRangesKey_ = true;
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  observe(playerItem_, "loadedTimeRanges", TVX_ON_MAIN(handlePlayerItemDurationLoadUpdate));
}

#undef TVX_ON_MAIN

void TVXVideoPlayer::handlePlayerRateChange() {
  TVX_CHECK_MAIN_THREAD();
  if (!isObservingPlayerRate_) return;
  float rate = player_->rate();
  // Rate changes before canplaythrough are not reported to the page.
  if (hasPostedCanPlayThrough()) evaluate("onVideoEvent", {{"event", rate != 0 ? "play" : "pause"}}, true);
  // A rate of 0 while playback is wanted is a stall, unless something else explains it: the
  // platform does its own buffering, a wait is already under way, the scene is inactive, or the
  // item has ended.
  if (rate == 0 && playing_ && !videoConfiguration_->enableAVPlayerPlaybackBuffering() && !isObservingPlayerItemLoadedTimeRanges_ &&
      appActive_ && !hasPlaybackEnded()) {
    observePlayerItemLoadedTimeRanges();
    // The wait is already marked by the call above, so the rate change this pause may cause does
    // not enter the branch again.
    player_->pause();
    // The bytes may all be there already (a stall at a range that has since grown).
    handlePlayerItemDurationLoadUpdate();
    return;
  }
  if (rate > 0) {
    // Running again ends both states, so a replay after the end can have its stalls detected.
    hasPlaybackEnded_ = false;
    isObservingPlayerItemLoadedTimeRanges_ = false;
  }
}

// Decides whether a stalled player has enough data to go on. It is called for each change of the
// loaded ranges and once directly after a stall is found. If playback is no longer wanted or is
// already running, the wait is over; during a momentary pause it goes on without starting
// anything.
void TVXVideoPlayer::handlePlayerItemDurationLoadUpdate() {
  TVX_CHECK_MAIN_THREAD();
  if (!playing_ || player_->rate() > 0) {
    isObservingPlayerItemLoadedTimeRanges_ = false;
    return;
  }
  if (!isObservingPlayerItemLoadedTimeRanges_ || numberOfBlocksMomentarilyPausedPlayer_ > 0) return;
  double ahead = 0;
  bool reachesEnd = false;
  auto ranges = playerItem_->loadedTimeRanges();
  tvx::MediaTime now = playerItem_->currentTime();
  // Only the first range is examined, and it has to contain the current position. With 10 to 18
  // loaded and the position at 12, ahead is 6; at position 20 it stays 0 and the wait goes on.
  if (!ranges.empty() && ranges[0].isValid() && now.isNumeric() && ranges[0].duration.value != 0) {
    double start = ranges[0].start.seconds();
    double end = start + ranges[0].duration.seconds();
    double current = now.seconds();
    if (current >= start && current < end) {
      ahead = std::max(end - current, 0.0);
      double duration = playerItem_->duration().seconds();
      // The small tolerance absorbs rounding in the sum. An unknown duration is not finite, so it
      // does not count as reached.
      reachesEnd = std::isfinite(duration) && end >= duration - 1e-6;
    }
  }
  // The threshold applies only with a maximum buffer; without one, any bytes ahead will do.
  // The rest of the item, all loaded, is enough whatever the threshold.
  double threshold = 0;
  double maxBuffer = videoConfiguration_->maxBufferTimeInterval();
  if (maxBuffer > 0) {
    // The first wait uses the starting threshold and later ones the rebuffer threshold, capped at
    // the maximum buffer. With a rebuffer threshold of 5 and a maximum of 4, playback needs 4
    // seconds ahead.
    threshold = hasPlaybackStalledAtLeastOnce_ ? videoConfiguration_->bufferForPlaybackAfterRebufferTimeInterval()
                                                : videoConfiguration_->bufferForPlaybackTimeInterval();
    threshold = std::min(threshold, maxBuffer);
  }
  if (ahead > 0 && (ahead >= threshold || reachesEnd)) {
    // Set on resuming, so the wait just ended was still judged by the starting threshold.
    hasPlaybackStalledAtLeastOnce_ = true;
    player_->play();
  }
}

// Posts canplaythrough once, when the duration is known and the buffer is full or likely to keep
// up. The observers and finishLoading call it repeatedly, and a call that comes too early simply
// returns.
void TVXVideoPlayer::notifyVideoReadyToPlay() {
  TVX_CHECK_MAIN_THREAD();
  if (!playerItem_) return;
  tvx::MediaTime duration = playerItem_->duration();
  if (!duration.isNumeric() || duration.timescale < 1) return;
  if (!playerItem_->isPlaybackBufferFull() && !playerItem_->isPlaybackLikelyToKeepUp()) return;
  // The exchange tests and sets in one step. It comes before the view lookup, so the single post
  // is used up even if the view is gone.
  if (canPlayThroughPosted_.exchange(true)) return;
  tvx::Size size = videoSize();
  tvx::Dictionary event{{"event", "canplaythrough"},
                        {"duration", decimalString(duration.seconds())},
                        {"videoWidth", size.width},
                        {"videoHeight", size.height},
                        {"screenDensity", TVXDevice::sharedInstance()->mainScreenDensity()}};
  auto view = adView_.lock();
  if (!view) return;
  TVXPostNotification(TVXNotificationVideoPlayerDidPostCanPlayThrough, view, tvx::Value(event));
  evaluate("onVideoEvent", event, true);
}

void TVXVideoPlayer::notifyVideoPlayerWithTime(const tvx::MediaTime& time) {
  tvx::Dictionary event{{"event", "timeupdate"}, {"time", decimalString(time.isNumeric() ? time.seconds() : 0.0)}};
  if (tvx::setting(tvx::settings::EnableVideoMetricsVQM)) {
    auto log = playerItem_->accessLog();
    int64_t transferred = log.empty() ? 0 : log.back().numberOfBytesTransferred;
    int64_t loaded = playerItemProvider_->loadedBytes();
    // The provider's own count is preferred; the access log's figure stands in when the provider
    // reports nothing loaded.
    event["qoeLoadedBytes"] = loaded > 0 ? loaded : transferred;
    event["totalBytes"] = playerItemProvider_->totalBytes();
    // Cached bytes are capped by what was transferred: 500000 cached with 300000 transferred gives
    // 300000. Without a cache hit at construction the figure is 0.
    event["qoeCachedBytes"] = vxcacheHit_ ? std::min(playerItemProvider_->cachedBytes(), transferred) : int64_t{0};
    event["droppedFrames"] = log.empty() ? int64_t{0} : log.back().numberOfDroppedVideoFrames;
  }
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf, event] {
    if (auto self = weakSelf.lock()) self->evaluate("onVideoEvent", event, true);
  });
}

void TVXVideoPlayer::itemDidPlayToEnd() {
  // Set before the hop to the main queue, so that a rate of 0 handled in between is not taken for
  // a stall.
  hasPlaybackEnded_ = true;
  std::weak_ptr<TVXVideoPlayer> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->playing_ = false;
    bool muted = self->player_->volume() == 0 ? true : self->player_->isMuted();
    if (self->audioVideoManager_) self->audioVideoManager_->playerDidChangeStateToPlaying(self, false, muted, false);
    self->evaluate("onVideoEvent", {{"event", "ended"}}, true);
  });
}

// Statuses 0 and 2 are reported as errors, and other values return at once. The name tells the two
// sources apart, so a failed item is sent as "Item/2". Without an error object the text fields are
// empty and the code is 0, so the page finds the same keys either way.
void TVXVideoPlayer::notifyVideoPlayerWithNewStatus(long status, const tvx::ErrorRef& error, const char* name) {
  if (status != 0 && status != 2) return;
  // Remembered for the item only, since this is the failure that finishLoading's queued check
  // would otherwise post again.
  if (status == 2 && std::string_view(name) == "Item") itemFailureReported_ = true;
  const tvx::Value& reason = error ? error->userInfo()[kErrorFailureReasonKey] : tvx::Value::null();
  tvx::Dictionary event{{"event", "error"},
                        {"what", tvx::formatString("%@/%ld", name, status)},
                        {"errorDomain", error ? error->domain() : std::string()},
                        {"errorCode", error ? static_cast<int64_t>(error->code()) : int64_t{0}},
                        {"errorDescription", error ? error->localizedDescription() : std::string()},
                        {"errorFailureReason", reason.isString() ? reason.stringValue() : std::string()},
                        {"underlyingError", error && error->underlyingError() ? error->underlyingError()->description() : std::string()},
                        {"videoURL", playerItemProvider_->videoURL().absoluteString()}};
  evaluate("onVideoEvent", event, true);
}

// Goes out as a notification on the view and not to the page. finishLoading sends it before
// attaching the item, and the size is -1 by -1 if no usable track is known yet.
void TVXVideoPlayer::notifyPlayerMetadata() {
  auto view = adView_.lock();
  if (!view) return;
  tvx::Size size = videoSize();
  TVXPostNotification(TVXNotificationVideoPlayerMetadataAvailable, view,
                      tvx::Value::dictionary({{TVXVideoPlayerMetadataKeyVideoSize,
                                               tvx::formatString("{%@, %@}", size.width, size.height)}}));
}

void TVXVideoPlayer::notifyMetadata() {
  TVX_CHECK_MAIN_THREAD();
  tvx::Dictionary event;
  for (const auto& track : playerItem_->tracks()) {
    const auto& asset = track->assetTrack();
    if (!asset || asset->mediaType() != tvx::kMediaTypeVideo) continue;
    tvx::Size natural = asset->naturalSize();
    event["bitRate"] = static_cast<double>(asset->estimatedDataRate());
    event["frameRate"] = static_cast<double>(asset->nominalFrameRate());
    event["resolution"] = tvx::formatString("%@x%@", natural.width, natural.height);
    // Only the first video track is described. If there is none, the event still goes out, with at
    // most the MIME type in it.
    break;
  }
  if (auto mime = playerItemProvider_->MIMEType()) event["videoMime"] = *mime;
  evaluate("onMetadataEvent", event, false);
}

void TVXVideoPlayer::notifyVxcacheInfo() {
  tvx::Dictionary event{{"isWrite", false},
                        {"vxcacheHit", playerItemProvider_->vxcacheHit()},
                        {"vxcacheDownloaded", playerItemProvider_->vxcacheDownloaded()},
                        {"vxcacheFileSize", playerItemProvider_->totalBytes()}};
  if (auto first = playerItemProvider_->vxcacheFirstNBytes()) event["vxcacheFirstNBytes"] = *first;
  evaluate("onVxcacheInfoEvent", event, false);
}

// The observer hears the completions of all senders, so this drops those without a cache ID or
// with a buffer that is not this player's.
void TVXVideoPlayer::notifyVxcacheWrite(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value& info = notification.userInfo;
  if (!info.isDictionary()) return;
  const tvx::Value& cacheID = info[TVXCacheMonitorNotificationKeyCacheID];
  if (!cacheID.isString()) return;  // an event needs its cache ID
  auto buffer = std::dynamic_pointer_cast<TVXResourceBuffer>(info[TVXCacheMonitorNotificationKeyResourceBuffer].objectValue());
  // Only the completion of this player's own media-cache file counts.
  auto item = std::dynamic_pointer_cast<TVXAssetLoadingVideoPlayerItem>(playerItemProvider_);
  auto own = item ? item->assetLoader()->mainResourceBuffer() : nullptr;
  // A different buffer object with the same file path also counts as this player's own. A provider
  // that is not an asset-loading item has no buffer to compare, so nothing is sent.
  if (!buffer || !own || (buffer != own && buffer->fileURL().path() != own->fileURL().path())) return;
  evaluate("onVxcacheInfoEvent",
           {{"isWrite", true},
            {"vxcacheCacheId", cacheID.stringValue()},
            {"vxcacheWrittenBytes", buffer->contentLength()},
            {"vxcacheFileName", buffer->fileURL().lastPathComponent()}},
           false);
}

void TVXVideoPlayer::evaluate(const char* function, tvx::Dictionary parameters, bool withPlayerID) const {
  auto view = adView_.lock();
  if (!view) return;
  // An ID of -1 stands for none, and the key is then left out. Metadata and cache events pass
  // false and go without the ID in either case.
  if (withPlayerID && videoConfiguration_->videoPlayerID() != -1) {
    parameters[TVXVideoConfigurationParamPlayerID] = videoConfiguration_->videoPlayerID();
  }
  view->asyncEvaluateFunction(function, tvx::Value(std::move(parameters)));
}
