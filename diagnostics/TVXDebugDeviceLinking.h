// The exchanges with the debug endpoints: whether this device is linked as a debug device, the
// debug signals of rendered ad configurations while troubleshooting, and bad-ad reports of a
// creative's debug text. The device names itself by a UUID made once and stored. Plain
// functions; any thread. The validation handler runs on the URL session's queue (at once on the
// caller's thread when no address can be built); pings and reports are fire and forget.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPURLResponse.h"

inline constexpr char TVXDebugOptionsQueryParameterLinkedDeviceID[] = "linkedDeviceId";
inline constexpr char TVXDebugOptionsQueryParameterAdSlotPath[] = "adSlotPath";
inline constexpr char TVXDebugOptionsQueryParameterDebugData[] = "debugData";

using TVXLinkedDeviceValidationHandler = std::function<void(bool linked, const tvx::ErrorRef& error)>;

// The stored device identifier ("" when none is stored).
std::string TVXDebugDeviceIdentifier();
// The stored device identifier, made and stored first when there is none. Never replaces one.
std::string TVXDebugDeviceIdentifierCreatingIfNeeded();
// Stores a new identifier (the debug menu's "link this device"), replacing any.
std::string TVXCreateDebugDeviceIdentifier();

// "linkedDeviceId" when `deviceIdentifier` is not empty, "adSlotPath" when `adUnitID` is not
// empty.
tvx::Dictionary TVXDebugDeviceQueryParameters(const std::string& deviceIdentifier, const std::optional<std::string>& adUnitID);

// Asks the status endpoint (setting debug_signal_status_url) whether this device is linked,
// for the ad unit when one is given. The handler runs once.
void TVXValidateLinkedDeviceWithAdUnitIDAndCompletionHandler(const std::optional<std::string>& adUnitID,
                                                             TVXLinkedDeviceValidationHandler completionHandler);
// Reads the status endpoint's reply: linked exactly when it is a JSON object whose "debug_mode"
// is the string "1". A failure posts an error event and writes internal error 22 to *error.
bool TVXIsDeviceLinkValidForResponseAndDataAndError(const tvx::HTTPURLResponseRef& response,
                                                    const std::optional<tvx::Data>& data, tvx::ErrorRef* error);

// While troubleshooting, pings the configuration's "debug_signals" to debug_signal_data_url.
// A nil context stands for the application's.
void TVXPingDebugSignalsForAdConfiguration(const tvx::Value& adConfiguration, TVXEventContextRef context);

// POSTs {"debugHeader": header} to bad_ad_reporting_url. A nil context stands for the
// application's.
void TVXReportBadAdWithDiagnosticHeader(const std::optional<std::string>& diagnosticHeader, TVXEventContextRef context);
