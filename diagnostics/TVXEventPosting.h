// Soft-failure and event posting. Each call formats its message at once on the caller's thread
// (type-safe, see TVXFormat.h) and returns; delivery to the event logger happens asynchronously
// on the default global queue and never blocks or fails toward the caller. Any thread.
#pragma once

#include <memory>
#include <string>

#include "foundation/TVXFormat.h"

class TVXEventContext;
using TVXEventContextRef = std::shared_ptr<TVXEventContext>;

extern const char* const TVXNotificationApplicationDidEncounterError;         // "com.tavrix.app.error.did"
extern const char* const TVXNotificationApplicationDidEncounterGeneralEvent;  // "com.tavrix.app.general-event.did"
extern const char* const TVXNotificationApplicationDidCallPublicAPI;          // "com.tavrix.app.public-api.call.did"

// Posts "com.tavrix.app.error.did" with an internal error (code 22) carrying the message, on the
// given context (the root context when null), when the event logger logs that notification.
void TVXPostErrorEventMessage(const TVXEventContextRef& context, std::string message);
// Posts "com.tavrix.app.general-event.did" with {"description": message}, likewise.
void TVXPostGeneralEventMessage(const TVXEventContextRef& context, std::string message);
// Logs one use of a public method, e.g. "-[TVXMobileAds startWithCompletionHandler:]", sampled by
// the setting api_logging_ratio.
void TVXLogPublicAPIUsage(const std::string& name, const TVXEventContextRef& context);

template <class... Args>
void TVXPostErrorEvent(const TVXEventContextRef& context, std::string_view format, const Args&... args) {
  TVXPostErrorEventMessage(context, tvx::formatString(format, args...));
}

template <class... Args>
void TVXPostGeneralEvent(const TVXEventContextRef& context, std::string_view format, const Args&... args) {
  TVXPostGeneralEventMessage(context, tvx::formatString(format, args...));
}
