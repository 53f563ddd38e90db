/*
 * Reports the audio state as request signals. The source's block runs on the main queue and either
 * builds a snapshot or hands out the cached one while it is young enough. Writing entries then
 * uses the snapshot's fields, except for the app's volume and mute, which are asked of the session
 * at that moment.
 */
#include "signals/TVXDeviceAudioSignals.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/media/AudioSession.h"
#include "signals/TVXDevice.h"

namespace {

// The "" key is deliberate input handling: a port without a type is looked up as "" and so becomes
// "qrx_invalid".
const std::map<std::string, std::string, std::less<>>& portNameTable() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"LineOut", "qrx_lo"},         {"Headphones", "qrx_h"},       {"BluetoothA2DPOutput", "qrx_ba2dp"},
      {"Receiver", "qrx_bir"},       {"Speaker", "qrx_bis"},        {"HDMIOutput", "qrx_hdmi"},
      {"AirPlay", "qrx_ap"},         {"", "qrx_invalid"},
  };
  return table;
}

// The snapshot kept for audio_cache_time; main queue only.
struct CachedSnapshot {
  std::shared_ptr<TVXDeviceAudioSignals> signals;
  int64_t takenAt = 0;  // microseconds since boot
};
CachedSnapshot& cachedSnapshot() {
  static CachedSnapshot snapshot;
  return snapshot;
}
// Initialising this constant registers the hook at program start; a reset then drops the snapshot
// and its time together.
const bool kResetRegistered = tvx::registerResetHook("signals.audio-snapshot", [] { cachedSnapshot() = {}; });

}  // namespace

// The upper bound is applied last: with 0 and 1, 1.5 becomes 1 and -0.2 becomes 0.
float TVXClampedFloat(float value, float minimum, float maximum) { return std::min(std::max(value, minimum), maximum); }

float TVXDeviceAudioVolume() { return 0; }

std::vector<std::string> TVXDeviceAudioPortNames() { return {}; }

// Type "Speaker" gives "qrx_bis" whatever the name; an unlisted type "X" named "Headphones" gives
// "qrx_h"; with an unlisted name it stays "X".
std::string TVXDeviceAudioPortName(const std::optional<std::string>& portType, const std::string& portName) {
  const auto& table = portNameTable();
  auto byType = table.find(portType.value_or(""));
  if (byType != table.end()) return byType->second;
  auto byName = table.find(portName);
  // Without the empty check, an unlisted type with no name would match the "" key and lose its raw
  // type.
  if (byName != table.end() && !portName.empty()) return byName->second;
  return portType.value_or("qrx_invalid");
}

TVXDeviceAudioSignals::TVXDeviceAudioSignals()
    : isOtherAudioPlaying_(tvx::AudioSession::sharedInstance()->isOtherAudioPlaying()),
      audioVolume_(TVXDeviceAudioVolume()),
      audioRoutePortNames_(TVXDeviceAudioPortNames()) {
  TVX_CHECK_MAIN_THREAD();
  if (!TVXIsSimulator()) shouldSilenceAudioValue_ = tvx::AudioSession::sharedInstance()->secondaryAudioShouldBeSilencedHint();
}

TVXSignalSourceRef TVXDeviceAudioSignals::signalSource() {
  return std::make_shared<TVXBlockSignalSource>(tvx::DispatchQueue::main(), []() -> TVXSignalRef {
    const double cacheTime = tvx::setting(tvx::settings::AudioSignalsCacheDuration);
    if (cacheTime <= 0) return std::make_shared<TVXDeviceAudioSignals>();
    auto& cached = cachedSnapshot();
    const int64_t now = TVXTimeSinceBootMicroseconds();
    // With a cache time of 5, a snapshot taken at second 2 is replaced from second 7 on.
    if (!cached.signals || TVXSecondsBetweenMicroseconds(cached.takenAt, now) >= cacheTime) {
      cached.signals = std::make_shared<TVXDeviceAudioSignals>();
      cached.takenAt = now;
    }
    return cached.signals;
  });
}

void TVXDeviceAudioSignals::addSignalEntriesToMutableDictionary(tvx::Dictionary& d) {
  tvx::Array ports(audioRoutePortNames_.begin(), audioRoutePortNames_.end());
  d["ios_audio_ports"] = std::move(ports);
  d["ios_output_volume"] = audioVolume_;
  d["is_other_audio_playing"] = isOtherAudioPlaying_ ? 1 : 0;
  auto session = tvx::AudioSession::sharedInstance();
  d["ios_app_volume"] = TVXClampedFloat(session->applicationVolume(), 0, 1);
  d["ios_app_muted"] = session->isApplicationMuted() ? 1 : 0;
  if (shouldSilenceAudioValue_) d["should_silence_audio"] = *shouldSilenceAudioValue_ ? 1 : 0;
}
