/*
 * Starts the SDK with one adapter of the demo's own and prints how its initialization went. The
 * adapter class is registered first, then an environment is installed whose settings name that
 * class, and only then does the start run. The class completes its set-up after a delay on a
 * background queue, and the start's completion handler prints each status.
 */
#include "startup_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "TavrixMobileAds/TVXInitializationStatus.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "mediation/TVXAdapterInitializer.h"
#include "mediation/TVXMediationAdapter.h"
#include "platform/foundation/Dispatch.h"

namespace {

constexpr const char* kDemoAdapter = "TVXDemoAdapter";
constexpr double kDemoSetUpDelay = 0.2;  // seconds

// An adapter class whose set-up succeeds after a short delay.
class DemoAdapterClass : public TVXMediationAdapterClass {
 public:
  DemoAdapterClass() : TVXAdapterClass(kDemoAdapter) {}
  // Adds the set-up selector to those the base class answers for; all others are passed on to it.
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "setUpWithConfiguration:completionHandler:" || TVXMediationAdapterClass::respondsToSelector(selector);
  }
  // Describes the adapter objects, not the class, and has to agree with DemoAdapter's own answer
  // below.
  bool instancesRespondToSelector(std::string_view selector) const override {
    return selector == "loadBannerForAdConfiguration:completionHandler:";
  }
  TVXVersionNumber adapterVersion() const override { return {1, 0, 0}; }
  TVXVersionNumber adSDKVersion() const override { return {1, 0, 0}; }
  void setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration>, SetUpCompletionHandler completionHandler) override {
    // The handler is copied into the block, as this call returns first. It runs off the main
    // thread, and the null error reports success.
    tvx::DispatchQueue::global()->afterSeconds(kDemoSetUpDelay, [completionHandler] { completionHandler(nullptr); });
  }
};

class DemoAdapter : public TVXMediationAdapter {
 public:
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "loadBannerForAdConfiguration:completionHandler:";
  }
};

// Any state other than ready, whatever its value, is printed as "not ready".
const char* stateName(int64_t state) { return state == TVXAdapterInitializationStateReady ? "ready" : "not ready"; }

}  // namespace

void runStartupStep(std::function<void()> done) {
  TVXRegisterAdapterClass(std::make_shared<DemoAdapterClass>(), [] { return std::make_shared<DemoAdapter>(); });
  // The demo has no remote configuration naming adapters, so it names its own.
  TVXAdapterInitializer::Environment environment;
  environment.adapterSettings = []() -> std::optional<tvx::Dictionary> {
    // The key has to equal the registered class name, since the adapter is found by it. Its "data"
    // list is empty, so no server parameters are given.
    return tvx::Dictionary{{kDemoAdapter, tvx::Value::dictionary({{"data", tvx::Value::array({})}})}};
  };
  // Must happen before the start below, which reads the adapter settings through this environment.
  TVXAdapterInitializer::sharedInstance()->setEnvironment(std::move(environment));
  TVXMobileAds::sharedInstance()->startWithCompletionHandler([done](const std::shared_ptr<TVXInitializationStatus>& status) {
    std::printf("Initialization status:\n");
    for (const auto& [name, adapter] : status->adapterStatusesByClassName()) {
      // A missing description and an empty one both end up printed as "(none)".
      std::string description = adapter->statusDescription().value_or("");
      std::printf("  %s: %s, %.3f s, description: %s\n", name.c_str(), stateName(adapter->state()), adapter->latency(),
                  description.empty() ? "(none)" : description.c_str());
    }
    done();
  });
}
