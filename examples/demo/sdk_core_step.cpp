/*
 * Watches a real SDK start and prints what it fetched and stored. Preparation serves the page and
 * registers two observers before the start; running the step later asks for the loaded page. Three
 * flags collect the results: page loaded, configuration fetched and constants written. Once all
 * three are set, or the page fails or the time runs out, the report is printed and the callback
 * called, once only. The flags are changed on the main queue, so they need no lock.
 */
#include "sdk_core_step.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/TVXRemoteConfigurationSource.h"
#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "settings/TVXAdapterSettings.h"
#include "settings/TVXSettings.h"
#include "testing/adserver/SDKCorePage.h"
#include "web/TVXJSContextController.h"

namespace {

constexpr double kStepTimeout = 10;  // seconds

// What the demo's page answers: the app's remote configuration and the constants it pushes.
const tvx::Value& pageConfiguration() {
  // Built once on first use. The same value is served by the page and walked again for the report,
  // so the printed keys match the served ones.
  static const tvx::Value configuration = tvx::Value::dictionary({
      {"appSettings", tvx::Value::dictionary({{"status", 1},
                                              {"cache_ttl_sec", 3600},
                                              {"app_id", "vt-app-pid-3940256099942544~1458002511"},
                                              {"ad_unit_id_settings", tvx::Value::array({tvx::Value::dictionary(
                                                                          {{"ad_unit_id", "vt-app-pid-3940256099942544/banner"},
                                                                           {"refresh_interval", 45}})})}})},
      {"sdkConstants", tvx::Value::dictionary({{"refresh_interval", 45},
                                               {"demo_experiment_id", "318500,318501"},
                                               {"adapter:TVXDemoAdapter:timeout", "5"}})},
  });
  return configuration;
}

// Results gathered across the two calls of this step. The flags may be set in any order, and the
// two notifications can arrive before the callback is stored.
struct Step {
  std::unique_ptr<tvx::adserver::SDKCorePage> page;
  tvx::adserver::LocalAdServer* server = nullptr;
  std::shared_ptr<TVXObserverCollection> observers;
  bool configurationFetched = false;
  tvx::Value configurationUpdate;
  bool constantsWritten = false;
  bool pageLoaded = false;
  tvx::ErrorRef pageError;
  std::function<void()> done;  // set once the step runs
};

Step& step() {
  // Allocated once and never deleted, so no destructor runs at exit. The page object was built on
  // the server, a local of main(), and is thus never destroyed after it.
  static auto* s = new Step();
  return *s;
}

void finish() {
  Step& s = step();
  // No callback means the step hasn't been run yet or has already finished; a late timer or
  // notification stops here.
  if (!s.done) return;
  auto done = std::move(s.done);
  // A moved-from std::function has an unspecified value, so the explicit null is what makes the
  // check above reliable.
  s.done = nullptr;
  s.observers.reset();
  if (s.pageLoaded) {
    auto requests = s.server->requestsForPath(tvx::adserver::kSDKCorePagePath);
    std::printf("SDK core page loaded: %s\n", requests.empty() ? "(no request)" : requests.back().url.c_str());
  } else {
    // With no error stored, the page gave no answer before the timer fired, which is reported as a
    // time-out.
    std::printf("SDK core page not loaded: %s\n", s.pageError ? s.pageError->localizedDescription().c_str() : "timed out");
  }
  if (s.configurationFetched) {
    // The cast gives null when the update carries no error object, and the stored app settings are
    // printed instead.
    auto error = std::dynamic_pointer_cast<tvx::Error>(s.configurationUpdate["error"].objectValue());
    std::printf("Remote configuration fetched in %lld ms: %s\n", static_cast<long long>(s.configurationUpdate["latency"].integerValue()),
                error ? error->localizedDescription().c_str()
                      : tvx::writeJSON(TVXRemoteConfigurationSource::sharedInstance()->appSettingsJSON()).value_or("").c_str());
  } else {
    std::printf("Remote configuration not fetched\n");
  }
  std::printf("Settings pushed by the SDK core page:%s\n", s.constantsWritten ? "" : " (none)");
  if (s.constantsWritten) {
    for (const auto& [key, value] : pageConfiguration()["sdkConstants"].dictionaryValue()) {
      // The value is read back from the settings store, not from the served constants, so the
      // report shows what was really written. Keys with the "adapter:" prefix, such as
      // "adapter:TVXDemoAdapter:timeout", are looked up in the adapter settings, while
      // "refresh_interval" comes from the general ones.
      std::string stored = key.starts_with("adapter:") ? TVXAdapterSettings::sharedInstance()->stringForKeyWithDefault(key, "")
                                                       : TVXSettings::sharedInstance()->stringForKey(key);
      std::printf("  %s = %s\n", key.c_str(), stored.c_str());
    }
    std::printf("  %s = %s\n", TVXSettingsKeyExperimentIDs, TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyExperimentIDs).c_str());
  }
  done();
}

// Called after each result arrives; only the last of the three gets through to finish().
void check() {
  Step& s = step();
  if (s.pageLoaded && s.configurationFetched && s.constantsWritten) finish();
}

}  // namespace

void prepareSDKCoreStep(tvx::adserver::LocalAdServer& server) {
  Step& s = step();
  s.server = &server;
  s.page = std::make_unique<tvx::adserver::SDKCorePage>(server);
  s.page->setConfiguration(tvx::writeJSON(pageConfiguration()).value_or("{}"));
  s.page->routeFrameworkHosts();
  s.observers = std::make_shared<TVXObserverCollection>();
  // Delivery on the main queue puts the observers on the same thread as the timer and the page
  // callback.
  auto main = tvx::OperationQueue::mainQueue();
  s.observers->addObserverForName(TVXNotificationDidUpdateRemoteConfiguration, TVXObserverCollection::allObjects(), main,
                                  [](const tvx::Notification& notification) {
                                    step().configurationFetched = true;
                                    step().configurationUpdate = notification.userInfo;
                                    check();
                                  });
  s.observers->addObserverForName(TVXNotificationDidUpdateSDKCoreExperimentIDs, TVXObserverCollection::allObjects(), main,
                                  [](const tvx::Notification&) {
                                    step().constantsWritten = true;
                                    check();
                                  });
}

void runSDKCoreStep(std::function<void()> done) {
  // Stored before the page is requested, so that even a quick answer finds a callback to finish
  // with.
  step().done = std::move(done);
  // The start preloads the page; this joins that load (or answers with the loaded page).
  TVXJSContextController::sharedInstance()->asyncSDKCoreContext([](const TVXSDKCoreContextRef& context, const tvx::ErrorRef& error) {
    // Moves the result to the main queue before touching the shared state, whichever thread the
    // answer came on.
    tvx::DispatchQueue::main()->async([context, error] {
      step().pageLoaded = context != nullptr;
      step().pageError = error;
      if (!context) {
        // Without a page the step ends at once and doesn't wait for the other two results.
        finish();
        return;
      }
      check();
    });
  });
  // Also fires after a normal end, where the cleared callback makes it harmless.
  tvx::DispatchQueue::main()->afterSeconds(kStepTimeout, [] { finish(); });
}
