// The JavaScript engine of the web views. Web content runs on web-content threads: a small
// pool, each thread with one engine context of its own, its own promise-job queue and its own
// watchdog. Everything that touches the engine runs on one of these threads; the context()
// of any other thread is null. Internal to platform/webkit/engine.
#pragma once

// GCC reads the engine's stack rooting and call arguments as dangling or uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <jsapi.h>

#include <functional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/webkit/engine/StyleText.h"

namespace tvx::engine {

// The reserved slot of a page's global that holds its frame; undefined once the page has gone.
inline constexpr uint32_t kFrameSlot = 0;

// Threads of the pool. Web views are spread over them, each new one to the thread that serves
// the fewest web views; among those, to one whose spare realm is ready, else to the first.
// Web views that ask for a thread kept apart share one more thread, which no other serves.
inline constexpr int kContentThreadCount = 4;

class ContentThread {
 public:
  // The thread for a new web view (counted until release()): the kept-apart one when
  // `apart`, else one of the pool. Any thread.
  static ContentThread* acquire(bool apart = false);
  void release();
  // Runs the task on this thread after the tasks posted before it. Any thread. After the
  // engine has shut down (process exit) the task is destroyed on the caller's thread unrun.
  void post(std::function<void()> task);
  // Runs the task on this thread once the platform clock reads `bootNanos` or later, at a
  // moment the thread has no posted task waiting (those go first); dropped if the thread ends
  // first. A token for cancelAt(). This thread only: its timed tasks are its own.
  uint64_t postAt(uint64_t bootNanos, std::function<void()> task);
  void cancelAt(uint64_t token);
  // The calling thread's content thread, or null.
  static ContentThread* current();
  // Runs `task` on every content thread and waits for each (diagnostics). Not from a content
  // thread.
  static void runOnEach(const std::function<void()>& task);

  struct Impl;
  Impl* impl = nullptr;
};

// The calling content thread's context; null on other threads and once the engine has shut
// down.
JSContext* context();
// Whether the engine has shut down (at exit): its contexts are gone and every root they held
// has been unlinked, so what is left of a root may simply be freed.
bool hasShutDown();
// Runs every pending promise job of this thread (a microtask checkpoint).
void runJobs();
// Called with a job's global before it runs (entering) and after (leaving); one hook.
void setJobEntryHook(void (*hook)(JSObject* global, bool entering));
// Asked at each engine interrupt that has work: `overdue` when the running script passed the
// time limit, `memoryCheck` after a full collection. Returns false to end the running script.
void setInterruptHook(bool (*hook)(JSContext* cx, bool overdue, bool memoryCheck));
// Called on the content thread after each task it ran.
void setAfterTaskHook(void (*hook)());

// While one lives, page script is running: the watchdog stops a script that runs longer than
// the limit, measured from the outermost one (the default limit, 10 seconds of real time,
// unless a page's shorter one applies).
struct PageTime {
  PageTime();
  ~PageTime();
  PageTime(const PageTime&) = delete;
  PageTime& operator=(const PageTime&) = delete;
};
// The default limit, for every thread.
void setScriptTimeLimit(double seconds);
// The running script (inside a PageTime) is stopped `seconds` after the outermost PageTime
// began, if that comes before its limit so far; zero or less changes nothing. Content thread.
void shortenScriptTime(double seconds);

// JS value -> Value. False when the value (at the top) has no Value form: functions, symbols,
// big integers. Nested values of those kinds become null; undefined becomes null.
bool toValue(JSContext* cx, JS::HandleValue v, tvx::Value* out);
// Value -> JS value, built directly (no JSON text): null, data, dates, object references and
// non-finite doubles become null. False when out of memory or nested too deep.
bool fromValue(JSContext* cx, const tvx::Value& value, JS::MutableHandleValue out);
// The whole text, NUL characters included; a lone surrogate becomes U+FFFD.
std::string toUTF8(JSContext* cx, JS::HandleString s);
// A new engine string of UTF-8 text, malformed sequences as U+FFFD (null on failure, with an
// exception pending).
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

// Compiles the DOM bootstrap once per thread and instantiates it in the current realm.
bool evaluateBootstrap(JSContext* cx, JS::MutableHandleValue function);
// Runs `source` in the current realm from a compiled form the thread keeps for the sources it
// ran this way (a web view's user scripts, the same text in each of its documents), compiling
// it on first use. A source that does not compile leaves its exception pending and is not kept.
bool evaluateCompiledOnce(JSContext* cx, const std::string& source, const char* file, JS::MutableHandleValue rval);

// Marks the zone of `global` (a document that has loaded) for the thread's next collection:
// a shrinking one of the marked zones alone (their garbage, compiled code and free heap pages
// go, and the process's free memory returns to the system), run once the thread has been idle
// for a moment, or at once when many zones wait.
void collectWhenIdle(JSContext* cx, JS::HandleObject global);
// That collection now, of every zone of the calling content thread.
void collectAllNow(JSContext* cx);

// Bytes the engine holds for the zone of `global` (its heap cells and what they allocated).
size_t zoneBytes(JSContext* cx, JS::HandleObject global);
// Collects the zone of `global` now (a plain collection: its garbage only).
void collectZoneNow(JSContext* cx, JS::HandleObject global);
// Hands the process's free memory back to the system, in every thread's arena (what one
// thread freed is not reused by another's allocations).
void releaseFreeMemory();

// Zones of main-frame documents. A zone that a document of this thread has left goes to the
// next main-frame document, so that the engine's per-zone caches (inline-cache stubs, shapes)
// are not made anew for every document; only one live document uses a zone at a time, so the
// zone still measures that document. The anchor (a bare global) keeps the zone while it is
// handed out or waits. Null when no zone could be made.
JSObject* acquireZone(JSContext* cx);
// The document of the anchor's zone has ended; a small zone waits for the next document.
void releaseZone(JSContext* cx, JSObject* anchor);

// Spare realms. A content thread that is idle (no task queued, no collection due) and has no
// spare makes one: a zone from acquireZone() and, in it, a document's global with the DOM
// bootstrap run, its config object still empty. The next main-frame document of the thread
// takes it and fills the config in; the thread makes another at its next idle moment. The
// maker is the page layer's: the anchor's zone in, the global, the bootstrap's hooks and its
// config object out (false when it could not be made). Set once, any thread.
using SpareRealmMaker = bool (*)(JSContext* cx, JS::HandleObject anchor, JS::MutableHandleObject global,
                                 JS::MutableHandleObject hooks, JS::MutableHandleObject config);
void setSpareRealmMaker(SpareRealmMaker make);
// Takes the calling content thread's spare; false when it has none ready.
bool takeSpareRealm(JSContext* cx, JS::MutableHandleObject anchor, JS::MutableHandleObject global,
                    JS::MutableHandleObject hooks, JS::MutableHandleObject config);
// Whether the threads make and hand out spares (default on). Turning them off drops the spares
// there are (on their threads, after the tasks queued there). Any thread.
void setSpareRealmsEnabled(bool enabled);
// Tests: waits until every started thread has a spare ready (false after the time-out); the
// documents that took a spare so far.
bool waitForSpareRealms(double timeoutSeconds);
uint64_t spareRealmsTaken();
// Tests: waits until every started thread, after a task posted now, is idle with the zones
// of the documents loaded before collected (false after the time-out).
bool waitForIdleCollections(double timeoutSeconds);

}  // namespace tvx::engine
