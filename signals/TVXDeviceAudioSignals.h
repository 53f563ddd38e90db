// The audio state as a request signal (source "da"): an immutable snapshot of the audio
// session taken on the main queue (the platform's session has no route and no output volume:
// none and 0); the app volume and mute are the session's at the time of writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signals/TVXSignalSource.h"

class TVXDeviceAudioSignals : public TVXSignalProtocol {
 public:
  // Main thread.
  TVXDeviceAudioSignals();
  // Main queue; reuses one snapshot for audio_cache_time seconds when that is above 0.
  static TVXSignalSourceRef signalSource();

  void addSignalEntriesToMutableDictionary(tvx::Dictionary& dictionary) override;

  bool isOtherAudioPlaying() const { return isOtherAudioPlaying_; }
  float audioVolume() const { return audioVolume_; }
  std::optional<bool> shouldSilenceAudioValue() const { return shouldSilenceAudioValue_; }
  const std::vector<std::string>& audioRoutePortNames() const { return audioRoutePortNames_; }

 private:
  bool isOtherAudioPlaying_ = false;
  float audioVolume_ = 0;
  std::optional<bool> shouldSilenceAudioValue_;
  std::vector<std::string> audioRoutePortNames_;
};

float TVXClampedFloat(float value, float minimum, float maximum);
// The audio session's output volume (0 without a session).
float TVXDeviceAudioVolume();
// The short names of the current route's outputs (none without a session).
std::vector<std::string> TVXDeviceAudioPortNames();
// One output's short name from its port type, else from its name, else the raw type (or
// "qrx_invalid" when it has none).
std::string TVXDeviceAudioPortName(const std::optional<std::string>& portType, const std::string& portName);
