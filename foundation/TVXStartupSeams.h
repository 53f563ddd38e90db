// Where the services that start-up drives plug in. Each seam has a default that does nothing or
// completes at once, so start-up runs whole before those services are wired; the module that
// provides a service installs it (normally with a static registration in its own source file).
// The seams live below every module that installs one; the adapter initializer, which only
// mediation installs, is core's (core/TVXAdapterInitializerSeam.h).
// Setters and getters: any thread; install before the framework starts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXAudioVideoManager;

namespace tvx {

// The app-wide audio state that ads follow. Any thread; a set is seen by later reads on the same
// thread, and a change (only a change) is announced once with the volume-changed notification.
class ApplicationAudioSeam {
 public:
  virtual ~ApplicationAudioSeam() = default;
  virtual void setApplicationVolume(float volume) = 0;
  virtual float applicationVolume() const = 0;
  virtual void setApplicationMuted(bool muted) = 0;
  virtual bool applicationMuted() const = 0;
  // The app-wide arbiter of ad players behind the state; null for the default.
  virtual std::shared_ptr<TVXAudioVideoManager> manager() const { return nullptr; }
};
// Makes the audio state whose notifications carry `sender`; the default keeps the values and
// announces nothing. Null restores the default.
using ApplicationAudioMaker = std::function<std::shared_ptr<ApplicationAudioSeam>(const std::shared_ptr<Object>& sender)>;
void setApplicationAudioMaker(ApplicationAudioMaker maker);
std::shared_ptr<ApplicationAudioSeam> makeApplicationAudio(const std::shared_ptr<Object>& sender);

// The process performance sampler. Main thread.
class PerformanceMetricsSeam {
 public:
  virtual ~PerformanceMetricsSeam() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool hasStarted() const = 0;
  virtual Dictionary dictionaryRepresentation() const = 0;
};

// The services of the start-up stages, each called from the stage named beside it. Empty
// members do nothing.
struct StartupServices {
  // Background stage, after the stores are open (global queue): caches device facts.
  std::function<void()> warmDeviceFacts;
  // Main-thread stage (main thread): makes the shared device, analytics, crash-reporter and
  // orientation-cache objects (network, network path and event logger are made by the stage).
  std::function<void()> makeSharedMonitors;
  // Publisher-initiated stage (main thread), in this order: the network and console loggers and
  // request statistics; content hashing (when content_url_enabled); the remote-configuration
  // expiry notifier; the remote-configuration refresh; the SDK core preload (when
  // early_activities_always_load_sdk_core); the inspector gesture; the linked-device check,
  // which answers whether the device is still linked, or nullopt when no definite reply came
  // (a transport failure, a reply that is no JSON object) (the expiry notifier is the stage's own).
  std::function<void()> makeLoggers;
  std::function<void()> startContentHashing;
  std::function<void()> refreshRemoteConfiguration;
  std::function<void()> preloadSDKCoreContext;
  std::function<void()> startInspectorGesture;
  std::function<void(const std::string& adUnitID, std::function<void(std::optional<bool> stillLinked)> completion)>
      validateLinkedDevice;
  // Makes the process performance sampler of performance analysis (main thread); empty: no
  // analysis.
  std::function<std::shared_ptr<PerformanceMetricsSeam>()> makePerformanceMetrics;
  // Start call, after the publisher-initiated stage (main thread).
  std::function<void()> refreshRemoteConfigurationFromPublisherRequest;
  // Start call, on the caller's thread: makes the crash reporter.
  std::function<void()> makeCrashReporter;
  // disableSDKCrashReporting (caller's thread).
  std::function<void()> disableCrashReporting;
  // The consecutive crash count of the crash reporter (0 without one).
  std::function<long()> consecutiveCrashCount;
  // Whether the request configuration names this device (or the given identifier) a test device.
  std::function<bool(const std::string* deviceIdentifier)> isConfiguredTestDevice;
};
// Replaces the services in use (members left empty do nothing); the previous set is returned.
// A test reset brings back the set the modules installed.
StartupServices setStartupServices(StartupServices services);
// Changes members in use in place: updateStartupServices([](StartupServices& s) { s.x = ...; }).
void updateStartupServices(const std::function<void(StartupServices&)>& change);
// The modules' static registration: changes the installed set, and the set in use, in place.
void installStartupServices(const std::function<void(StartupServices&)>& change);
StartupServices startupServices();

}  // namespace tvx
