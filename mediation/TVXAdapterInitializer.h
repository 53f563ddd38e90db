// Sets up the mediation adapters that the remote configuration names, once per process, when
// the app starts the SDK: waits a bounded time for the adapter list, calls each registered
// adapter class's set-up inside its own timed operation, keeps a per-adapter status and calls
// every start's completion once all set-ups begun during the wait have finished or timed out.
// Later remote-configuration updates that name further adapters set those up too. While the
// event logger is on and tvxs:adapter_init:collect_metrics is set, the phase also measures the
// process for tvxs:adapter_init:metrics_interval seconds and posts the figures.
// Any thread. State lives on the "adapter-init" lock queue; completion handlers run on the
// main thread; adapters' set-up calls come from a background global queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXOperation.h"
#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "mediation/TVXMediationAdapter.h"
#include "platform/foundation/Dispatch.h"

// The SDK's own entry in the status.
inline constexpr const char* TVXAdapterInitializerSDKEntryName = "TVXMobileAds";

class TVXAdapterInitializer : public tvx::Object {
 public:
  using CompletionHandler = std::function<void(TVXInitializationStatusRef status)>;

  // Where the initializer learns about the app and the remote configuration. The defaults read
  // the cached remote configuration's "initializer_settings" "config" map, say that no refresh
  // happened since launch, and read TVXApplicationIdentifier from the Info.plist. Start-up code
  // (and tests) may replace them before the first start.
  struct Environment {
    // Adapter class name -> set-up data ({"data": [credentials...]}), or nullopt while the
    // remote configuration has no adapter map.
    std::function<std::optional<tvx::Dictionary>()> adapterSettings;
    std::function<bool()> didRefreshRemoteConfigurationSinceAppStart;
    // The app ID, or nullopt when it is missing.
    std::function<std::optional<std::string>()> applicationID;
  };

  static std::shared_ptr<TVXAdapterInitializer> sharedInstance();
  static std::shared_ptr<TVXAdapterInitializer> create();

  // Before the first start. Unset functions keep their defaults.
  void setEnvironment(Environment environment);

  // Starts the set-up phase (once per process; later calls only add their handler). With
  // `mediationInitializationEnabled` NO (the app called disableMediationInitialization), or the
  // setting tvxs:adapter_init:enabled NO, no adapter is set up and only the SDK's own entry is
  // marked ready. The handler (optional) is called once, on the main thread, with the status
  // when the adapter-list wait has ended and every set-up begun has finished or timed out.
  // Returns at once.
  void startWithMediationInitializationEnabled(bool mediationInitializationEnabled, CompletionHandler completionHandler);

  // The current snapshot (waits for the lock queue).
  TVXInitializationStatusRef status() const;

 private:
  TVXAdapterInitializer();
  void startStep(bool mediationInitializationEnabled);
  // A performance-metrics window from now over `interval` seconds, on the main thread; its end
  // posts "com.tavrix.qrx-sdk.set-up.collect-metrics.did" with {"performance_metrics": …}.
  void collectPerformanceMetrics(double interval);
  void fetchSettings();
  void initializeAdaptersWithSettings(const tvx::Dictionary& adapterSettings);
  std::shared_ptr<TVXOperation> setUpOperationForAdapter(const std::string& className, const tvx::Value& data);
  std::shared_ptr<TVXMediationAdapterClass> adapterForName(const std::string& className);
  void adapterDidBecomeReady(const std::string& className);
  void updateDescription(const std::string& description, const std::string& className, bool includingLatency);
  void setState(TVXAdapterInitializationState state, std::optional<std::string> description, bool updateLatency,
                const std::string& className);
  double timeIntervalSinceInitializationStart() const;  // on lockQueue_

  Environment environment_;  // set before the first start
  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<tvx::DispatchGroup> completionGroup_;
  // On lockQueue_.
  TVXInitializationStatusRef status_;
  std::optional<uint64_t> startTimestamp_;  // nanoseconds since boot
  std::shared_ptr<TVXObserverCollection> configurationObserver_;
};
