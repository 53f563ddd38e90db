// Plugs core into the signals: the application object's test mode and consent form action for
// the user preferences and the consent form source, the server request's context and ad unit
// for the request statistics, and the ad unit's request statistics into the targeting.
#include "core/TVXApplication.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXRequestStatisticsSignals.h"
#include "signals/TVXSignalsServices.h"

namespace {

// Installed at load and again before each test, since tests replace the targeting's services.
void installAdUnitQualitySignals() {
  auto services = tvx::targetingServices();
  services.adUnitQualitySignals = [](const std::string& adUnitID) {
    return tvx::Value(TVXRequestStatisticsSignals::sharedInstance()->statisticsForAdUnitID(adUnitID));
  };
  tvx::setTargetingServices(std::move(services));
}

const bool kInstalled = [] {
  tvx::setTestModeReader([](const std::string& deviceIdentifier) {
    const TVXTestMode mode = TVXApplication::sharedInstance()->testModeWithDeviceIdentifier(&deviceIdentifier);
    return tvx::TestModeFacts{mode.enabled, mode.isConfiguredTestDevice};
  });
  tvx::setConsentFormActionIdentifierReader([] { return TVXApplication::sharedInstance()->consentFormActionIdentifier(); });
  tvx::setServerRequestReader([](const tvx::ObjectRef& object) -> std::optional<tvx::ServerRequestFacts> {
    auto request = std::dynamic_pointer_cast<TVXServerRequest>(object);
    if (!request) return std::nullopt;
    const auto& targeting = request->targeting();
    return tvx::ServerRequestFacts{request->context(), targeting ? targeting->adUnitID() : std::nullopt};
  });
  installAdUnitQualitySignals();
  return tvx::registerResetHook("core.ad-unit-quality-signals", [] { installAdUnitQualitySignals(); });
}();

}  // namespace
