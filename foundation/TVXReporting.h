// Error and event reporting as foundation and the modules above it see it. Each posting call
// formats its message at once on the caller's thread (type-safe, see TVXFormat.h) and hands it
// to the installed reporter, which delivers it asynchronously and never blocks or fails toward
// the caller. The diagnostics module installs the SDK's reporter when the framework is loaded;
// with none installed the events are dropped. Any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXFormat.h"

namespace tvx {

// What a reporter implements. Its calls come from any thread and must return at once.
class EventReporter {
 public:
  virtual ~EventReporter() = default;
  // An internal error with the message, on the context (the root context when null).
  virtual void postErrorEvent(const TVXEventContextRef& context, std::string message) = 0;
  // A general event with the message as its description, likewise.
  virtual void postGeneralEvent(const TVXEventContextRef& context, std::string message) = 0;
  // One use of a public method, e.g. "-[TVXMobileAds startWithCompletionHandler:]".
  virtual void logPublicAPIUsage(const std::string& name, const TVXEventContextRef& context) = 0;
  // Whether events are logged at all, after every change to that queued before the call.
  virtual bool loggingEnabled() = 0;
};

// Installs `reporter` (null: none) and returns the one it replaces.
std::shared_ptr<EventReporter> setEventReporter(std::shared_ptr<EventReporter> reporter);
// The installed reporter, or null.
std::shared_ptr<EventReporter> eventReporter();

}  // namespace tvx

// Posts an internal error event (code 22) carrying the message.
void TVXPostErrorEventMessage(const TVXEventContextRef& context, std::string message);
// Posts a general event with {"description": message}.
void TVXPostGeneralEventMessage(const TVXEventContextRef& context, std::string message);
// Logs one use of a public method (sampled by the reporter).
void TVXLogPublicAPIUsage(const std::string& name, const TVXEventContextRef& context);

template <class... Args>
void TVXPostErrorEvent(const TVXEventContextRef& context, std::string_view format, const Args&... args) {
  TVXPostErrorEventMessage(context, tvx::formatString(format, args...));
}

template <class... Args>
void TVXPostGeneralEvent(const TVXEventContextRef& context, std::string_view format, const Args&... args) {
  TVXPostGeneralEventMessage(context, tvx::formatString(format, args...));
}
