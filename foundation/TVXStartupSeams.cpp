/*
 * Holds the startup service functions and the maker of the application audio object behind one
 * mutex. Services are kept as two sets: an install writes both, while an update or a swap touches
 * only the set in use. The reset hook copies the installed set back over the one in use, and the
 * seam probes look at the installed set.
 */
#include "foundation/TVXStartupSeams.h"

#include <atomic>
#include <mutex>

#include "foundation/TVXSeamRegistry.h"
#include "platform/foundation/ResetHooks.h"

namespace tvx {

namespace {

// Fallback that remembers volume and mute without applying them to any output. The two values are
// independent: muting at volume 0.5 still reports 0.5.
class StoredApplicationAudio : public ApplicationAudioSeam {
 public:
  void setApplicationVolume(float volume) override { volume_ = volume; }
  float applicationVolume() const override { return volume_; }
  void setApplicationMuted(bool muted) override { muted_ = muted; }
  bool applicationMuted() const override { return muted_; }

 private:
  std::atomic<float> volume_{1.0f};
  std::atomic<bool> muted_{false};
};

struct Seams {
  // Guards the members below. It is not recursive, so code run while it is held must not call the
  // functions of this file that lock it.
  std::mutex mutex;
  ApplicationAudioMaker audioMaker;
  StartupServices installed;  // what the modules installed at load
  StartupServices services;   // in use: the installed set unless a test replaced members
};

Seams& seams() {
  // Built on first use, so static initializers elsewhere can install before this file's own have
  // run, and never deleted, so it stays usable during exit.
  static auto* s = new Seams();
  return *s;
}

}  // namespace

void setApplicationAudioMaker(ApplicationAudioMaker maker) {
  std::lock_guard lock(seams().mutex);
  seams().audioMaker = std::move(maker);
}

std::shared_ptr<ApplicationAudioSeam> makeApplicationAudio(const std::shared_ptr<Object>& sender) {
  ApplicationAudioMaker maker;
  {
    std::lock_guard lock(seams().mutex);
    // Copied so that the maker runs after the lock is released and may itself use these functions.
    maker = seams().audioMaker;
  }
  // A missing maker and one that returns null both lead to the stored fallback, so callers never
  // get null.
  if (auto audio = maker ? maker(sender) : nullptr) return audio;
  return std::make_shared<StoredApplicationAudio>();
}

StartupServices setStartupServices(StartupServices services) {
  std::lock_guard lock(seams().mutex);
  // After the swap the parameter holds the previous set, which the caller can pass back later to
  // restore it.
  std::swap(seams().services, services);
  return services;
}

void updateStartupServices(const std::function<void(StartupServices&)>& change) {
  std::lock_guard lock(seams().mutex);
  change(seams().services);
}

void installStartupServices(const std::function<void(StartupServices&)>& change) {
  std::lock_guard lock(seams().mutex);
  // `change` runs twice, once per set, so it must give the same result both times; moving a
  // captured function out would leave the second set without it.
  change(seams().installed);
  change(seams().services);
}

StartupServices startupServices() {
  std::lock_guard lock(seams().mutex);
  // The caller gets a copy and can run its functions with the mutex free.
  return seams().services;
}

}  // namespace tvx

namespace {
// Each test starts with the services the modules installed.
const bool kResetRegistered = tvx::registerResetHook("core.startup-services", [] {
  std::lock_guard lock(tvx::seams().mutex);
  tvx::seams().services = tvx::seams().installed;
});

const bool kSeamProbes = [] {
  using tvx::StartupServices;
  auto probe = [](const char* name, bool (*filled)(const StartupServices&)) {
    tvx::registerSeamProbe(std::string("startup.") + name, [filled] {
      std::lock_guard lock(tvx::seams().mutex);
      return filled(tvx::seams().installed);
    });
  };
  probe("warmDeviceFacts", [](const StartupServices& s) { return bool(s.warmDeviceFacts); });
  probe("makeSharedMonitors", [](const StartupServices& s) { return bool(s.makeSharedMonitors); });
  probe("makeLoggers", [](const StartupServices& s) { return bool(s.makeLoggers); });
  probe("startContentHashing", [](const StartupServices& s) { return bool(s.startContentHashing); });
  probe("refreshRemoteConfiguration", [](const StartupServices& s) { return bool(s.refreshRemoteConfiguration); });
  probe("preloadSDKCoreContext", [](const StartupServices& s) { return bool(s.preloadSDKCoreContext); });
  probe("startInspectorGesture", [](const StartupServices& s) { return bool(s.startInspectorGesture); });
  probe("validateLinkedDevice", [](const StartupServices& s) { return bool(s.validateLinkedDevice); });
  probe("makePerformanceMetrics", [](const StartupServices& s) { return bool(s.makePerformanceMetrics); });
  probe("refreshRemoteConfigurationFromPublisherRequest",
        [](const StartupServices& s) { return bool(s.refreshRemoteConfigurationFromPublisherRequest); });
  probe("makeCrashReporter", [](const StartupServices& s) { return bool(s.makeCrashReporter); });
  probe("disableCrashReporting", [](const StartupServices& s) { return bool(s.disableCrashReporting); });
  probe("consecutiveCrashCount", [](const StartupServices& s) { return bool(s.consecutiveCrashCount); });
  probe("isConfiguredTestDevice", [](const StartupServices& s) { return bool(s.isConfiguredTestDevice); });
  tvx::registerSeamProbe("startup.applicationAudioMaker", [] {
    std::lock_guard lock(tvx::seams().mutex);
    return bool(tvx::seams().audioMaker);
  });
  return true;
}();
}  // namespace
