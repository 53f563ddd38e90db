// How reporting info asks the native-ads script for the native ad signal ("nas") of a
// custom-rendered ad: reporting info loads the shared native-ads script context and hands it,
// with the view and its live asset views, to the handler that the native-ads module installs.
// Without a handler (or without a context) there is no signal, and the update fails.
// Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TVXJSContextInterface.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/View.h"

enum class TVXReportingInfoEvent { Impression, Click };

// Asset view and asset name.
using TVXReportingInfoAssetViews = std::vector<std::pair<tvx::ViewRef, std::string>>;
// Completes once, on any thread, with the script result's "nas" or an error.
using TVXReportingInfoNativeSignalCompletion = std::function<void(const std::optional<std::string>& nas, const tvx::ErrorRef& error)>;
using TVXReportingInfoNativeSignalHandler =
    std::function<void(const TVXJSContextInterfaceRef& nativeAdsContext, TVXReportingInfoEvent event, const tvx::ViewRef& view,
                       const TVXReportingInfoAssetViews& assetViews, TVXReportingInfoNativeSignalCompletion completion)>;

// Replaces the handler (an empty one removes it) until the next test reset.
void TVXSetReportingInfoNativeSignalHandler(TVXReportingInfoNativeSignalHandler handler);
// The module's handler, installed at load; test resets restore it.
void TVXInstallReportingInfoNativeSignalHandler(TVXReportingInfoNativeSignalHandler handler);

// The URL text with the view or click signal `ms` ("ms=<payload>") and, when given, "nas"
// added before any "adurl"; nil when the result does not parse.
std::optional<std::string> TVXReportingInfoURLWithSignals(const std::string& url, const std::string& ms,
                                                          const std::optional<std::string>& nas);
