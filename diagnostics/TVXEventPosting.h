// The SDK's event reporter: error, general and public-API events delivered to the event logger's
// sinks and, when the logger logs their name, to the SDK notification bus, asynchronously on the
// default global queue. It is installed as foundation's reporter (foundation/TVXReporting.h,
// which declares the posting calls) when the framework is loaded. Any thread.
#pragma once

#include "foundation/TVXReporting.h"

extern const char* const TVXNotificationApplicationDidEncounterError;         // "com.tavrix.app.error.did"
extern const char* const TVXNotificationApplicationDidEncounterGeneralEvent;  // "com.tavrix.app.general-event.did"
extern const char* const TVXNotificationApplicationDidCallPublicAPI;          // "com.tavrix.app.public-api.call.did"

// Errors are posted as "com.tavrix.app.error.did" with an internal error (code 22) carrying the
// message, general events as "com.tavrix.app.general-event.did" with {"description": message},
// both when the event logger logs that notification; public-API uses as
// "com.tavrix.app.public-api.call.did" when the logger is enabled, sampled by the setting
// api_logging_ratio.
std::shared_ptr<tvx::EventReporter> TVXCreateSDKEventReporter();
