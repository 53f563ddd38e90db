// The one JSON object that the ad inspector hands its page: the SDK's version, the app, the
// adapters, the remote configuration, privacy flags and the recorded ad requests. Built afresh
// each time; main queue (it reads the user interface's bundle and the records).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "diagnostics/TVXInspector.h"
#include "platform/foundation/Value.h"

// {"errorDomain", "errorCode", "errorDescription", "underlyingError"}; {} for no error.
tvx::Dictionary TVXInspectorErrorDictionary(const tvx::ErrorRef& error);

// Ad unit ID -> transaction objects. Response headers and bodies share one length budget
// (inspector_max_ad_response_logs_length, in UTF-16 code units) across the whole object; what
// does not fit is left out with an error event and "hasExceededMemoryLimit" YES.
// `shown(serverRequestID)` answers whether the tester showed that response's ad (empty: never).
tvx::Dictionary TVXInspectorAdSlotDictionary(const TVXInspector::AdTransactions& transactions,
                                             const std::function<bool(const std::string&)>& shown);

// One object per adapter of the start-up status.
tvx::Array TVXInspectorAdapters();
// "name", "icon" (base64 PNG), "packageName", "morvikAppId".
tvx::Dictionary TVXInspectorAppInfoDictionary();

struct TVXInspectorStateInputs {
  const TVXInspector::AdTransactions* transactions = nullptr;
  std::function<bool(const std::string&)> shown;
  std::optional<tvx::Dictionary> serverData;
  std::optional<std::string> gesture;
  std::optional<std::string> openAction;
};
tvx::Dictionary TVXInspectorStateDictionary(const TVXInspectorStateInputs& inputs);
