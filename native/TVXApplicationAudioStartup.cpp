// Makes the SDK's application volume and mute the audio/video manager's.
#include "TavrixMobileAds/TVXAudioVideoManager.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/ResetHooks.h"

namespace {

class ManagedApplicationAudio : public tvx::ApplicationAudioSeam {
 public:
  explicit ManagedApplicationAudio(const tvx::ObjectRef& sender) : manager_(TVXAudioVideoManager::create(sender)) {}
  void setApplicationVolume(float volume) override { manager_->setApplicationVolume(volume); }
  float applicationVolume() const override { return manager_->applicationVolume(); }
  void setApplicationMuted(bool muted) override { manager_->setApplicationMuted(muted); }
  bool applicationMuted() const override { return manager_->applicationMuted(); }
  std::shared_ptr<TVXAudioVideoManager> manager() const override { return manager_; }

 private:
  std::shared_ptr<TVXAudioVideoManager> manager_;
};

// Installed at load and again before each test, since tests may replace it.
void install() {
  tvx::setApplicationAudioMaker([](const tvx::ObjectRef& sender) -> std::shared_ptr<tvx::ApplicationAudioSeam> {
    return std::make_shared<ManagedApplicationAudio>(sender);
  });
}

const bool kInstalled = [] {
  install();
  return tvx::registerResetHook("native.application-audio-seam", [] { install(); });
}();

}  // namespace
