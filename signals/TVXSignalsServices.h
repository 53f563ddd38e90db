// What the signals reach in the modules above them: each module installs its function at static
// initialisation, and an empty one gives nothing. Any thread; install before signals are made.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

namespace tvx {

// The ad inspector's stored extras for a request's test-mode flag ("inspector_extras"), or
// none (diagnostics' inspector provides it).
using InspectorExtrasProvider = std::function<std::optional<std::string>(bool testMode)>;
void setInspectorExtrasProvider(InspectorExtrasProvider provider);
std::optional<std::string> inspectorExtras(bool testMode);

// The click URL after the analytics bridge has logged `eventName` for the ad, or none when there
// is no bridge or no URL comes back (diagnostics' analytics bridge provides it).
using AnalyticsClickURLRewriter =
    std::function<std::optional<URL>(const std::string& eventName, const URL& url, const ObjectRef& ad)>;
void setAnalyticsClickURLRewriter(AnalyticsClickURLRewriter rewriter);
std::optional<URL> analyticsClickURL(const std::string& eventName, const URL& url, const ObjectRef& ad);

// The application's test mode for a device identifier: whether test ads are asked for, and
// whether the device is one the publisher configured (core's application object provides it).
struct TestModeFacts {
  bool enabled = false;
  bool isConfiguredTestDevice = false;
};
using TestModeReader = std::function<TestModeFacts(const std::string& deviceIdentifier)>;
void setTestModeReader(TestModeReader reader);
TestModeFacts testModeForDeviceIdentifier(const std::string& deviceIdentifier);

// The consent form's last action identifier, 0 when none (core's application object provides it).
using ConsentFormActionIdentifierReader = std::function<int64_t()>;
void setConsentFormActionIdentifierReader(ConsentFormActionIdentifierReader reader);
int64_t consentFormActionIdentifier();

// What the request statistics read of a server request: its event context and its targeting's
// ad unit ID; none when the object is not a server request (core's server request provides it).
struct ServerRequestFacts {
  TVXEventContextRef context;
  std::optional<std::string> adUnitID;
};
using ServerRequestReader = std::function<std::optional<ServerRequestFacts>(const ObjectRef& object)>;
void setServerRequestReader(ServerRequestReader reader);
std::optional<ServerRequestFacts> serverRequestFacts(const ObjectRef& object);

// The analytics identifiers of the ad request, empty when there is no bridge (diagnostics'
// analytics bridge provides it).
using AnalyticsAdRequestDictionaryProvider = std::function<Dictionary()>;
void setAnalyticsAdRequestDictionaryProvider(AnalyticsAdRequestDictionaryProvider provider);
Dictionary analyticsAdRequestDictionary();

// The source of the adapters' versions ("adapters"), none when unset (mediation provides it).
using SignalSourceMaker = std::function<TVXSignalSourceRef()>;
void setAdapterVersionSignalSourceMaker(SignalSourceMaker maker);
TVXSignalSourceRef adapterVersionSignalSource();

}  // namespace tvx
