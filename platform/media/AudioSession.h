// The process's audio session: category, mode, category options and activation, the other
// app's audio, the volume and mute the app gives its own players, and interruptions. Interruptions and the other app are driven by test hooks
// (a phone call, a music app). Interruption notifications go to the default notification centre
// with the session as object. Any thread; notifications arrive on the thread that causes them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

namespace tvx {

inline constexpr const char* kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* kAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* kAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* kAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* kAudioSessionCategoryMultiRoute = "AVAudioSessionCategoryMultiRoute";

inline constexpr const char* kAudioSessionModeDefault = "AVAudioSessionModeDefault";
inline constexpr const char* kAudioSessionModeMoviePlayback = "AVAudioSessionModeMoviePlayback";
inline constexpr const char* kAudioSessionModeSpokenAudio = "AVAudioSessionModeSpokenAudio";
inline constexpr const char* kAudioSessionModeVoiceChat = "AVAudioSessionModeVoiceChat";

enum AudioSessionCategoryOptions : uint64_t {
  kAudioSessionCategoryOptionMixWithOthers = 1,
  kAudioSessionCategoryOptionDuckOthers = 2,
  kAudioSessionCategoryOptionAllowBluetooth = 4,
  kAudioSessionCategoryOptionDefaultToSpeaker = 8,
  kAudioSessionCategoryOptionInterruptSpokenAudioAndMixWithOthers = 17,
};
enum AudioSessionSetActiveOptions : uint64_t { kAudioSessionSetActiveOptionNotifyOthersOnDeactivation = 1 };

inline constexpr const char* kAudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* kAudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr const char* kAudioSessionInterruptionOptionKey = "AVAudioSessionInterruptionOptionKey";
enum class AudioSessionInterruptionType : long { Ended = 0, Began = 1 };
inline constexpr long kAudioSessionInterruptionOptionShouldResume = 1;

// Errors of the session (OSStatus codes).
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr long kAudioSessionErrorBadParam = -50;
inline constexpr long kAudioSessionErrorCannotInterruptOthers = 560557684;  // '!int'

class AudioSession : public Object {
 public:
  static std::shared_ptr<AudioSession> sharedInstance();

  std::string category() const;
  std::string mode() const;
  uint64_t categoryOptions() const;
  bool isActive() const;
  // The category plays with the other app's audio (ambient, or mixing asked for).
  bool isMixable() const;
  // Another app plays audio now; the hint says it is audio this app's primary audio should
  // silence (the platform's hint, true while the other app plays).
  bool isOtherAudioPlaying() const;
  bool secondaryAudioShouldBeSilencedHint() const;
  // The volume (as given, 1 at launch) and mute (off at launch) that the app asks its own
  // players to follow; the app sets them (the SDK's application volume and mute).
  float applicationVolume() const;
  void setApplicationVolume(float volume);
  bool isApplicationMuted() const;
  void setApplicationMuted(bool muted);

  // False with an error for an unknown category or mode, or options the category cannot take;
  // nothing changes then.
  bool setCategory(const std::string& category, uint64_t options, ErrorRef* error = nullptr);
  bool setCategory(const std::string& category, const std::string& mode, uint64_t options, ErrorRef* error = nullptr);
  bool setMode(const std::string& mode, ErrorRef* error = nullptr);
  // Activating a category that does not mix stops the other app's audio; deactivating with
  // kAudioSessionSetActiveOptionNotifyOthersOnDeactivation lets it resume. Activation fails
  // during an interruption.
  bool setActive(bool active, uint64_t options = 0, ErrorRef* error = nullptr);

  // Every change that took effect, in order, as "category <name> <options>", "mode <name>",
  // "active 1/0": what a test compares.
  std::vector<std::string> changeLog() const;

  // Test hooks.
  void setOtherAudioPlayingForTesting(bool playing);
  // A phone call: the session is deactivated and Began is posted.
  void beginInterruptionForTesting();
  // The call ended: Ended is posted, with the should-resume option when asked.
  void endInterruptionForTesting(bool shouldResume);
  bool isInterruptedForTesting() const;

 private:
  AudioSession() = default;
  bool fail(ErrorRef* error, long code, const std::string& description) const;
  void postInterruption(AudioSessionInterruptionType type, bool shouldResume);

  mutable std::mutex mutex_;
  std::string category_ = kAudioSessionCategorySoloAmbient;
  std::string mode_ = kAudioSessionModeDefault;
  uint64_t options_ = 0;
  bool active_ = false;
  bool otherAudioPlaying_ = false;
  float applicationVolume_ = 1;
  bool applicationMuted_ = false;
  bool otherAudioStoppedByUs_ = false;
  bool interrupted_ = false;
  std::vector<std::string> log_;
};

}  // namespace tvx
