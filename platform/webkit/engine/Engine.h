// The JavaScript engine of the web views: one context on the main thread, created on first
// use and kept for the process; promise jobs run at microtask checkpoints and from the main
// queue. Internal to platform/webkit/engine; main thread only.
#pragma once

// GCC reads the engine's stack rooting and call arguments as dangling or uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <jsapi.h>

#include <string>

#include "platform/foundation/Value.h"

namespace tvx::engine {

// The reserved slot of a page's global that holds its frame; undefined once the page has gone.
inline constexpr uint32_t kFrameSlot = 0;

// Null once the engine has shut down at process exit.
JSContext* context();
bool isShutDown();
// Runs every pending promise job (a microtask checkpoint).
void runJobs();
// Called with a job's global before it runs (entering) and after (leaving); one hook.
void setJobEntryHook(void (*hook)(JSObject* global, bool entering));

// While one lives, page script is running: the watchdog stops a script that runs longer than
// the limit (10 seconds of real time by default).
struct PageTime {
  PageTime();
  ~PageTime();
  PageTime(const PageTime&) = delete;
  PageTime& operator=(const PageTime&) = delete;
};
void setScriptTimeLimit(double seconds);

// JS value -> Value. False when the value (at the top) has no Value form: functions, symbols,
// big integers. Nested values of those kinds become null; undefined becomes null.
bool toValue(JSContext* cx, JS::HandleValue v, tvx::Value* out);
// Value -> JS value, through JSON (dates and data become null).
bool fromValue(JSContext* cx, const tvx::Value& value, JS::MutableHandleValue out);
std::string toUTF8(JSContext* cx, JS::HandleString s);
// A new engine string of UTF-8 text (null on failure, with an exception pending).
JSString* newString(JSContext* cx, std::string_view text);
std::string toUTF8(JSContext* cx, JS::HandleValue v);  // String(v), "" on failure

struct ExceptionInfo {
  std::string message;  // String(exception), e.g. "Error: text"
  std::string sourceURL;
  unsigned line = 0;
  bool present = false;
};
// Takes (and clears) the pending exception.
ExceptionInfo takeException(JSContext* cx);

// Compiles the DOM bootstrap once and instantiates it in the current realm.
bool evaluateBootstrap(JSContext* cx, JS::MutableHandleValue function);

}  // namespace tvx::engine
