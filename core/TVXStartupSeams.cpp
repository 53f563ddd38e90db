/*
 * Holds the replaceable services that startup relies on, in one process-wide record behind one
 * mutex. Setters store a service and getters copy it out, so the service itself is used after the
 * lock is released. With nothing installed, callers get an initializer that completes at once, an
 * empty version dictionary or audio state held in memory.
 */
#include "core/TVXStartupSeams.h"

#include <atomic>
#include <mutex>

#include "TavrixMobileAds/TVXInitializationStatus.h"

namespace tvx {

namespace {

// Completion runs inside start, on the caller's thread and before start returns, with a status
// built from an empty set of adapters.
class ImmediateAdapterInitializer : public AdapterInitializerSeam {
 public:
  void start(bool, std::function<void(const std::shared_ptr<TVXInitializationStatus>&)> completion) override {
    if (completion) completion(status());
  }
  std::shared_ptr<TVXInitializationStatus> status() override {
    return std::make_shared<TVXInitializationStatus>(TVXInitializationStatus::Statuses());
  }
};

// The values live in this object alone; each new one starts at volume 1.0 and unmuted.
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
  std::mutex mutex;
  std::shared_ptr<AdapterInitializerSeam> initializer;
  AdapterVersionLookup versionLookup;
  ApplicationAudioMaker audioMaker;
  StartupServices services;
};

Seams& seams() {
  // Never deleted, so it stays usable while other statics are being destroyed.
  static auto* s = new Seams();
  return *s;
}

}  // namespace

void setAdapterInitializer(std::shared_ptr<AdapterInitializerSeam> initializer) {
  std::lock_guard lock(seams().mutex);
  seams().initializer = std::move(initializer);
}

std::shared_ptr<AdapterInitializerSeam> adapterInitializer() {
  static auto* fallback = new std::shared_ptr<AdapterInitializerSeam>(std::make_shared<ImmediateAdapterInitializer>());
  std::lock_guard lock(seams().mutex);
  return seams().initializer ? seams().initializer : *fallback;
}

void setAdapterVersionLookup(AdapterVersionLookup lookup) {
  std::lock_guard lock(seams().mutex);
  seams().versionLookup = std::move(lookup);
}

Dictionary adapterVersionData(const std::string& adapterClassName) {
  AdapterVersionLookup lookup;
  {
    std::lock_guard lock(seams().mutex);
    // Copied out first because the mutex is not recursive: a lookup that called back into these
    // functions under the lock would deadlock.
    lookup = seams().versionLookup;
  }
  return lookup ? lookup(adapterClassName) : Dictionary();
}

void setApplicationAudioMaker(ApplicationAudioMaker maker) {
  std::lock_guard lock(seams().mutex);
  seams().audioMaker = std::move(maker);
}

std::shared_ptr<ApplicationAudioSeam> makeApplicationAudio(const std::shared_ptr<Object>& sender) {
  ApplicationAudioMaker maker;
  {
    std::lock_guard lock(seams().mutex);
    maker = seams().audioMaker;
  }
  // A maker may decline by returning null, which leads to the same fallback as no maker.
  if (auto audio = maker ? maker(sender) : nullptr) return audio;
  return std::make_shared<StoredApplicationAudio>();
}

StartupServices setStartupServices(StartupServices services) {
  std::lock_guard lock(seams().mutex);
  // After the swap the parameter holds the previous services, which the caller can put back later.
  std::swap(seams().services, services);
  return services;
}

void updateStartupServices(const std::function<void(StartupServices&)>& change) {
  // The change runs under the lock and must not call other functions here that take it.
  std::lock_guard lock(seams().mutex);
  change(seams().services);
}

StartupServices startupServices() {
  std::lock_guard lock(seams().mutex);
  return seams().services;
}

}  // namespace tvx
