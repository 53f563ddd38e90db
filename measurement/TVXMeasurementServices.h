// What the monitors reach in the modules above them: each module installs its services at static
// initialisation, and an empty one gives the default noted. Any thread; install before monitors
// are made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace tvx {

// The app-wide audio state the active view reports: volume 1 and not muted when unset (core's
// entry object provides it).
struct ApplicationAudioState {
  float volume = 1;
  bool muted = false;
};
using ApplicationAudioStateReader = std::function<ApplicationAudioState()>;
void setApplicationAudioStateReader(ApplicationAudioStateReader reader);
ApplicationAudioState applicationAudioState();

// The analytics bridge the exposure and lifecycle monitors, the creative's analytics events and
// the ad source and full-screen ads report to (diagnostics' analytics bridge provides it). With
// no bridge, nothing is reported or logged and the URLs are kept.
struct AnalyticsBridgeServices {
  // Whether there is a bridge now.
  std::function<bool()> available;
  std::function<void(const std::string& adUnitID)> beginAdUnitExposure;
  std::function<void(const std::string& adUnitID)> endAdUnitExposure;
  // The ping URLs after the bridge has logged `eventName` for the ad.
  std::function<std::vector<URL>(const std::string& eventName, const std::vector<URL>& urls, const ObjectRef& ad)>
      urlsAfterLoggingEvent;
  // Logs the analytics event (name, ad event ID or nil, parameters or null) through the bridge.
  std::function<void(const std::string& name, const std::optional<std::string>& adEventID, const Value& parameters)>
      logEvent;
};
void setAnalyticsBridgeServices(AnalyticsBridgeServices services);
AnalyticsBridgeServices analyticsBridgeServices();
// True when the services are installed and say there is a bridge.
bool analyticsBridgeAvailable();
// Logs through the bridge when there is one; nothing otherwise.
void logAnalyticsEvent(const std::string& name, const std::optional<std::string>& adEventID, const Value& parameters);

// Tells the SDK core script of an open action that click protection blocked, with its
// "debugDialog" and "navigationURL" parameters; nothing when unset (core's SDK core context
// provides it). Any thread.
using BlockedOpenActionReporter = std::function<void(const Dictionary& parameters)>;
void setBlockedOpenActionReporter(BlockedOpenActionReporter reporter);
void reportBlockedOpenAction(const Dictionary& parameters);

}  // namespace tvx
