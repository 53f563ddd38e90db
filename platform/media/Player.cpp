/*
 * Runs playback as a clock model: a player stores the item time at an anchor instant and derives
 * the current time from the elapsed nanoseconds and the rate. Asset changes are folded into one
 * refresh on the main queue, which recomputes the item's buffer state and then calls the player's
 * update. That method decides whether time runs, sets the next clock wake-up and fires time
 * observers; rate changes, seeks and item swaps all end in it. Player and item each have a mutex;
 * neither is held while the other is taken, and changes are announced after unlocking.
 */
#include "platform/media/Player.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ThreadChecks.h"
#include "platform/media/AudioSession.h"

namespace tvx {

namespace {
// Tolerance in seconds for comparing times that went through floating-point arithmetic; without it
// a wake-up landing a hair before a boundary or the end would miss it.
constexpr double kEpsilon = 1e-6;
constexpr int32_t kReportedTimescale = 600;

// Rounds to the nearest 1/600 s: 0.1234 s is 74.04 units and becomes 74/600.
MediaTime timeFromSeconds(double s) { return MediaTime::makeWithSeconds(s, kReportedTimescale); }

// The end of the loaded range that holds `t`; `t` itself when none does.
double rangeEndAt(const std::vector<std::pair<double, double>>& ranges, double t) {
  for (const auto& [start, end] : ranges) {
    // With ranges 0-5 and 8-12, a time of 3 gives 5. A time of 5 counts as past the first range
    // and comes back as 5, so callers see zero seconds ahead.
    if (start <= t + kEpsilon && t < end - kEpsilon) return end;
  }
  return t;
}
}  // namespace

// ----- items

PlayerItem::PlayerItem(std::shared_ptr<URLAsset> asset) : asset_(std::move(asset)) {}

std::shared_ptr<PlayerItem> PlayerItem::createWithAsset(const std::shared_ptr<URLAsset>& asset) {
  if (!asset) return nullptr;
  // A shared_ptr must own the item before setUp asks for a weak pointer to it; inside the
  // constructor there is no owner yet.
  auto item = std::shared_ptr<PlayerItem>(new PlayerItem(asset));
  item->setUp();
  return item;
}

std::shared_ptr<PlayerItem> PlayerItem::createWithURL(const URL& url) { return createWithAsset(URLAsset::create(url)); }

void PlayerItem::setUp() {
  std::weak_ptr<PlayerItem> weakSelf = weakFrom(this);
  // The item owns the asset, so a handler stored there with a strong reference to the item would
  // keep both alive. The destructor unregisters it by this ID.
  changeHandlerID_ = asset_->addChangeHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->scheduleRefresh();
  });
}

PlayerItem::~PlayerItem() { asset_->removeChangeHandler(changeHandlerID_); }

PlayerItem::Status PlayerItem::status() const { std::lock_guard l(mutex_); return status_; }
ErrorRef PlayerItem::error() const { std::lock_guard l(mutex_); return error_; }

MediaTime PlayerItem::duration() const {
  std::lock_guard l(mutex_);
  return duration_ < 0 ? MediaTime::indefinite() : timeFromSeconds(duration_);
}

double PlayerItem::currentSeconds() const {
  // Declared outside the locked block on purpose. If this turns out to be the last reference,
  // ~Player runs when it goes and calls detach, which locks the item's mutex again.
  std::shared_ptr<Player> player;
  double stored;
  {
    std::lock_guard l(mutex_);
    player = player_.lock();
    stored = storedTime_;
  }
  return player ? player->currentSeconds() : stored;
}

MediaTime PlayerItem::currentTime() const { return timeFromSeconds(currentSeconds()); }

std::vector<MediaTimeRange> PlayerItem::loadedTimeRanges() const {
  // Read before locking, because currentSeconds takes the same non-recursive mutex.
  double t = currentSeconds();
  std::lock_guard l(mutex_);
  std::vector<MediaTimeRange> out;
  for (const auto& [start, end] : ranges_) out.push_back(MediaTimeRange::fromSeconds(start, end));
  auto holding = std::find_if(out.begin(), out.end(), [&](const MediaTimeRange& r) { return r.containsTime(timeFromSeconds(t)); });
  // Moves only the holding range to the front and shifts the earlier ones back by one: A, B, C
  // with C holding becomes C, A, B.
  if (holding != out.end()) std::rotate(out.begin(), holding, holding + 1);
  return out;
}

bool PlayerItem::isPlaybackLikelyToKeepUp() const { std::lock_guard l(mutex_); return keepUp_; }
bool PlayerItem::isPlaybackBufferEmpty() const { std::lock_guard l(mutex_); return empty_; }
bool PlayerItem::isPlaybackBufferFull() const { std::lock_guard l(mutex_); return full_; }
std::vector<std::shared_ptr<PlayerItemTrack>> PlayerItem::tracks() const { std::lock_guard l(mutex_); return tracks_; }
Size PlayerItem::presentationSize() const { std::lock_guard l(mutex_); return presentationSize_; }

std::vector<PlayerItemAccessLogEvent> PlayerItem::accessLog() const {
  PlayerItemAccessLogEvent event;
  event.uri = asset_->url().absoluteString();
  event.numberOfBytesTransferred = asset_->bytesTransferred();
  std::lock_guard l(mutex_);
  event.numberOfStalls = stalls_;
  event.indicatedBitrate = indicatedBitrate_;
  return {event};
}

void PlayerItem::scheduleRefresh() {
  // Folds a burst of asset changes into one posted refresh: whoever finds the flag already set
  // leaves the work to the block that is waiting.
  if (refreshPosted_.exchange(true)) return;
  std::weak_ptr<PlayerItem> weakSelf = weakFrom(this);
  DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Cleared before the refresh reads the asset, so a change that arrives during the refresh
    // posts another one instead of being lost.
    self->refreshPosted_ = false;
    self->refresh();
    std::shared_ptr<Player> player;
    {
      std::lock_guard l(self->mutex_);
      player = self->player_.lock();
    }
    // The refresh comes first because update copies the ranges, status and keep-up flag that it
    // has just stored.
    if (player) player->update();
  });
}

// Takes one snapshot of the asset and of the time, then updates the fields under the lock and
// collects the keys that changed. Status moves from Unknown to ReadyToPlay or Failed; Failed is
// final here, and duration and tracks are taken over once, on leaving Unknown.
void PlayerItem::refresh() {
  TVX_CHECK_MAIN_THREAD();
  URLAsset::State state = asset_->state();
  // Needs the item's and then the player's mutex, so it has to happen before the lock below.
  double t = currentSeconds();
  std::vector<const char*> changes;
  {
    std::lock_guard l(mutex_);
    auto set = [&](auto& field, auto value, const char* key) {
      if (field != value) {
        field = value;
        changes.push_back(key);
      }
    };
    if (status_ != Status::Failed) {
      if (state.failure) {
        error_ = state.failure;
        set(status_, Status::Failed, "status");
      } else if (state.info && status_ == Status::Unknown) {
        set(duration_, state.info->duration, "duration");
        std::vector<std::shared_ptr<PlayerItemTrack>> tracks;
        indicatedBitrate_ = 0;
        for (const auto& info : state.info->tracks) {
          tracks.push_back(std::make_shared<PlayerItemTrack>(AssetTrack::make(info)));
          indicatedBitrate_ += info.estimatedDataRate;
          // The first video track with a non-zero size decides; later ones find the size already
          // set.
          if (info.mediaType == kMediaTypeVideo && presentationSize_ == Size{}) {
            Size turned = info.preferredTransform.apply(info.naturalSize);
            // A quarter turn can make a side negative: -1080 by 1920 is reported as 1080 by 1920.
            presentationSize_ = Size{std::fabs(turned.width), std::fabs(turned.height)};
            changes.push_back("presentationSize");
          }
        }
        tracks_ = std::move(tracks);
        // Queued ahead of the status, so an observer that reacts to ReadyToPlay comes after the
        // news of duration, size and tracks.
        changes.push_back("tracks");
        set(status_, Status::ReadyToPlay, "status");
      }
    }
    loadError_ = state.loadError;
    bool ready = status_ == Status::ReadyToPlay;
    set(ranges_, ready ? state.loadedRanges : std::vector<std::pair<double, double>>{}, "loadedTimeRanges");
    // Seconds of contiguous data from the current time on; data behind a gap does not count. Near
    // the end, less than kLikelyToKeepUpSeconds is enough: at 59.6 of 60 seconds, the remaining
    // 0.4 will do.
    double ahead = rangeEndAt(ranges_, t) - t;
    bool atEnd = ready && t >= duration_ - kEpsilon;
    set(keepUp_, ready && (atEnd || ahead >= std::min(kLikelyToKeepUpSeconds, duration_ - t) - kEpsilon), "playbackLikelyToKeepUp");
    set(full_, ready && state.missingOffset < 0, "playbackBufferFull");
    set(empty_, !ready || (ahead <= kEpsilon && !atEnd), "playbackBufferEmpty");
  }
  // Announced without the lock, since an observer that reads a property of this item would lock
  // the same mutex.
  for (const char* key : changes) didChangeValueForKey(key);
}

// Called by the player without its own mutex held. Loading is started and pointed at the time the
// item kept from its last player, or 0 for a new item.
void PlayerItem::attach(const std::shared_ptr<Player>& player) {
  double t;
  {
    std::lock_guard l(mutex_);
    player_ = player;
    t = storedTime_;
  }
  asset_->startLoading();
  asset_->setPlaybackTime(t);
  // The asset may already be loaded and have no further change to report, so one refresh is asked
  // for here.
  scheduleRefresh();
}

void PlayerItem::detach(double atTime) {
  std::lock_guard l(mutex_);
  player_.reset();
  // From now on currentSeconds answers with this value, and a later player starts the item from
  // it.
  storedTime_ = atTime;
}

void PlayerItem::failPlayback(const ErrorRef& cause) {
  Dictionary userInfo;
  userInfo["NSLocalizedDescription"] = Value("The media stopped arriving");
  if (cause) userInfo[kErrorUnderlyingErrorKey] = Value(cause);
  ErrorRef error = Error::make(kMediaErrorDomain, kMediaErrorUnknown, Value(std::move(userInfo)));
  {
    std::lock_guard l(mutex_);
    // An item fails once: a second call, or one after a loading failure, neither replaces the
    // first error nor posts again.
    if (status_ == Status::Failed) return;
    status_ = Status::Failed;
    error_ = error;
  }
  didChangeValueForKey("status");
  Dictionary info;
  info[kPlayerItemFailedToPlayToEndTimeErrorKey] = Value(error);
  NotificationCenter::defaultCenter()->post(kPlayerItemFailedToPlayToEndTimeNotification, sharedFrom(this), Value(std::move(info)));
}

// ----- players

struct Player::TimeObserver : Object {
  // Selects the fields in use: interval, periodicBlock and nextFire when true, times and
  // boundaryBlock when false.
  bool periodic = true;
  double interval = 0;
  std::vector<double> times;
  DispatchQueueRef queue;
  std::function<void(MediaTime)> periodicBlock;
  std::function<void()> boundaryBlock;
  // Item seconds of the next tick, a multiple of interval; read and advanced under the player's
  // mutex.
  double nextFire = 0;
  // Atomic because blocks on the observer's queue test it without the player's mutex, just before
  // they call out.
  std::atomic<bool> removed{false};
};

Player::Player() = default;

std::shared_ptr<Player> Player::create() {
  auto player = std::shared_ptr<Player>(new Player());
  player->setUp();
  return player;
}

std::shared_ptr<Player> Player::createWithPlayerItem(const std::shared_ptr<PlayerItem>& item) {
  auto player = create();
  if (!item) return player;
  if (isMainThread()) {
    player->replaceCurrentItemWithPlayerItem(item);
  } else {
    // The block holds a strong reference, so the player lives until the item is in place. Until
    // then currentItem returns null to the caller.
    DispatchQueue::main()->async([player, item] { player->replaceCurrentItemWithPlayerItem(item); });
  }
  return player;
}

void Player::setUp() {
  std::weak_ptr<Player> weakSelf = weakFrom(this);
  // An interruption (a call) pauses playback; nothing resumes it by itself.
  interruptionToken_ = NotificationCenter::defaultCenter()->addObserver(
      kAudioSessionInterruptionNotification, nullptr, DispatchQueue::main(), [weakSelf](const Notification& n) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (n.userInfo[kAudioSessionInterruptionTypeKey].integerValue() == static_cast<int64_t>(AudioSessionInterruptionType::Began)) {
          self->setRate(0);
        }
      });
}

Player::~Player() {
  if (wakeUp_) Clock::shared().cancel(wakeUp_);
  if (interruptionToken_) NotificationCenter::defaultCenter()->removeObserver(interruptionToken_);
  for (auto& o : observers_) o->removed = true;
  if (item_) item_->detach(anchorTime_);
}

std::shared_ptr<PlayerItem> Player::currentItem() const { std::lock_guard l(mutex_); return item_; }
float Player::rate() const { std::lock_guard l(mutex_); return rate_; }
float Player::volume() const { std::lock_guard l(mutex_); return volume_; }
bool Player::isMuted() const { std::lock_guard l(mutex_); return muted_; }
Player::TimeControlStatus Player::timeControlStatus() const { std::lock_guard l(mutex_); return timeControl_; }
bool Player::automaticallyWaitsToMinimizeStalling() const { std::lock_guard l(mutex_); return autoWait_; }

std::optional<std::string> Player::reasonForWaitingToPlay() const {
  std::lock_guard l(mutex_);
  // The reason follows the control status, not the rate. An item that is still loading also
  // reports the stall reason; the other one means there is no item.
  if (timeControl_ != TimeControlStatus::WaitingToPlayAtSpecifiedRate) return std::nullopt;
  return item_ ? kPlayerWaitingToMinimizeStallsReason : kPlayerWaitingWithNoItemToPlayReason;
}

void Player::setAutomaticallyWaitsToMinimizeStalling(bool on) {
  {
    std::lock_guard l(mutex_);
    autoWait_ = on;
  }
  update();
}

void Player::setVolume(float volume) {
  if (!std::isfinite(volume)) return;
  {
    std::lock_guard l(mutex_);
    // Clamped before the comparison, so asking for 1.5 when the volume is already 1 announces
    // nothing.
    float v = std::clamp(volume, 0.0f, 1.0f);
    if (v == volume_) return;
    volume_ = v;
  }
  didChangeValueForKey("volume");
}

void Player::setMuted(bool muted) {
  {
    std::lock_guard l(mutex_);
    if (muted == muted_) return;
    muted_ = muted;
  }
  didChangeValueForKey("muted");
}

// REQUIRES: mutex_. From anchor 10 at rate 1.5, four seconds later gives 16, but with runEnd_ at
// 14 the answer is 14. The cap keeps time from running past the data when the wake-up is handled
// late.
double Player::currentSecondsLocked() const {
  if (!running_) return anchorTime_;
  double elapsed = static_cast<double>(Clock::shared().nanosecondsSinceBoot() - anchorNanos_) / 1e9;
  return std::min(anchorTime_ + elapsed * rate_, runEnd_);
}

// REQUIRES: mutex_. Folds the elapsed time into the anchor without moving the current time. It has
// to run before rate_ or running_ changes, because it relies on their old values.
void Player::reanchorLocked() {
  anchorTime_ = currentSecondsLocked();
  anchorNanos_ = Clock::shared().nanosecondsSinceBoot();
}

MediaTime Player::currentTime() const { return timeFromSeconds(currentSeconds()); }

double Player::currentSeconds() const {
  std::lock_guard l(mutex_);
  return currentSecondsLocked();
}

void Player::setRate(float rate) {
  TVX_CHECK_MAIN_THREAD();
  if (!std::isfinite(rate) || rate < 0) return;
  {
    std::lock_guard l(mutex_);
    if (rate == rate_) return;
    // Time so far counts at the old rate: from anchor 10, three seconds at rate 2 make 16.
    // Changing the rate first would turn that into 13 at rate 1.
    reanchorLocked();
    rate_ = rate;
    // Playing again after the end lets the end be reported anew.
    if (rate > 0) endReported_ = false;
  }
  didChangeValueForKey("rate");
  update();
}

void Player::replaceCurrentItemWithPlayerItem(const std::shared_ptr<PlayerItem>& item) {
  TVX_CHECK_MAIN_THREAD();
  if (item) {
    std::shared_ptr<Player> owner;
    {
      std::lock_guard l(item->mutex_);
      owner = item->player_.lock();
    }
    // Setting the current item again is a no-op, so its time and anchor stay untouched.
    if (owner.get() == this) return;
    if (owner) throw Exception(kInvalidArgumentException, "An item cannot play in more than one player");
  }
  double startAt = item ? item->currentSeconds() : 0;
  std::shared_ptr<PlayerItem> old;
  double oldTime;
  {
    std::lock_guard l(mutex_);
    if (item_ == item) return;
    // Must be read before the anchor is overwritten, as it is the time the old item will keep.
    oldTime = currentSecondsLocked();
    // Keeps the old item alive past the unlock, both for detach and so that its destructor cannot
    // run under this mutex.
    old = item_;
    item_ = item;
    // The rate is left alone, so a playing player goes on with the new item, but that item has to
    // meet the start conditions in update.
    running_ = false;
    anchorTime_ = startAt;
    anchorNanos_ = Clock::shared().nanosecondsSinceBoot();
    endReported_ = false;
  }
  if (old) old->detach(oldTime);
  if (item) item->attach(sharedFrom(this));
  didChangeValueForKey("currentItem");
  update(true);
}

void Player::seekToTime(const MediaTime& time, std::function<void(bool)> completion) {
  TVX_CHECK_MAIN_THREAD();
  uint64_t generation;
  std::shared_ptr<PlayerItem> item;
  {
    std::lock_guard l(mutex_);
    item = item_;
    // Counted even for a seek that is rejected below, so a completion still waiting from an
    // earlier seek reports false.
    generation = ++seekGeneration_;
  }
  std::weak_ptr<Player> weakSelf = weakFrom(this);
  auto finish = [weakSelf, generation, completion](bool ok) {
    if (!completion) return;
    // Posted in each case, also on rejection, so the completion never runs inside seekToTime. The
    // generation is compared when the block runs, which lets a seek made in between turn the
    // result to false.
    DispatchQueue::main()->async([weakSelf, generation, completion, ok] {
      auto self = weakSelf.lock();
      bool latest = self && self->seekGeneration_ == generation;
      completion(ok && latest);
    });
  };
  if (!time.isNumeric() || !item) {
    finish(false);
    return;
  }
  double t = std::max(0.0, time.seconds());
  double duration = item->duration().isNumeric() ? item->duration().seconds() : -1;
  // With an unknown duration (-1) there is no upper limit yet, and only negative times are raised
  // to 0.
  if (duration >= 0) t = std::min(t, duration);
  {
    std::lock_guard l(mutex_);
    running_ = false;
    anchorTime_ = t;
    anchorNanos_ = Clock::shared().nanosecondsSinceBoot();
    if (duration < 0 || t < duration - kEpsilon) endReported_ = false;
  }
  update(true);
  // Success means the clock has moved; it does not wait for data at the new time.
  finish(true);
}

// Copies the item's state under the item's lock, decides under the player's lock, then announces
// with neither held. Time runs only with a ready item, a positive rate and data ahead; otherwise
// the player ends up paused or waiting.
void Player::update(bool jumped) {
  TVX_CHECK_MAIN_THREAD();
  std::shared_ptr<PlayerItem> item = currentItem();
  bool ready = false, keepUp = false;
  double duration = 0;
  std::vector<std::pair<double, double>> ranges;
  ErrorRef loadError;
  if (item) {
    std::lock_guard l(item->mutex_);
    ready = item->status_ == PlayerItem::Status::ReadyToPlay;
    duration = item->duration_;
    ranges = item->ranges_;
    keepUp = item->keepUp_;
    loadError = item->loadError_;
  }
  bool rateChanged = false, controlChanged = false, stalled = false, ended = false, failed = false, startedOrStopped;
  double from, t;
  {
    std::lock_guard l(mutex_);
    from = lastObservedTime_;
    bool wasRunning = running_;
    // Brings the anchor up to now while running_, rate_ and runEnd_ still describe the stretch
    // just played; running_ is cleared only afterwards.
    reanchorLocked();
    t = anchorTime_;
    TimeControlStatus control = TimeControlStatus::Paused;
    running_ = false;
    if (!item || !ready) {
      control = rate_ > 0 ? TimeControlStatus::WaitingToPlayAtSpecifiedRate : TimeControlStatus::Paused;
    } else if (rate_ > 0) {
      // Time may run to the end of the contiguous data or of the item, whichever is first. If no
      // range holds t, this equals t and the last branch is taken.
      double end = std::min(rangeEndAt(ranges, t), duration);
      if (t >= duration - kEpsilon) {
        anchorTime_ = t = duration;
        // Reported once per arrival; a positive setRate or a seek to before the end arms it again.
        if (!endReported_) {
          endReported_ = ended = true;
          rate_ = 0;
          rateChanged = true;
        }
      } else if (end - t > kEpsilon) {
        // The keep-up flag matters for starting only. Playback that is already running continues
        // on a short buffer until the data is used up.
        if (wasRunning || !autoWait_ || keepUp) {
          running_ = true;
          runEnd_ = end;
          control = TimeControlStatus::Playing;
        } else {
          control = TimeControlStatus::WaitingToPlayAtSpecifiedRate;
        }
      } else {
        // Out of data counts as a stall only if time was running; a player that never got going is
        // merely waiting. A load error means no more is coming, so it fails instead of waiting.
        stalled = wasRunning;
        if (loadError) {
          failed = true;
          rate_ = 0;
          rateChanged = true;
        } else if (autoWait_) {
          control = TimeControlStatus::WaitingToPlayAtSpecifiedRate;
        } else if (wasRunning) {
          rate_ = 0;
          rateChanged = true;
        } else {
          control = TimeControlStatus::WaitingToPlayAtSpecifiedRate;  // asked to play with no data yet
        }
      }
    }
    controlChanged = control != timeControl_;
    timeControl_ = control;
    startedOrStopped = wasRunning != running_;
    lastObservedTime_ = t;
    scheduleWakeUpLocked(t);
  }
  // Tells the asset where playback stands, with both mutexes released.
  if (item) item->asset()->setPlaybackTime(t);
  if (rateChanged) didChangeValueForKey("rate");
  if (controlChanged) didChangeValueForKey("timeControlStatus");
  fireObservers(from, t, jumped, startedOrStopped);
  // Refreshed before the notifications go out, so listeners that read the buffer flags see them
  // for the new time.
  if (item && (stalled || ended || failed || jumped || startedOrStopped)) item->refresh();
  if (stalled && item) {
    {
      std::lock_guard l(item->mutex_);
      ++item->stalls_;
    }
    NotificationCenter::defaultCenter()->post(kPlayerItemPlaybackStalledNotification, item);
  }
  if (ended && item) NotificationCenter::defaultCenter()->post(kPlayerItemDidPlayToEndTimeNotification, item);
  if (failed && item) item->failPlayback(loadError);
}

// REQUIRES: mutex_. The next moment time needs a look: the end of the data or the item, or the
// next observer time.
void Player::scheduleWakeUpLocked(double t) {
  // There is one pending entry at most, and 0 means none. An update already posted by a cancelled
  // entry just recomputes the state.
  if (wakeUp_) Clock::shared().cancel(wakeUp_);
  wakeUp_ = 0;
  if (!running_ || rate_ <= 0) return;
  double next = runEnd_;
  for (const auto& o : observers_) {
    if (o->periodic) {
      // A tick that is already due counts as now, not as a moment in the past.
      next = std::min(next, std::max(o->nextFire, t));
    } else {
      for (double b : o->times) {
        if (b > t + kEpsilon) next = std::min(next, b);
      }
    }
  }
  // Item seconds become clock seconds: 3 seconds of item time at rate 1.5 are due in 2. Rounding
  // up to whole nanoseconds avoids waking just short of the target.
  double wait = std::max(0.0, (next - t) / rate_);
  uint64_t deadline = Clock::shared().nanosecondsSinceBoot() + static_cast<uint64_t>(std::ceil(wait * 1e9));
  std::weak_ptr<Player> weakSelf = weakFrom(this);
  wakeUp_ = Clock::shared().schedule(deadline, [weakSelf] {
    DispatchQueue::main()->async([weakSelf] {
      if (auto self = weakSelf.lock()) self->update();
    });
  });
}

// Picks the observers that are due under the lock and posts their blocks after it. Periodic ones
// also fire on jumps, starts and stops; boundary ones need playback to have crossed a time, so a
// jump skips them.
void Player::fireObservers(double from, double to, bool jumped, bool startedOrStopped) {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard l(mutex_);
    for (const auto& o : observers_) {
      auto queue = o->queue ? o->queue : DispatchQueue::main();
      std::weak_ptr<TimeObserver> weakObserver = o;
      if (o->periodic) {
        if (jumped || startedOrStopped || to >= o->nextFire - kEpsilon) {
          // The next multiple after now: at 1.2 with interval 0.5, floor(2.4) + 1 = 3 gives 1.5.
          // The tolerance makes a tick at 1.4999999 count as 1.5, so the next is 2.0 and not 1.5
          // again.
          o->nextFire = (std::floor(to / o->interval + kEpsilon) + 1) * o->interval;
          MediaTime now = timeFromSeconds(to);
          calls.push_back([queue, weakObserver, now] {
            queue->async([weakObserver, now] {
              auto observer = weakObserver.lock();
              if (observer && !observer->removed) observer->periodicBlock(now);
            });
          });
        }
      } else if (!jumped) {
        for (double b : o->times) {
          // Both sides shift by the tolerance, so a time reached a hair early fires now and is not
          // matched again by the next update.
          if (from < b - kEpsilon && b <= to + kEpsilon) {
            calls.push_back([queue, weakObserver] {
              queue->async([weakObserver] {
                auto observer = weakObserver.lock();
                if (observer && !observer->removed) observer->boundaryBlock();
              });
            });
            // One call per update, however many of the observer's times were crossed.
            break;
          }
        }
      }
    }
    // The wake-up set in update still used the old nextFire values, which would be due at once;
    // now that they have advanced it is computed again.
    if (!calls.empty() && running_) scheduleWakeUpLocked(to);
  }
  for (auto& c : calls) c();
}

ObjectRef Player::addPeriodicTimeObserverForInterval(const MediaTime& interval, DispatchQueueRef queue,
                                                     std::function<void(MediaTime)> block) {
  double seconds = interval.isNumeric() ? interval.seconds() : 0;
  // Written as a negation so that NaN is refused too. Non-numeric intervals arrive here as 0.
  if (!(seconds > 0) || !block) throw Exception(kInvalidArgumentException, "A periodic time observer needs a positive interval and a block");
  auto observer = std::make_shared<TimeObserver>();
  observer->interval = seconds;
  observer->queue = std::move(queue);
  observer->periodicBlock = std::move(block);
  {
    std::lock_guard l(mutex_);
    double t = currentSecondsLocked();
    // Ticks fall on multiples of the interval counted from item time 0, not from the moment of
    // registration.
    observer->nextFire = (std::floor(t / seconds + kEpsilon) + 1) * seconds;
    observers_.push_back(observer);
    // The pending wake-up may lie beyond the new observer's first tick, so it is worked out again.
    scheduleWakeUpLocked(t);
  }
  return observer;
}

ObjectRef Player::addBoundaryTimeObserverForTimes(const std::vector<MediaTime>& times, DispatchQueueRef queue,
                                                  std::function<void()> block) {
  if (times.empty() || !block) throw Exception(kInvalidArgumentException, "A boundary time observer needs times and a block");
  auto observer = std::make_shared<TimeObserver>();
  observer->periodic = false;
  for (const auto& t : times) {
    // Non-numeric times are dropped silently. The order does not matter, as the whole list is
    // scanned for the next time and for crossings.
    if (t.isNumeric()) observer->times.push_back(t.seconds());
  }
  observer->queue = std::move(queue);
  observer->boundaryBlock = std::move(block);
  {
    std::lock_guard l(mutex_);
    observers_.push_back(observer);
    scheduleWakeUpLocked(currentSecondsLocked());
  }
  return observer;
}

void Player::removeTimeObserver(const ObjectRef& token) {
  // A null token or one of another type ends here without effect.
  auto observer = std::dynamic_pointer_cast<TimeObserver>(token);
  if (!observer) return;
  // Set before the observer leaves the list, so blocks already posted to its queue find it and
  // skip the call.
  observer->removed = true;
  std::lock_guard l(mutex_);
  std::erase(observers_, observer);
}

}  // namespace tvx
