// What the signals reach in the modules above them: each module installs its function at static
// initialisation, and an empty one gives nothing. Any thread; install before signals are made.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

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

}  // namespace tvx
