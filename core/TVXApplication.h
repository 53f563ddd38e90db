// The SDK's application object: it starts the SDK at launch (when the host posts the
// did-finish-launching notification, unless Info.plist TVXDelayInitialization is true) and runs
// the start-up stages: the background stage that opens the stores, the main-thread stage that
// makes the shared monitors, and the publisher-initiated stage of the app's start call or first
// load. The last two run once per process; every stage does nothing on an unsupported OS.
// It also answers app facts (bundle identifier, version, test mode, linked debug device) and
// the crash-loop reset decision. Any thread unless a method says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXStartupSeams.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "signals/TVXSessionIdentifier.h"

class TVXSettings;

// Test mode: whether it is on, and whether this device is one the app configured as a test
// device. Packed: bit 0 and bit 8.
struct TVXTestMode {
  bool enabled = false;
  bool isConfiguredTestDevice = false;
  uint64_t packed() const { return (enabled ? 1u : 0u) | (isConfiguredTestDevice ? 0x100u : 0u); }
  bool operator==(const TVXTestMode&) const = default;
};

// The largest memory ballast (tvxs:memory_global) the SDK commits; larger values are cut to it.
inline constexpr int64_t kTVXMemoryBallastMaximumBytes = 64 * 1024 * 1024;

class TVXApplication : public tvx::Object, public TVXEventContextSource {
 public:
  static std::shared_ptr<TVXApplication> sharedInstance();

  // The crash-loop reset decision, made with the settings of the first call and kept for the
  // process.
  static bool shouldResetPersistentStateWithSettings(const std::shared_ptr<TVXSettings>& settings);

  // The launch entry: once per process, the background stage and then the main-thread stage.
  void runEarlyActivities();
  // The background stage on a global queue; `completion` (may be empty) runs there once the
  // stores are open, never on an unsupported OS. No once-guard.
  void runBackgroundEarlyActivitiesWithCompletionHandler(std::function<void()> completion);
  // Main thread only. Once per process.
  void runMainThreadEarlyActivities();
  // Once per process; its work runs on the main thread (at once when called there).
  void runPublisherInitiatedEarlyActivities();
  bool publisherInitiatedEarlyActivitiesCalled() const { return publisherInitiatedCalled_.load(); }
  bool mainThreadEarlyActivitiesCalled() const { return mainThreadCalled_.load(); }

  void handleAppForegrounded();
  // Writes the setting experiment_ids, joined with ",", into the root context under "eid".
  void updateMutableRootEventContext();
  TVXEventContextRef context() const override;

  const std::string& version() const { return version_; }
  const std::string& buildNumber() const { return buildNumber_; }
  const std::string& mainBundleIdentifier() const { return mainBundleIdentifier_; }
  // The platform application's record, which handleAppForegrounded also sets.
  bool appSwitched() const;
  bool troubleShootingEnabled() const { return troubleShootingEnabled_.load(); }
  void setTroubleShootingEnabled(bool enabled) { troubleShootingEnabled_.store(enabled); }
  std::string inAppPreviewCreativeToken() const;
  void setInAppPreviewCreativeToken(std::string token);
  int64_t consentFormActionIdentifier() const { return consentFormActionIdentifier_.load(); }
  void setConsentFormActionIdentifier(int64_t identifier) { consentFormActionIdentifier_.store(identifier); }

  // Info.plist TVXIntegrationManager set and no valid application ID.
  bool publisherlessIntegration() const;
  // Info.plist TVXNativeAdValidatorEnabled; true when absent.
  bool nativeAdValidatorAllowedByPublisher() const;
  TVXTestMode testMode() const { return testModeWithDeviceIdentifier(nullptr); }
  // A configured test device first, then a simulator, then the stored app-level test mode.
  TVXTestMode testModeWithDeviceIdentifier(const std::string* deviceIdentifier) const;
  void setAppLevelTestMode(bool enabled);
  bool debugDeviceIsLinked() const;
  void setDebugDeviceIsLinked(bool linked);
  // jw_handling_enabled and the locale's country "CN"; decided once per process.
  bool enableSSLVerification() const;
  // Main thread only (both).
  bool useSceneBasedMainWindow() const;
  bool supportsMultipleScenes() const;

  // Performance analysis with the sampler behind the seam (StartupServices): a scheduler every
  // app_metrics_interval seconds starts, with app_metrics_collection_probability, a pass of that
  // length that ends with "com.tavrix.app.collect-metrics.did". Main thread.
  void initializePerformanceAnalysis();
  void startPerformanceMetricsCollection();

  // What the publisher-initiated stage kept: the ballast's size (0: none) and whether the
  // main-thread sleep scheduler exists (it is never started).
  size_t memoryBallastSize() const;
  bool hasMainThreadScheduler() const;

  TVXApplication();  // sharedInstance() only
  ~TVXApplication() override;

 private:
  void runPublisherInitiatedWork();
  void allocateMemoryBallast();
  void makeMainThreadScheduler();
  void validateLinkedDevice();
  void setUp();
  std::atomic<bool> setUpStarted_{false};

  std::atomic_flag hasRunEarlyActivities_ = ATOMIC_FLAG_INIT;
  std::atomic_flag hasRunMainThreadEarlyActivities_ = ATOMIC_FLAG_INIT;
  std::atomic_flag hasRunPublisherInitiatedEarlyActivities_ = ATOMIC_FLAG_INIT;
  std::atomic<bool> publisherInitiatedCalled_{false};
  std::atomic<bool> mainThreadCalled_{false};
  std::shared_ptr<TVXObserverCollection> observers_;
  std::shared_ptr<tvx::PerformanceMetricsSeam> performanceMetrics_;  // main thread
  std::shared_ptr<TVXScheduler> metricsCollectionScheduler_;          // main thread
  std::vector<uint8_t> dataBuffer_;                      // main thread
  std::shared_ptr<TVXScheduler> mainThreadScheduler_;    // main thread
  std::atomic<bool> troubleShootingEnabled_{false};
  std::string version_;
  std::string buildNumber_;
  std::string mainBundleIdentifier_;
  mutable std::mutex tokenMutex_;
  std::string inAppPreviewCreativeToken_;
  std::atomic<int64_t> consentFormActionIdentifier_{0};
};

// Stops the app when the integration has no application ID (and is not publisherless): the
// reason of request error 20 goes to the console and stderr under the name
// "TVXInvalidInitializationException", then the process aborts.
void TVXApplicationVerifyPublisherInitializedCorrectly(const std::optional<std::string>& appID);
// False with request error 4 on an unsupported OS, with request error 20 for a publisherless
// integration whose request has no ad string.
bool TVXEnvironmentIsSupported(const std::optional<std::string>& requestAdString, tvx::ErrorRef* error);
// allow_early_networking_before_init, or the publisher-initiated stage was called.
bool TVXCanUseNetwork();
// The reset rule, uncached.
bool TVXShouldResetPersistentStateInternal(const std::shared_ptr<TVXSettings>& settings);
