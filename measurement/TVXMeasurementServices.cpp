#include "measurement/TVXMeasurementServices.h"

#include <mutex>

#include "foundation/TVXSeamRegistry.h"

namespace tvx {

namespace {

std::mutex gMutex;

ApplicationAudioStateReader& audioStateReader() {
  static auto* reader = new ApplicationAudioStateReader();
  return *reader;
}

AnalyticsBridgeServices& bridgeServices() {
  static auto* services = new AnalyticsBridgeServices();
  return *services;
}

BlockedOpenActionReporter& blockedOpenActionReporter() {
  static auto* reporter = new BlockedOpenActionReporter();
  return *reporter;
}

template <class Function>
Function copyOf(Function& function) {
  std::lock_guard lock(gMutex);
  return function;
}

const bool kSeamProbes = [] {
  registerSeamProbe("measurement.applicationAudioState", [] { return bool(copyOf(audioStateReader())); });
  registerSeamProbe("measurement.analyticsBridge", [] { return bool(copyOf(bridgeServices()).available); });
  registerSeamProbe("measurement.blockedOpenActionReporter", [] { return bool(copyOf(blockedOpenActionReporter())); });
  return true;
}();

}  // namespace

void setApplicationAudioStateReader(ApplicationAudioStateReader reader) {
  std::lock_guard lock(gMutex);
  audioStateReader() = std::move(reader);
}

ApplicationAudioState applicationAudioState() {
  auto reader = copyOf(audioStateReader());
  return reader ? reader() : ApplicationAudioState{};
}

void setAnalyticsBridgeServices(AnalyticsBridgeServices services) {
  std::lock_guard lock(gMutex);
  bridgeServices() = std::move(services);
}

AnalyticsBridgeServices analyticsBridgeServices() { return copyOf(bridgeServices()); }

bool analyticsBridgeAvailable() {
  auto services = analyticsBridgeServices();
  return services.available && services.available();
}

void logAnalyticsEvent(const std::string& name, const std::optional<std::string>& adEventID, const Value& parameters) {
  if (auto log = analyticsBridgeServices().logEvent) log(name, adEventID, parameters);
}

void setBlockedOpenActionReporter(BlockedOpenActionReporter reporter) {
  std::lock_guard lock(gMutex);
  blockedOpenActionReporter() = std::move(reporter);
}

void reportBlockedOpenAction(const Dictionary& parameters) {
  if (auto reporter = copyOf(blockedOpenActionReporter())) reporter(parameters);
}

}  // namespace tvx
