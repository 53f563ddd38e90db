#include "platform/webkit/engine/Engine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Date.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/JSON.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Array.h>
#include <js/Conversions.h>
#include <js/Warnings.h>
#include <js/experimental/JSStencil.h>
#include <jsfriendapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <deque>
#include <memory>

#include "platform/foundation/Dispatch.h"

namespace tvx::engine {

namespace {

const char kBootstrapSource[] =
#include "platform/webkit/engine/DOMBootstrap.js.inc"
    ;

// Promise jobs, run in order at checkpoints; a drain is posted to the main queue when jobs
// wait outside one.
void (*gJobEntryHook)(JSObject*, bool) = nullptr;

class JobQueue : public JS::JobQueue {
 public:
  explicit JobQueue(JSContext* cx) : jobs_(cx) {}

  JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }
  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                         JS::HandleObject) override {
    if (!jobs_.append(job)) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    if (!running_ && !drainPosted_) {
      drainPosted_ = true;
      DispatchQueue::main()->async([] { engine::runJobs(); });
    }
    return true;
  }
  void runJobs(JSContext* cx) override {
    drainPosted_ = false;
    if (running_) return;
    running_ = true;
    JS::RootedObject job(cx);
    JS::RootedValue rval(cx);
    for (size_t i = 0; i < jobs_.length(); ++i) {
      job = jobs_[i];
      jobs_[i].set(nullptr);
      if (!job) continue;
      // Jobs of a page that has gone (navigated away, process ended) do not run.
      if (JS::GetReservedSlot(JS::GetNonCCWObjectGlobal(job), kFrameSlot).isUndefined()) continue;
      JSAutoRealm ar(cx, job);
      JSObject* global = JS::GetNonCCWObjectGlobal(job);
      if (gJobEntryHook) gJobEntryHook(global, true);
      if (!JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &rval)) {
        auto info = takeException(cx);
        if (info.present) std::fprintf(stderr, "[webview] uncaught in promise job: %s\n", info.message.c_str());
      }
      if (gJobEntryHook) gJobEntryHook(global, false);
    }
    jobs_.clear();
    running_ = false;
  }
  bool empty() const override { return jobs_.empty(); }

 private:
  class Saved : public SavedJobQueue {
   public:
    Saved(JSContext* cx, JobQueue* q) : q_(q), saved_(cx) {
      std::swap(saved_.get(), q_->jobs_.get());
      wasRunning_ = q_->running_;
      q_->running_ = false;
    }
    ~Saved() override {
      std::swap(saved_.get(), q_->jobs_.get());
      q_->running_ = wasRunning_;
    }

   private:
    JobQueue* q_;
    JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>> saved_;
    bool wasRunning_ = false;
  };
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override {
    return js::UniquePtr<SavedJobQueue>(js_new<Saved>(cx, this));
  }

  JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>> jobs_;
  bool running_ = false;
  bool drainPosted_ = false;
};

// Ends a page script that runs longer than the limit: on the platform a page runs in a process
// of its own, so a runaway script must not hold the app's main thread.
class Watchdog {
 public:
  void start(JSContext* cx) {
    cx_ = cx;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void enter() {
    if (depth_++ == 0) {
      std::lock_guard lock(mutex_);
      startedAt_ = std::chrono::steady_clock::now();
      running_ = true;
    }
  }
  void leave() {
    if (--depth_ == 0) {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
  }
  bool overdue() {
    std::lock_guard lock(mutex_);
    return running_ && std::chrono::steady_clock::now() - startedAt_ > limit();
  }
  void setLimit(double seconds) { limitSeconds_ = seconds; }

 private:
  std::chrono::duration<double> limit() const { return std::chrono::duration<double>(limitSeconds_.load()); }
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, std::chrono::milliseconds(50));
      if (running_ && std::chrono::steady_clock::now() - startedAt_ > limit()) JS_RequestInterruptCallback(cx_);
    }
  }

  JSContext* cx_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool running_ = false;
  std::chrono::steady_clock::time_point startedAt_;
  int depth_ = 0;  // main thread only
  std::atomic<double> limitSeconds_{10.0};
};

struct EngineState {
  Watchdog watchdog;
  JSContext* cx = nullptr;
  std::unique_ptr<JobQueue> jobs;
  RefPtr<JS::Stencil> bootstrap;
  bool shutDown = false;
};

EngineState& state() {
  static EngineState* s = new EngineState();  // kept for the process, like the context
  return *s;
}

void warningReporter(JSContext*, JSErrorReport*) {}

// At exit the engine goes before the library's own statics do. Pages still alive then (held
// by statics) give up their roots without touching the engine.
void shutDown() {
  auto& s = state();
  if (!s.cx) return;
  s.watchdog.stop();
  s.bootstrap = nullptr;
  s.jobs.reset();
  JS::SetJobQueue(s.cx, nullptr);
  JS_DestroyContext(s.cx);
  s.cx = nullptr;
  JS_ShutDown();
  s.shutDown = true;
}

}  // namespace

bool isShutDown() { return state().shutDown; }

JSContext* context() {
  auto& s = state();
  if (s.cx || s.shutDown) return s.cx;
  if (!JS_Init()) {
    std::fprintf(stderr, "JS_Init failed\n");
    std::abort();
  }
  s.cx = JS_NewContext(64L * 1024 * 1024);
  if (!s.cx) {
    std::fprintf(stderr, "JS_NewContext failed\n");
    std::abort();
  }
  // Deep recursion ends in an exception well before the thread's stack does.
  JS_SetNativeStackQuota(s.cx, 1024 * 1024);
  JS::SetWarningReporter(s.cx, warningReporter);
  if (!JS::InitSelfHostedCode(s.cx)) {
    std::fprintf(stderr, "JS::InitSelfHostedCode failed\n");
    std::abort();
  }
  s.jobs = std::make_unique<JobQueue>(s.cx);
  JS::SetJobQueue(s.cx, s.jobs.get());
  JS_AddInterruptCallback(s.cx, [](JSContext* cx) {
    if (!state().watchdog.overdue()) return true;
    std::fprintf(stderr, "[webview] a page script ran too long and was stopped\n");
    (void)cx;
    return false;  // ends the running script, uncatchable
  });
  s.watchdog.start(s.cx);
  std::atexit(shutDown);
  return s.cx;
}

void setJobEntryHook(void (*hook)(JSObject* global, bool entering)) { gJobEntryHook = hook; }

void runJobs() {
  auto& s = state();
  if (!s.cx || !s.jobs || s.jobs->empty()) return;
  PageTime time;
  s.jobs->runJobs(s.cx);
}

PageTime::PageTime() { state().watchdog.enter(); }
PageTime::~PageTime() { state().watchdog.leave(); }
void setScriptTimeLimit(double seconds) { state().watchdog.setLimit(seconds); }

std::string toUTF8(JSContext* cx, JS::HandleString s) {
  if (!s) return {};
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
  if (!chars) {
    JS_ClearPendingException(cx);
    return {};
  }
  return std::string(chars.get());
}

JSString* newString(JSContext* cx, std::string_view text) {
  return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
}

std::string toUTF8(JSContext* cx, JS::HandleValue v) {
  JS::RootedString s(cx, JS::ToString(cx, v));
  if (!s) {
    JS_ClearPendingException(cx);
    return {};
  }
  return toUTF8(cx, s);
}

namespace {

bool convert(JSContext* cx, JS::HandleValue v, tvx::Value* out, int depth) {
  if (v.isUndefined() || v.isNull()) {
    *out = tvx::Value();
    return true;
  }
  if (v.isBoolean()) {
    *out = tvx::Value(v.toBoolean());
    return true;
  }
  if (v.isInt32()) {
    *out = tvx::Value(v.toInt32());
    return true;
  }
  if (v.isDouble()) {
    double d = v.toDouble();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
      *out = tvx::Value(static_cast<int64_t>(d));
    } else {
      *out = tvx::Value(d);
    }
    return true;
  }
  if (v.isString()) {
    JS::RootedString s(cx, v.toString());
    *out = tvx::Value(toUTF8(cx, s));
    return true;
  }
  if (!v.isObject()) return false;
  JS::RootedObject obj(cx, &v.toObject());
  if (JS_ObjectIsFunction(obj)) return false;
  if (depth > 64) {
    *out = tvx::Value();
    return true;
  }
  bool isDate = false;
  if (JS::ObjectIsDate(cx, obj, &isDate) && isDate) {
    double ms = 0;
    js::DateGetMsecSinceEpoch(cx, obj, &ms);
    *out = tvx::Value(tvx::Date::fromTimeIntervalSince1970(ms / 1000.0));
    return true;
  }
  bool isArray = false;
  if (!JS::IsArrayObject(cx, obj, &isArray)) {
    JS_ClearPendingException(cx);
    return false;
  }
  if (isArray) {
    uint32_t length = 0;
    JS::GetArrayLength(cx, obj, &length);
    tvx::Array items;
    items.reserve(length);
    JS::RootedValue item(cx);
    for (uint32_t i = 0; i < length; ++i) {
      tvx::Value converted;
      if (JS_GetElement(cx, obj, i, &item) && convert(cx, item, &converted, depth + 1)) {
        items.push_back(std::move(converted));
      } else {
        JS_ClearPendingException(cx);
        items.emplace_back();
      }
    }
    *out = tvx::Value(std::move(items));
    return true;
  }
  JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
  if (!JS_Enumerate(cx, obj, &ids)) {
    JS_ClearPendingException(cx);
    return false;
  }
  tvx::Dictionary dict;
  JS::RootedValue item(cx);
  JS::RootedValue key(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    if (!JS_IdToValue(cx, ids[i], &key) || !key.isString()) continue;
    if (!JS_GetPropertyById(cx, obj, ids[i], &item)) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (item.isUndefined()) continue;
    tvx::Value converted;
    if (!convert(cx, item, &converted, depth + 1)) continue;
    JS::RootedString ks(cx, key.toString());
    dict.emplace(toUTF8(cx, ks), std::move(converted));
  }
  *out = tvx::Value(std::move(dict));
  return true;
}

}  // namespace

bool toValue(JSContext* cx, JS::HandleValue v, tvx::Value* out) { return convert(cx, v, out, 0); }

bool fromValue(JSContext* cx, const tvx::Value& value, JS::MutableHandleValue out) {
  tvx::JSONWriteOptions options;
  options.lenient = true;
  auto text = tvx::writeJSON(value, options);
  if (!text) return false;
  JS::ConstUTF8CharsZ chars(text->c_str(), text->size());
  JS::RootedString s(cx, JS_NewStringCopyUTF8Z(cx, chars));
  if (!s) return false;
  return JS_ParseJSON(cx, s, out);
}

ExceptionInfo takeException(JSContext* cx) {
  ExceptionInfo info;
  if (!JS_IsExceptionPending(cx)) return info;
  JS::ExceptionStack stack(cx);
  if (!JS::StealPendingExceptionStack(cx, &stack)) {
    JS_ClearPendingException(cx);
    return info;
  }
  info.present = true;
  JS::RootedValue exn(cx, stack.exception());
  info.message = toUTF8(cx, exn);
  JS::ErrorReportBuilder report(cx);
  if (report.init(cx, stack, JS::ErrorReportBuilder::NoSideEffects) && report.report()) {
    if (report.report()->filename) info.sourceURL = report.report()->filename;
    info.line = report.report()->lineno;
  }
  JS_ClearPendingException(cx);
  return info;
}

bool evaluateBootstrap(JSContext* cx, JS::MutableHandleValue function) {
  auto& s = state();
  if (!s.bootstrap) {
    JS::CompileOptions options(cx);
    options.setFileAndLine("tvx:dom", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    if (!source.init(cx, kBootstrapSource, sizeof(kBootstrapSource) - 1, JS::SourceOwnership::Borrowed)) return false;
    s.bootstrap = JS::CompileGlobalScriptToStencil(cx, options, source);
    if (!s.bootstrap) return false;
  }
  JS::InstantiateOptions instantiate;
  JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, instantiate, s.bootstrap));
  if (!script) return false;
  return JS_ExecuteScript(cx, script, function);
}

}  // namespace tvx::engine
