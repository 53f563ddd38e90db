// The query-info pipeline that the query-info API, the signal API and the publisher web views
// share: the signal sources of one generation, the script call that turns the collected signals
// into query info, and the event-context labels of requester types. Any thread unless said.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavrixMobileAds/TVXQueryInfo.h"
#include "TavrixMobileAds/TVXSignalRequest.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXEventContext.h"
#include "platform/foundation/Value.h"
#include "signals/TVXSignalSource.h"

// The script's answer: the query string under "params" and the dictionary "signal_dictionary".
using TVXQueryInfoSignalsCompletion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;

// Has the shared SDK core context turn the server request's collected signals into query info
// (posting the SDK-core load notifications with the server request).
void TVXQueryInfoFetchSignals(const TVXServerRequestRef& serverRequest, TVXQueryInfoSignalsCompletion completion);
// The script call on the current SDK core context (internal error 22 when there is none).
void TVXQueryInfoFetchSignalsWithSDKCoreContext(const tvx::Value& signals, TVXQueryInfoSignalsCompletion completion);

// The query info of a script answer and the collected signals; null without a "params" string
// (a missing or non-dictionary "signal_dictionary" leaves the query dictionary empty).
TVXQueryInfoRef TVXQueryInfoFromScriptAnswer(const tvx::Value& result, const tvx::Value& signals);

// Always {"rmr": "1"}; registered under "ortb" in every generation.
TVXSignalSourceRef TVXQueryInfoSignalSource();

// "unspecified" for nil or ""; "0" to "8" for "requester_type_0" to "requester_type_8"; any
// other text unchanged.
std::string TVXShortSCARRequestTypeFromPublisherProvidedRequesterType(const std::optional<std::string>& type);
// From "signal_type", else "extras" -> "query_info_type".
std::string TVXShortSCARRequestTypeFromServerRequestSourceQueryDictionary(const tvx::Value& dictionary);
// "is_scar" 1, "rtype", and "ragent", "request_id" when the dictionary has them as text.
void TVXUpdateContextWithSourceQueryDictionary(const TVXEventContextRef& context, const tvx::Value& dictionary);

// The targeting of a signal request: its fields, its ad type as the only one, its signal type
// and, for banner and native, its ad-option parameters; banner, native and rewarded requests go
// to their format's function below, which adds the format's signal sources.
std::shared_ptr<TVXTargeting> TVXTargetingWithSignalRequest(const TVXSignalRequest& request);
// Also the ad size, and the sources of the ad slot ("ins", "is"), the ad size ("as") and the
// valid sizes ("vas"); null uses the zero size.
std::shared_ptr<TVXTargeting> TVXTargetingForBanner(const TVXBannerSignalRequest* request);
// The ad loader's ad types as ad types, "tn" of those types, "ctid" of the custom format IDs
// when they hold the custom native type and "vas" of the sizes when they hold the publisher
// console's banner type. The native-ad-settings source is not attached: the native ad settings
// do not exist yet.
std::shared_ptr<TVXTargeting> TVXTargetingForNative(const TVXNativeSignalRequest& request);
// Also "rwa".
std::shared_ptr<TVXTargeting> TVXTargetingForRewarded(const TVXSignalRequest& request);

namespace tvx {

// One generation from a targeting made on the caller's thread: attaches the sources and makes
// the server request on the main queue (its context labelled with `scarContext`), registers
// the bidding adapters when `requesterType` is allow-listed, collects the signals, calls the
// script and builds the query info, adding it to the shared collection when `store` says so.
// The completion runs once, on the main queue, after the did-load notification.
void generateQueryInfo(std::shared_ptr<TVXTargeting> targeting, std::string scarContext,
                       std::optional<std::string> requesterType, bool store, TVXQueryInfo::Completion completion);

// The error event of every failed generation.
void postSCARError(const std::string& description);

}  // namespace tvx
