/*
 * Keeps one process-wide record of the app's audio policy: category, mode, options, whether the
 * session is active or interrupted, and whether another app's audio counts as playing. Category
 * and mode changes are validated before state is touched, then applied under the instance mutex
 * and logged. Activation and category changes both decide, through the same mixing rule, whether
 * the other audio is silenced, and a flag remembers that so deactivation can bring it back. An
 * interruption deactivates the session and blocks activation until it ends; both ends are posted
 * as notifications after the mutex is released.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {
std::mutex gSharedMutex;
std::shared_ptr<AudioSession> gShared;

// The hook drops only the shared reference. Code still holding the old session keeps it alive with
// its old state, while the next sharedInstance() call builds a fresh one.
const bool kResetRegistered = registerResetHook("media.audio-session", [] {
  std::lock_guard lock(gSharedMutex);
  gShared.reset();
});

constexpr std::array<std::string_view, 6> kCategories = {
    kAudioSessionCategoryAmbient, kAudioSessionCategorySoloAmbient, kAudioSessionCategoryPlayback,
    kAudioSessionCategoryRecord, kAudioSessionCategoryPlayAndRecord, kAudioSessionCategoryMultiRoute};
constexpr std::array<std::string_view, 4> kModes = {kAudioSessionModeDefault, kAudioSessionModeMoviePlayback,
                                                     kAudioSessionModeSpokenAudio, kAudioSessionModeVoiceChat};
constexpr uint64_t kKnownOptions = kAudioSessionCategoryOptionMixWithOthers | kAudioSessionCategoryOptionDuckOthers |
                                   kAudioSessionCategoryOptionAllowBluetooth | kAudioSessionCategoryOptionDefaultToSpeaker |
                                   kAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers;

bool known(std::string_view name, const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); }

// Options that only some categories take: the speaker and Bluetooth routes need recording.
bool optionsFit(std::string_view category, uint64_t options) {
  // A single bit outside the known set rejects the whole value, so unknown options are never
  // stored.
  if (options & ~kKnownOptions) return false;
  bool records = category == kAudioSessionCategoryPlayAndRecord || category == kAudioSessionCategoryRecord;
  // Narrower than the Bluetooth rule below: the Record category may take AllowBluetooth but not
  // DefaultToSpeaker, which needs PlayAndRecord.
  if ((options & kAudioSessionCategoryOptionDefaultToSpeaker) && category != kAudioSessionCategoryPlayAndRecord) return false;
  if ((options & kAudioSessionCategoryOptionAllowBluetooth) && !records) return false;
  return true;
}

// Decides whether other audio may keep playing beside this session. Ambient mixes whatever its
// options are; SoloAmbient or Playback mix only with the MixWithOthers bit set.
bool mixes(std::string_view category, uint64_t options) {
  return category == kAudioSessionCategoryAmbient || (options & kAudioSessionCategoryOptionMixWithOthers) != 0;
}
}  // namespace

std::shared_ptr<AudioSession> AudioSession::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = std::shared_ptr<AudioSession>(new AudioSession());
  return gShared;
}

std::string AudioSession::category() const { std::lock_guard lock(mutex_); return category_; }
std::string AudioSession::mode() const { std::lock_guard lock(mutex_); return mode_; }
uint64_t AudioSession::categoryOptions() const { std::lock_guard lock(mutex_); return options_; }
bool AudioSession::isActive() const { std::lock_guard lock(mutex_); return active_; }
bool AudioSession::isMixable() const { std::lock_guard lock(mutex_); return mixes(category_, options_); }
bool AudioSession::isOtherAudioPlaying() const { std::lock_guard lock(mutex_); return otherAudioPlaying_; }
bool AudioSession::secondaryAudioShouldBeSilencedHint() const { std::lock_guard lock(mutex_); return otherAudioPlaying_; }
float AudioSession::applicationVolume() const { std::lock_guard lock(mutex_); return applicationVolume_; }
void AudioSession::setApplicationVolume(float volume) { std::lock_guard lock(mutex_); applicationVolume_ = volume; }
bool AudioSession::isApplicationMuted() const { std::lock_guard lock(mutex_); return applicationMuted_; }
// Muting leaves the stored volume alone, so unmuting needs no saved value.
void AudioSession::setApplicationMuted(bool muted) { std::lock_guard lock(mutex_); applicationMuted_ = muted; }

// Returns false so that callers can report and leave in one statement. A null `error` just drops
// the details. It takes no lock, which lets setActive call it while holding mutex_.
bool AudioSession::fail(ErrorRef* error, long code, const std::string& description) const {
  if (error) *error = Error::withDescription(kOSStatusErrorDomain, code, description);
  return false;
}

// Keeps the current mode. mode() locks and unlocks mutex_ by itself, before the longer overload
// takes it.
bool AudioSession::setCategory(const std::string& category, uint64_t options, ErrorRef* error) {
  return setCategory(category, mode(), options, error);
}

bool AudioSession::setCategory(const std::string& category, const std::string& mode, uint64_t options, ErrorRef* error) {
  if (!known(category, kCategories)) return fail(error, kAudioSessionErrorBadParam, "Unknown audio session category " + category);
  if (!known(mode, kModes)) return fail(error, kAudioSessionErrorBadParam, "Unknown audio session mode " + mode);
  // The checks all come before the lock and the first write, so a rejected call leaves category,
  // mode, options and log as they were.
  if (!optionsFit(category, options)) {
    return fail(error, kAudioSessionErrorBadParam, "Category options " + std::to_string(options) + " do not fit " + category);
  }
  std::lock_guard lock(mutex_);
  // Only real changes are logged: setting the same category, options and mode again succeeds
  // without a new entry.
  if (category != category_ || options != options_) log_.push_back("category " + category + " " + std::to_string(options));
  if (mode != mode_) log_.push_back("mode " + mode);
  category_ = category;
  mode_ = mode;
  options_ = options;
  // An active session that stops mixing silences the other app at once.
  if (active_ && !mixes(category_, options_) && otherAudioPlaying_) {
    otherAudioPlaying_ = false;
    // Remembered so that a later deactivation can restart the other audio.
    otherAudioStoppedByUs_ = true;
  }
  return true;
}

bool AudioSession::setMode(const std::string& mode, ErrorRef* error) {
  if (!known(mode, kModes)) return fail(error, kAudioSessionErrorBadParam, "Unknown audio session mode " + mode);
  std::lock_guard lock(mutex_);
  if (mode != mode_) log_.push_back("mode " + mode);
  mode_ = mode;
  return true;
}

// Example with other audio playing and a category that does not mix: setActive(true) clears
// otherAudioPlaying_ and sets otherAudioStoppedByUs_; setActive(false) with the notify option
// swaps them back. The log then holds "active 1" and "active 0".
bool AudioSession::setActive(bool active, uint64_t options, ErrorRef* error) {
  std::lock_guard lock(mutex_);
  if (active) {
    // Only activation is refused during an interruption; deactivation still succeeds.
    if (interrupted_) return fail(error, kAudioSessionErrorCannotInterruptOthers, "The session is interrupted");
    if (!active_) log_.push_back("active 1");
    active_ = true;
    // Runs even when the session was already active, so a repeated activation silences audio that
    // started in the meantime.
    if (!mixes(category_, options_) && otherAudioPlaying_) {
      otherAudioPlaying_ = false;
      otherAudioStoppedByUs_ = true;
    }
    return true;
  }
  if (active_) log_.push_back("active 0");
  active_ = false;
  // Without the notify option the other audio stays silent and the flag stays set, so a later
  // deactivation with the option can still restart it.
  if ((options & kAudioSessionSetActiveOptionNotifyOthersOnDeactivation) && otherAudioStoppedByUs_) {
    otherAudioPlaying_ = true;
    otherAudioStoppedByUs_ = false;
  }
  return true;
}

std::vector<std::string> AudioSession::changeLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void AudioSession::setOtherAudioPlayingForTesting(bool playing) {
  std::lock_guard lock(mutex_);
  otherAudioPlaying_ = playing;
  // The new state did not come from this session, so a later deactivation must not turn the other
  // audio back on.
  otherAudioStoppedByUs_ = false;
}

void AudioSession::beginInterruptionForTesting() {
  {
    // The inner scope releases mutex_ before posting, so an observer called from the post can use
    // the session's locking methods.
    std::lock_guard lock(mutex_);
    if (interrupted_) return;
    interrupted_ = true;
    if (active_) log_.push_back("active 0");
    active_ = false;
  }
  postInterruption(AudioSessionInterruptionType::Began, false);
}

void AudioSession::endInterruptionForTesting(bool shouldResume) {
  {
    std::lock_guard lock(mutex_);
    // An end without a matching begin posts nothing. The session also stays inactive afterwards: a
    // caller has to activate it again, even when shouldResume is true.
    if (!interrupted_) return;
    interrupted_ = false;
  }
  postInterruption(AudioSessionInterruptionType::Ended, shouldResume);
}

bool AudioSession::isInterruptedForTesting() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

void AudioSession::postInterruption(AudioSessionInterruptionType type, bool shouldResume) {
  Dictionary info;
  info[kAudioSessionInterruptionTypeKey] = Value(static_cast<int64_t>(type));
  // The option key is present only for Ended, with 0 when playback should not resume; a Began
  // notification has the type alone.
  if (type == AudioSessionInterruptionType::Ended) {
    info[kAudioSessionInterruptionOptionKey] = Value(static_cast<int64_t>(shouldResume ? kAudioSessionInterruptionOptionShouldResume : 0));
  }
  NotificationCenter::defaultCenter()->post(kAudioSessionInterruptionNotification, sharedFrom(this), Value(std::move(info)));
}

}  // namespace tvx
