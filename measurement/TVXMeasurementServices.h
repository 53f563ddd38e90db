// What the monitors reach in the modules above them: each module installs its services at static
// initialisation, and an empty one gives the default noted. Any thread; install before monitors
// are made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXJSContextInterface.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// The active-view script context as the active view reporter calls it (web's
// TVXActiveViewContext).
class TVXActiveViewContextInterface : public tvx::Object {
 public:
  using UpdateCompletion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;
  // Hands the signals to the page and completes on the main thread with what it answers. Any
  // thread.
  virtual void updateActiveViewWithSignals(const std::optional<tvx::Value>& signals, UpdateCompletion completionHandler) = 0;
};
using TVXActiveViewContextInterfaceRef = std::shared_ptr<TVXActiveViewContextInterface>;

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

// The shared script contexts the monitors use (web's script context controller provides them):
// each completes once, on any queue, with the context or an error; unset, with neither.
using ActiveViewContextCompletion = std::function<void(const TVXActiveViewContextInterfaceRef& context, const ErrorRef& error)>;
using NativeAdContextCompletion = std::function<void(const TVXJSContextInterfaceRef& context, const ErrorRef& error)>;
struct ScriptContextServices {
  // The active-view context, loaded on first demand.
  std::function<void(ActiveViewContextCompletion completion)> activeViewContext;
  // The native-ads context, loaded on first demand.
  std::function<void(NativeAdContextCompletion completion)> nativeAdContext;
};
void setScriptContextServices(ScriptContextServices services);
void asyncActiveViewContext(ActiveViewContextCompletion completion);
void asyncNativeAdContext(NativeAdContextCompletion completion);

// Makes the monitor of an ad's analytics events (ad, message source, event name to parameters
// map); web's analytics event monitor fills it. Unset, or nil from it: no monitor.
using AnalyticsEventMonitorFactory =
    std::function<ObjectRef(const ObjectRef& ad, const ObjectRef& messageSource, const Dictionary& eventNameToParameters)>;
void setAnalyticsEventMonitorFactory(AnalyticsEventMonitorFactory factory);
ObjectRef makeAnalyticsEventMonitor(const ObjectRef& ad, const ObjectRef& messageSource, const Dictionary& eventNameToParameters);

}  // namespace tvx
