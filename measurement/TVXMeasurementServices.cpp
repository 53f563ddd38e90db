/*
 * Holds one process-wide slot for each service the monitors borrow from higher modules, with the
 * functions that set and call them. A setter replaces the whole slot value; a calling function
 * takes the installed value out and falls back to a default when the part it needs is empty. The
 * exception is analyticsBridgeServices(), which hands out the struct itself, so its callers must
 * test a member before they call it.
 */
#include "measurement/TVXMeasurementServices.h"

#include "foundation/TVXSeam.h"

namespace tvx {

namespace {

// Made on first use and never freed, so another file's static initialiser can install a reader
// before this file's own statics run, and a call during exit still finds the slot.
Seam<ApplicationAudioStateReader>& audioStateReader() {
  static auto* seam = new Seam<ApplicationAudioStateReader>("measurement.applicationAudioState");
  return *seam;
}

Seam<AnalyticsBridgeServices>& bridgeServices() {
  // The struct has no emptiness test of its own, so the probe looks at `available` alone; the
  // other members may still be empty.
  static auto* seam = new Seam<AnalyticsBridgeServices>(
      "measurement.analyticsBridge", [](const AnalyticsBridgeServices& s) { return bool(s.available); });
  return *seam;
}

Seam<BlockedOpenActionReporter>& blockedOpenActionReporter() {
  static auto* seam = new Seam<BlockedOpenActionReporter>("measurement.blockedOpenActionReporter");
  return *seam;
}

Seam<ScriptContextServices>& scriptContextServices() {
  // Two services share this slot, so each has its own probe. One set call carries both: a struct
  // with one member filled leaves the other empty.
  static auto* seam = [] {
    auto* s = new Seam<ScriptContextServices>();
    s->addProbe("measurement.activeViewContext",
                [](const ScriptContextServices& c) { return bool(c.activeViewContext); });
    s->addProbe("measurement.nativeAdContext", [](const ScriptContextServices& c) { return bool(c.nativeAdContext); });
    return s;
  }();
  return *seam;
}

Seam<AnalyticsEventMonitorFactory>& analyticsEventMonitorFactory() {
  static auto* seam = new Seam<AnalyticsEventMonitorFactory>("measurement.analyticsEventMonitorFactory");
  return *seam;
}

// Registers every probe, also of a seam nothing installs.
const bool kSeams = (audioStateReader(), bridgeServices(), blockedOpenActionReporter(), scriptContextServices(),
                     analyticsEventMonitorFactory(), true);

}  // namespace

void setApplicationAudioStateReader(ApplicationAudioStateReader reader) { audioStateReader().set(std::move(reader)); }

ApplicationAudioState applicationAudioState() {
  auto reader = audioStateReader().get();
  return reader ? reader() : ApplicationAudioState{};
}

void setAnalyticsBridgeServices(AnalyticsBridgeServices services) { bridgeServices().set(std::move(services)); }

AnalyticsBridgeServices analyticsBridgeServices() { return bridgeServices().get(); }

bool analyticsBridgeAvailable() {
  // Installed services are not enough: `available` is asked on each call, so the answer can change
  // while the app runs.
  auto services = analyticsBridgeServices();
  return services.available && services.available();
}

void logAnalyticsEvent(const std::string& name, const std::optional<std::string>& adEventID, const Value& parameters) {
  if (auto log = analyticsBridgeServices().logEvent) log(name, adEventID, parameters);
}

void setBlockedOpenActionReporter(BlockedOpenActionReporter reporter) {
  blockedOpenActionReporter().set(std::move(reporter));
}

void reportBlockedOpenAction(const Dictionary& parameters) {
  if (auto reporter = blockedOpenActionReporter().get()) reporter(parameters);
}

void setScriptContextServices(ScriptContextServices services) { scriptContextServices().set(std::move(services)); }

void asyncActiveViewContext(ActiveViewContextCompletion completion) {
  // Without a loader the completion runs before this function returns, on the calling thread and
  // with two nulls, so the caller must be ready for it when it calls.
  auto load = scriptContextServices().get().activeViewContext;
  if (load) {
    load(std::move(completion));
  } else if (completion) {
    completion(nullptr, nullptr);
  }
}

void asyncNativeAdContext(NativeAdContextCompletion completion) {
  auto load = scriptContextServices().get().nativeAdContext;
  if (load) {
    load(std::move(completion));
  } else if (completion) {
    completion(nullptr, nullptr);
  }
}

void setAnalyticsEventMonitorFactory(AnalyticsEventMonitorFactory factory) {
  analyticsEventMonitorFactory().set(std::move(factory));
}

ObjectRef makeAnalyticsEventMonitor(const ObjectRef& ad, const ObjectRef& messageSource,
                                    const Dictionary& eventNameToParameters) {
  auto factory = analyticsEventMonitorFactory().get();
  return factory ? factory(ad, messageSource, eventNameToParameters) : nullptr;
}

}  // namespace tvx
