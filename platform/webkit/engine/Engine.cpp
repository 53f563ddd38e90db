#include "platform/webkit/engine/Engine.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Date.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/JSON.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Array.h>
#include <js/CharacterEncoding.h>
#include <js/Conversions.h>
#include <js/Warnings.h>
#include <js/experimental/JSStencil.h>
#include <js/MemoryMetrics.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <jsfriendapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <cstdlib>
#include <deque>
#include <memory>

#include <map>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace tvx::engine {

namespace {

const char kBootstrapSource[] =
#include "platform/webkit/engine/DOMBootstrap.js.inc"
    ;

// Promise jobs, run in order at checkpoints; a drain is posted to the thread's queue when
// jobs wait outside one.
void (*gJobEntryHook)(JSObject*, bool) = nullptr;
bool (*gInterruptHook)(JSContext*, bool, bool) = nullptr;
void (*gAfterTaskHook)() = nullptr;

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
      ContentThread::current()->post([] { engine::runJobs(); });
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

std::atomic<double> gLimitSeconds{10.0};

// Ends a page script that runs longer than the limit: on the platform a page runs in a process
// of its own, so a runaway script must not hold its thread. It sleeps until a script starts,
// then until that script's deadline, and is woken when the limit changes or the thread ends.
class Watchdog {
 public:
  // Called on the content thread.
  void start(JSContext* cx) {
    cx_ = cx;
    if (pthread_getcpuclockid(pthread_self(), &cpuClock_) != 0) cpuClock_ = CLOCK_MONOTONIC;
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
    if (depth_++ != 0) return;
    bool notify;
    {
      std::lock_guard lock(mutex_);
      startedAt_ = std::chrono::steady_clock::now();
      cpuStartedAt_ = cpuSeconds();
      running_ = true;
      shortest_ = 0;
      ++episode_;
      notify = idle_;
    }
    if (notify) wake_.notify_one();
  }
  // The running script's limit becomes `seconds` if that is shorter. The watchdog is woken only
  // when it would look too late: most entries come while it sleeps until an earlier entry's
  // deadline, which is before this one's.
  void shorten(double seconds) {
    if (depth_ == 0 || !(seconds > 0)) return;
    {
      std::lock_guard lock(mutex_);
      if (shortest_ > 0 && shortest_ <= seconds) return;
      shortest_ = seconds;
      // CPU time grows no faster than real time: the limit is reached no earlier than this.
      const auto earliest =
          startedAt_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
      if (wakeAt_ <= earliest) return;
    }
    wake_.notify_all();
  }
  void leave() {
    if (--depth_ != 0) return;
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  bool overdue() {
    std::lock_guard lock(mutex_);
    return running_ && remaining() <= std::chrono::steady_clock::duration::zero();
  }
  void limitChanged() { wake_.notify_all(); }

 private:
  // The default limit is real time since the script started. A page's own shorter limit counts
  // the content thread's CPU time: a loop spends it at once, while a thread that a busy machine
  // leaves waiting is not ended for that.
  // REQUIRES: mutex_ held.
  std::chrono::steady_clock::duration remaining() const {
    using Seconds = std::chrono::duration<double>;
    Seconds left = Seconds(gLimitSeconds.load()) - (std::chrono::steady_clock::now() - startedAt_);
    if (shortest_ > 0) left = std::min(left, Seconds(shortest_ - (cpuSeconds() - cpuStartedAt_)));
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
  }
  double cpuSeconds() const {
    timespec ts{};
    clock_gettime(cpuClock_, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (!running_) {
        idle_ = true;
        wakeAt_ = kNever;
        wake_.wait(lock);
        idle_ = false;
        continue;
      }
      uint64_t episode = episode_;
      // CPU time grows no faster than real time, so waiting what is left in real time never
      // passes either limit.
      auto left = remaining();
      if (left > std::chrono::steady_clock::duration::zero()) {
        wakeAt_ = std::chrono::steady_clock::now() + left;
        wake_.wait_until(lock, wakeAt_);
        continue;  // re-read: the script may have ended, the limit changed
      }
      JS_RequestInterruptCallback(cx_);
      // One interrupt per script; sleep until it ends.
      idle_ = true;
      wakeAt_ = kNever;
      wake_.wait(lock, [&] { return stopping_ || episode_ != episode || !running_; });
      idle_ = false;
    }
  }

  JSContext* cx_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool running_ = false;
  bool idle_ = false;
  uint64_t episode_ = 0;
  double shortest_ = 0;  // the running script's own limit, if shorter than the default
  static constexpr std::chrono::steady_clock::time_point kNever = std::chrono::steady_clock::time_point::max();
  // When the watchdog looks at the running script next; kNever while it waits for one to start.
  std::chrono::steady_clock::time_point wakeAt_ = kNever;
  std::chrono::steady_clock::time_point startedAt_;
  clockid_t cpuClock_ = CLOCK_MONOTONIC;  // the content thread's CPU time
  double cpuStartedAt_ = 0;
  int depth_ = 0;  // the content thread only
};

void warningReporter(JSContext*, JSErrorReport*) {}

std::atomic<bool> gShutDown{false};
std::atomic<bool> gEngineGone{false};

std::atomic<SpareRealmMaker> gSpareMaker{nullptr};
std::atomic<bool> gSparesEnabled{true};
std::atomic<uint64_t> gSparesTaken{0};
std::mutex gSpareMutex;  // with gSpareMade: waitForSpareRealms()
std::condition_variable gSpareMade;
std::mutex gCollectedMutex;  // with gCollectedNow: waitForIdleCollections()
std::condition_variable gCollectedNow;

}  // namespace

// ------------------------------------------------------------------ content threads

// A content thread's stack is of a set size, not the process default (which follows the stack
// limit and is 2 MB when that is unlimited): the engine's recursion limit is set against it.
namespace {

constexpr size_t kContentThreadStackBytes = 8 * 1024 * 1024;
constexpr size_t kScriptStackQuotaBytes = 2 * 1024 * 1024;

class SizedThread {
 public:
  SizedThread() = default;
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;
  SizedThread& operator=(SizedThread&& other) noexcept {
    std::swap(id_, other.id_);
    std::swap(started_, other.started_);
    return *this;
  }
  template <class F, class... Args>
  SizedThread(size_t stackBytes, F f, Args... args) {
    auto* body = new std::function<void()>([f, args...] { f(args...); });
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    int rc = pthread_create(
        &id_, &attr,
        [](void* arg) -> void* {
          std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
          (*run)();
          return nullptr;
        },
        body);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete body;
      std::fprintf(stderr, "[webview] could not start a content thread\n");
      std::abort();
    }
    started_ = true;
  }
  bool joinable() const { return started_; }
  void join() {
    pthread_join(id_, nullptr);
    started_ = false;
  }

 private:
  pthread_t id_{};
  bool started_ = false;
};

}  // namespace

struct ContentThread::Impl {
  SizedThread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  // Tasks timed by the platform clock (postAt), by deadline and token; this thread's only.
  std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> timed;
  std::unordered_map<uint64_t, uint64_t> timedDeadlines;  // token -> deadline
  uint64_t nextTimedToken = 1;
  bool stopping = false;
  bool apart = false;  // the kept-apart thread; set before it starts
  int views = 0;       // guarded by the pool's mutex
  // The thread's own engine state.
  JSContext* cx = nullptr;
  std::unique_ptr<JobQueue> jobs;
  Watchdog watchdog;
  RefPtr<JS::Stencil> bootstrap;
  // Compiled user scripts by their text (see evaluateCompiledOnce).
  std::unordered_map<std::string, RefPtr<JS::Stencil>> compiledScripts;
  bool memoryCheckDue = false;
  bool shrinkDue = false;  // a plain collection ran since the last shrinking one
  // Globals of documents that loaded since the last collection (rooted until it).
  std::unique_ptr<JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>>> loaded;
  // Anchors of the zones that wait for a document, the latest last.
  std::unique_ptr<JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>>> vacantZones;
  // The spare realm: its zone's anchor, global, hooks and config object; empty when none.
  std::unique_ptr<JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>>> spare;
  std::atomic<bool> spareReady{false};  // read by acquire() on any thread
  // Idle with no loaded zone waiting and no collection under way (waitForIdleCollections).
  std::atomic<bool> collected{false};
  bool spareFailed = false;             // the last one could not be made: none again before a task
  bool sleeping = false;                // in a wait on `wake`; under `mutex`
};

namespace {

thread_local ContentThread* tCurrent = nullptr;

struct Pool {
  std::mutex mutex;
  std::vector<ContentThread*> threads;
};
Pool& pool() {
  static Pool* p = new Pool();  // kept for the process
  return *p;
}

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "[webview] %s\n", what);
  std::abort();
}

// How long a content thread waits for more work after a load before it collects the loads'
// zones, how long before it shrinks its heap as well, and how many loaded zones may wait for
// a collection before one runs while the thread is busy.
constexpr auto kIdleBeforeCollection = std::chrono::milliseconds(20);
constexpr auto kIdleBeforeShrink = std::chrono::seconds(1);
constexpr size_t kMaxZonesAwaitingCollection = 8;
// A collection of the loaded zones runs in slices of about this long, between tasks and while
// the thread is idle, so that it delays no task by more than a slice.
constexpr int64_t kCollectionSliceMs = 1;
// Runs of a function (or loop iterations) before the optimizing compiler takes it.
constexpr uint32_t kOptimizeAfterRuns = 10000;
// Zones that may wait for a document, and the largest heap a zone may have left to wait: a
// document that used more leaves its zone to be collected.
constexpr size_t kMaxVacantZones = 4;
constexpr size_t kMaxVacantZoneHeapBytes = size_t{32} * 1024 * 1024;

// Collects the zones of the loaded documents (or every zone). A shrinking collection also
// drops the compiled code and the free heap pages and hands free memory back to the system;
// a plain one only frees the garbage.
void collect(ContentThread::Impl& t, bool everyZone, bool shrink = true) {
  auto& loaded = t.loaded->get();
  // A collection under way (started by allocation) ends first: nothing else would advance it
  // while the thread is idle.
  if (JS::IsIncrementalGCInProgress(t.cx)) JS::FinishIncrementalGC(t.cx, JS::GCReason::API);
  if (everyZone) {
    JS::PrepareForFullGC(t.cx);
  } else {
    for (JSObject* global : loaded) JS::PrepareZoneForGC(t.cx, JS::GetObjectZone(global));
  }
  loaded.clear();
  JS::NonIncrementalGC(t.cx, shrink ? JS::GCOptions::Shrink : JS::GCOptions::Normal, JS::GCReason::API);
  t.shrinkDue = !shrink;
  if (!shrink) return;
  // What the load freed (the parse, the garbage just swept) goes back to the system. A
  // sanitizer's allocator owns the heap there, and glibc's is not in use.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  malloc_trim(0);
#endif
}

js::SliceBudget collectionSlice() { return js::SliceBudget(js::TimeBudget(kCollectionSliceMs)); }

// Starts an incremental collection of the loaded documents' zones (their garbage only); a
// collection already under way goes on instead, and the zones loaded since wait for the next.
void startCollection(ContentThread::Impl& t) {
  if (JS::IsIncrementalGCInProgress(t.cx)) {
    JS::IncrementalGCSlice(t.cx, JS::GCReason::API, collectionSlice());
    return;
  }
  auto& loaded = t.loaded->get();
  for (JSObject* global : loaded) JS::PrepareZoneForGC(t.cx, JS::GetObjectZone(global));
  loaded.clear();
  JS::StartIncrementalGC(t.cx, JS::GCOptions::Normal, JS::GCReason::API, collectionSlice());
  t.shrinkDue = true;
}

enum SpareSlot : size_t { kSpareAnchor, kSpareGlobal, kSpareHooks, kSpareConfig, kSpareSlots };

bool wantsSpare(const ContentThread::Impl& t) {
  return gSparesEnabled && gSpareMaker.load() && t.spare->empty() && !t.spareFailed;
}

void makeSpare(ContentThread::Impl& t) {
  JSContext* cx = t.cx;
  JS::RootedObject anchor(cx, acquireZone(cx));
  JS::RootedObject global(cx), hooks(cx), config(cx);
  if (!anchor || !gSpareMaker.load()(cx, anchor, &global, &hooks, &config)) {
    JS_ClearPendingException(cx);
    if (anchor) releaseZone(cx, anchor);
    t.spareFailed = true;
    return;
  }
  auto& spare = t.spare->get();
  if (!spare.append(anchor) || !spare.append(global) || !spare.append(hooks) || !spare.append(config)) {
    spare.clear();
    releaseZone(cx, anchor);
    t.spareFailed = true;
    return;
  }
  t.spareReady = true;
  { std::lock_guard lock(gSpareMutex); }
  gSpareMade.notify_all();
}

// The spare goes (spares turned off); its zone waits for a document as a left one does.
void dropSpare(ContentThread::Impl& t) {
  auto& spare = t.spare->get();
  if (spare.length() != kSpareSlots) return;
  JS::RootedObject anchor(t.cx, spare[kSpareAnchor]);
  spare.clear();
  t.spareReady = false;
  releaseZone(t.cx, anchor);
}

void threadMain(ContentThread* self) {
  auto& t = *self->impl;
  tCurrent = self;
  // Page timers end this thread's timed waits: the kernel would otherwise put each off by 50 us.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  t.cx = JS_NewContext(0xffffffffu);
  if (!t.cx) fatal("JS_NewContext failed");
  // Deep recursion ends in an exception well before the thread's stack does.
  JS_SetNativeStackQuota(t.cx, kScriptStackQuotaBytes);
  JS::SetWarningReporter(t.cx, warningReporter);
  if (!JS::InitSelfHostedCode(t.cx)) fatal("JS::InitSelfHostedCode failed");
  // Every realm warms its code up anew and most page code runs briefly (a load, a few
  // events): the optimizing compiler takes only code that stays hot well past that.
  JS_SetGlobalJitCompilerOption(t.cx, JSJITCOMPILER_ION_NORMAL_WARMUP_TRIGGER, kOptimizeAfterRuns);
  // Nor does the baseline interpreter tier run: its inline caches are machine code, and each
  // new realm's brief code made so many of them that writing them (each a change of the code
  // pages' protection) cost more than they saved. Code runs interpreted until the baseline
  // compiler takes it.
  JS_SetGlobalJitCompilerOption(t.cx, JSJITCOMPILER_BASELINE_INTERPRETER_ENABLE, 0);
  // No nursery: what a load makes (the DOM, the bootstrap's classes and closures) lives as
  // long as its document, so young-generation collections only copied it once more.
  auto tenuredOnly = std::make_unique<JS::AutoDisableGenerationalGC>(t.cx);
  t.jobs = std::make_unique<JobQueue>(t.cx);
  JS::SetJobQueue(t.cx, t.jobs.get());
  t.loaded = std::make_unique<JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>>>(t.cx);
  t.vacantZones = std::make_unique<JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>>>(t.cx);
  t.spare = std::make_unique<JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>>>(t.cx);
  // Collections run in slices (see collectionSlice) and take only the zones asked for.
  JS_SetGCParameter(t.cx, JSGC_INCREMENTAL_GC_ENABLED, 1);
  JS_SetGCParameter(t.cx, JSGC_PER_ZONE_GC_ENABLED, 1);
  JS_AddInterruptCallback(t.cx, [](JSContext* cx) {
    auto& state = *tCurrent->impl;
    bool overdue = state.watchdog.overdue();
    // The memory check measures the heap, which would end a collection under way at once: it
    // waits for that collection's end, which asks for it again.
    bool memory = !JS::IsIncrementalGCInProgress(cx) && std::exchange(state.memoryCheckDue, false);
    if (!overdue && !memory) return true;
    if (gInterruptHook) return gInterruptHook(cx, overdue, memory);
    return !overdue;  // ends the running script, uncatchable
  });
  JS_SetGCCallback(
      t.cx,
      [](JSContext* cx, JSGCStatus status, JS::GCReason, void*) {
        if (status != JSGC_END) return;
        tCurrent->impl->memoryCheckDue = true;
        JS_RequestInterruptCallback(cx);
      },
      nullptr);
  t.watchdog.start(t.cx);
  std::unique_lock lock(t.mutex);
  auto idleSince = std::chrono::steady_clock::now();  // the end of the last task
  for (;;) {
    auto hasWork = [&] { return t.stopping || !t.tasks.empty(); };
    std::function<void()> task;
    uint64_t timedAt = 0;  // the first timed task's deadline, 0 when none
    if (!hasWork() && !t.timed.empty()) {
      timedAt = t.timed.begin()->first.first;
      if (timedAt <= Clock::shared().nanosecondsSinceBoot()) {
        task = std::move(t.timed.begin()->second);
        t.timedDeadlines.erase(t.timed.begin()->first.second);
        t.timed.erase(t.timed.begin());
      }
    }
    if (!task && !hasWork()) {
      // Idle: the collection of what the loads left once the thread has been idle for a
      // moment (the garbage only: the heap stays for the loads to come), the shrinking one
      // once it has stayed idle; the spare, if the thread has none, before the slices of a
      // collection under way, so that a task arriving meanwhile waits for one slice at most.
      const bool zonesWait = !t.loaded->empty();
      const bool collecting = JS::IsIncrementalGCInProgress(t.cx);
      const auto dueAt = idleSince + (zonesWait ? kIdleBeforeCollection : kIdleBeforeShrink);
      if (!collecting && (zonesWait || t.shrinkDue) && std::chrono::steady_clock::now() >= dueAt) {
        lock.unlock();
        if (zonesWait) {
          startCollection(t);
        } else {
          collect(t, true, true);
        }
        lock.lock();
        continue;
      }
      if (wantsSpare(t)) {
        lock.unlock();
        makeSpare(t);
        lock.lock();
        continue;
      }
      // Till the first timed task is due, on the steady clock.
      auto timedDue = std::chrono::steady_clock::time_point::max();
      if (timedAt) {
        const uint64_t now = Clock::shared().nanosecondsSinceBoot();
        timedDue = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timedAt > now ? timedAt - now : 0);
      }
      if (collecting) {
        if (JS::IncrementalGCHasForegroundWork(t.cx)) {
          lock.unlock();
          JS::IncrementalGCSlice(t.cx, JS::GCReason::API, collectionSlice());
          lock.lock();
        } else {
          // The helper threads finish their part of the slice first.
          t.sleeping = true;
          t.wake.wait_until(lock, std::min(std::chrono::steady_clock::now() + std::chrono::milliseconds(kCollectionSliceMs), timedDue),
                            hasWork);
          t.sleeping = false;
        }
        continue;
      }
      if (!zonesWait && !t.collected) {
        t.collected = true;
        { std::lock_guard g(gCollectedMutex); }
        gCollectedNow.notify_all();
      }
      t.sleeping = true;
      if (zonesWait || t.shrinkDue) {
        t.wake.wait_until(lock, std::min(dueAt, timedDue), hasWork);
      } else if (timedAt) {
        t.wake.wait_until(lock, timedDue, hasWork);
      } else {
        t.wake.wait(lock, hasWork);
      }
      t.sleeping = false;
      continue;
    }
    if (!task) {
      if (t.tasks.empty()) break;
      task = std::move(t.tasks.front());
      t.tasks.pop_front();
    }
    const bool stopping = t.stopping;  // read under the lock
    lock.unlock();
    if (!stopping) {
      task();
      if (gAfterTaskHook) gAfterTaskHook();
      // A busy thread frees the garbage a slice between each two tasks and keeps its heap
      // pages for the loads to come; it shrinks once idle.
      if (JS::IsIncrementalGCInProgress(t.cx)) {
        JS::IncrementalGCSlice(t.cx, JS::GCReason::API, collectionSlice());
      } else if (t.loaded->length() >= kMaxZonesAwaitingCollection) {
        startCollection(t);
      }
    }
    task = nullptr;  // what it holds goes here, with the engine still up
    t.spareFailed = false;
    lock.lock();
    idleSince = std::chrono::steady_clock::now();
  }
  lock.unlock();
  t.timed.clear();
  t.timedDeadlines.clear();
  t.watchdog.stop();
  t.spareReady = false;
  t.spare.reset();
  t.loaded.reset();
  t.vacantZones.reset();
  t.bootstrap = nullptr;
  t.compiledScripts.clear();
  JS::SetJobQueue(t.cx, nullptr);
  t.jobs.reset();
  tenuredOnly.reset();
  JS_DestroyContext(t.cx);
  t.cx = nullptr;
  tCurrent = nullptr;
}

// At exit the engine goes before the library's own statics do. Pages still alive then (held
// by statics) give up their roots without touching the engine.
void shutDown() {
  auto& p = pool();
  std::vector<ContentThread*> threads;
  {
    std::lock_guard lock(p.mutex);
    threads = p.threads;
    gShutDown = true;
  }
  for (auto* thread : threads) {
    {
      std::lock_guard lock(thread->impl->mutex);
      thread->impl->stopping = true;
    }
    thread->impl->wake.notify_all();
  }
  for (auto* thread : threads) {
    if (thread->impl->thread.joinable()) thread->impl->thread.join();
  }
  JS_ShutDown();
  gEngineGone = true;
}

// The thread paired with this one makes its spare while this one loads, so that a web view
// made meanwhile finds one ready (a started thread makes its spare whenever idle).
void startPartner(ContentThread* self) {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  auto at = std::find(p.threads.begin(), p.threads.end(), self);
  if (gShutDown || at == p.threads.end()) return;
  const size_t partner = static_cast<size_t>(at - p.threads.begin()) ^ 1;
  if (partner >= p.threads.size()) return;
  auto* thread = p.threads[partner];
  if (!thread->impl->thread.joinable()) thread->impl->thread = SizedThread(kContentThreadStackBytes, threadMain, thread);
}

}  // namespace

ContentThread* ContentThread::acquire(bool apart) {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  if (gShutDown) return nullptr;
  if (p.threads.empty()) {
    if (!JS_Init()) fatal("JS_Init failed");
    for (int i = 0; i <= kContentThreadCount; ++i) {
      auto* thread = new ContentThread();
      thread->impl = new Impl();
      thread->impl->apart = i == kContentThreadCount;  // the last, so pool pairs stay as they were
      p.threads.push_back(thread);
    }
    std::atexit(shutDown);
  }
  ContentThread* best = nullptr;
  if (apart) {
    best = p.threads.back();
  } else {
    // Among the threads with the fewest web views, one whose spare is ready, else the first.
    const bool spares = gSparesEnabled;
    auto ready = [spares](const ContentThread* thread) { return spares && thread->impl->spareReady; };
    for (auto* thread : p.threads) {
      if (thread->impl->apart) continue;
      if (!best || thread->impl->views < best->impl->views ||
          (thread->impl->views == best->impl->views && ready(thread) && !ready(best))) {
        best = thread;
      }
    }
  }
  if (!best->impl->thread.joinable()) best->impl->thread = SizedThread(kContentThreadStackBytes, threadMain, best);
  best->impl->views++;
  return best;
}

void ContentThread::release() {
  std::lock_guard lock(pool().mutex);
  impl->views--;
}

void ContentThread::post(std::function<void()> task) {
  bool sleeping = false;
  {
    std::lock_guard lock(impl->mutex);
    if (impl->stopping) return;  // the task is destroyed unrun, on this thread
    impl->tasks.push_back(std::move(task));
    sleeping = impl->sleeping;
  }
  // Waking a sleeping thread costs the waker tens of microseconds: the main thread hands that
  // to a pool thread that polls for work, when there is one. The task is queued before either
  // wake, and the thread looks at its tasks under the lock before it sleeps again.
  if (sleeping && isMainThread()) {
    Impl* target = impl;
    if (dispatchPoolRunOnPollingThread([target] { target->wake.notify_one(); })) return;
  }
  impl->wake.notify_one();
}

uint64_t ContentThread::postAt(uint64_t bootNanos, std::function<void()> task) {
  const uint64_t token = impl->nextTimedToken++;
  impl->timed.emplace(std::make_pair(bootNanos, token), std::move(task));
  impl->timedDeadlines.emplace(token, bootNanos);
  return token;
}

void ContentThread::cancelAt(uint64_t token) {
  auto it = impl->timedDeadlines.find(token);
  if (it == impl->timedDeadlines.end()) return;
  impl->timed.erase(std::make_pair(it->second, token));
  impl->timedDeadlines.erase(it);
}

ContentThread* ContentThread::current() { return tCurrent; }

void ContentThread::runOnEach(const std::function<void()>& task) {
  std::vector<ContentThread*> threads;
  {
    std::lock_guard lock(pool().mutex);
    for (auto* thread : pool().threads) {
      if (thread->impl->thread.joinable()) threads.push_back(thread);
    }
  }
  for (auto* thread : threads) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    thread->post([&] {
      task();
      std::lock_guard lock(m);
      done = true;
      cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done || gShutDown.load(); });
  }
}

JSContext* context() { return tCurrent ? tCurrent->impl->cx : nullptr; }
bool hasShutDown() { return gEngineGone.load(); }

void setJobEntryHook(void (*hook)(JSObject* global, bool entering)) { gJobEntryHook = hook; }
void setInterruptHook(bool (*hook)(JSContext*, bool, bool)) { gInterruptHook = hook; }
void setAfterTaskHook(void (*hook)()) { gAfterTaskHook = hook; }

void runJobs() {
  JSContext* cx = context();
  if (!cx) return;
  auto& t = *tCurrent->impl;
  if (!t.jobs || t.jobs->empty()) return;
  PageTime time;
  t.jobs->runJobs(cx);
}

PageTime::PageTime() { tCurrent->impl->watchdog.enter(); }
PageTime::~PageTime() { tCurrent->impl->watchdog.leave(); }
void shortenScriptTime(double seconds) {
  if (tCurrent) tCurrent->impl->watchdog.shorten(seconds);
}
void setScriptTimeLimit(double seconds) {
  gLimitSeconds = seconds;
  std::vector<ContentThread*> threads;
  {
    std::lock_guard lock(pool().mutex);
    threads = pool().threads;
  }
  for (auto* thread : threads) thread->impl->watchdog.limitChanged();
}

std::string toUTF8(JSContext* cx, JS::HandleString s) {
  if (!s) return {};
  // Encoded straight into the result, so a large string is not held twice. NUL characters are
  // kept; a lone surrogate becomes U+FFFD.
  JSLinearString* linear = JS_EnsureLinearString(cx, s);
  if (!linear) {
    JS_ClearPendingException(cx);
    return {};
  }
  std::string text(JS::GetDeflatedUTF8StringLength(linear), '\0');
  text.resize(JS::DeflateStringToUTF8Buffer(linear, mozilla::Span<char>(text.data(), text.size())));
  return text;
}

namespace {

bool isASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

JSString* newString(JSContext* cx, std::string_view text) {
  // ASCII (most text a page is given) is its own Latin-1 form: copied without decoding.
  if (isASCII(text)) return JS_NewStringCopyN(cx, text.data(), text.size());
  JSString* s = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(text.data(), text.size()));
  if (s || !JS_IsExceptionPending(cx)) return s;
  // Malformed UTF-8: each bad sequence becomes U+FFFD.
  JS_ClearPendingException(cx);
  size_t length = 0;
  JS::UniqueTwoByteChars chars(
      JS::LossyUTF8CharsToNewTwoByteCharsZ(cx, JS::UTF8Chars(text.data(), text.size()), &length, js::MallocArena).get());
  if (!chars) return nullptr;
  return JS_NewUCString(cx, std::move(chars), length);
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
    // An index-like key ("0") has an integer id.
    if (!JS_IdToValue(cx, ids[i], &key) || !(key.isString() || key.isInt32())) continue;
    if (!JS_GetPropertyById(cx, obj, ids[i], &item)) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (item.isUndefined()) continue;
    tvx::Value converted;
    if (!convert(cx, item, &converted, depth + 1)) continue;
    if (key.isInt32()) {
      dict.emplace(std::to_string(key.toInt32()), std::move(converted));
      continue;
    }
    JS::RootedString ks(cx, key.toString());
    dict.emplace(toUTF8(cx, ks), std::move(converted));
  }
  *out = tvx::Value(std::move(dict));
  return true;
}

}  // namespace

bool toValue(JSContext* cx, JS::HandleValue v, tvx::Value* out) { return convert(cx, v, out, 0); }

namespace {

// Built directly, without JSON text: each string is made once from its bytes.
bool build(JSContext* cx, const tvx::Value& value, JS::MutableHandleValue out, int depth) {
  using Kind = tvx::Value::Kind;
  switch (value.kind()) {
    case Kind::Bool: out.setBoolean(value.boolValue()); return true;
    case Kind::Integer: out.setNumber(static_cast<double>(value.integerValue())); return true;
    case Kind::Double: {
      double d = value.doubleValue();
      if (std::isfinite(d)) out.setNumber(d); else out.setNull();
      return true;
    }
    case Kind::String: {
      JSString* s = newString(cx, value.stringValue());
      if (!s) return false;
      out.setString(s);
      return true;
    }
    case Kind::Array: {
      if (depth > 512) return false;
      const auto& items = value.arrayValue();
      JS::RootedObject array(cx, JS::NewArrayObject(cx, items.size()));
      if (!array) return false;
      JS::RootedValue item(cx);
      for (size_t i = 0; i < items.size(); ++i) {
        if (!build(cx, items[i], &item, depth + 1) || !JS_DefineElement(cx, array, static_cast<uint32_t>(i), item, JSPROP_ENUMERATE)) {
          return false;
        }
      }
      out.setObject(*array);
      return true;
    }
    case Kind::Dictionary: {
      if (depth > 512) return false;
      JS::RootedObject object(cx, JS_NewPlainObject(cx));
      if (!object) return false;
      JS::RootedValue item(cx);
      for (const auto& [key, element] : value.dictionaryValue()) {
        // A key becomes an atom for its id anyway: an ASCII one is made one at once.
        JS::RootedString name(cx, isASCII(key) ? JS_AtomizeStringN(cx, key.data(), key.size()) : newString(cx, key));
        JS::RootedId id(cx);
        if (!name || !JS_StringToId(cx, name, &id) || !build(cx, element, &item, depth + 1) ||
            !JS_DefinePropertyById(cx, object, id, item, JSPROP_ENUMERATE)) {
          return false;
        }
      }
      out.setObject(*object);
      return true;
    }
    default: out.setNull(); return true;  // null, data, dates and object references
  }
}

}  // namespace

bool fromValue(JSContext* cx, const tvx::Value& value, JS::MutableHandleValue out) {
  if (build(cx, value, out, 0)) return true;
  JS_ClearPendingException(cx);
  return false;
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
  auto& s = *tCurrent->impl;
  if (!s.bootstrap) {
    JS::CompileOptions options(cx);
    options.setFileAndLine("tvx:dom", 1);
    // Every function compiled now: a lazy one would be parsed again in each realm that calls it.
    options.setEagerDelazificationStrategy(JS::DelazificationOption::ParseEverythingEagerly);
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

bool evaluateCompiledOnce(JSContext* cx, const std::string& source, const char* file, JS::MutableHandleValue rval) {
  // A bound on what the thread keeps: pages whose scripts differ each time start it afresh.
  constexpr size_t kMaxCompiledScripts = 16;
  auto& scripts = tCurrent->impl->compiledScripts;
  JS::CompileOptions options(cx);
  options.setFileAndLine(file, 1);
  // Every function compiled now, as the bootstrap's: a lazy one would be parsed again in each
  // document that calls it.
  options.setEagerDelazificationStrategy(JS::DelazificationOption::ParseEverythingEagerly);
  auto found = scripts.find(source);
  if (found == scripts.end()) {
    JS::SourceText<mozilla::Utf8Unit> text;
    if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return false;
    RefPtr<JS::Stencil> stencil = JS::CompileGlobalScriptToStencil(cx, options, text);
    if (!stencil) return false;
    if (scripts.size() >= kMaxCompiledScripts) scripts.clear();
    found = scripts.emplace(source, std::move(stencil)).first;
  }
  JS::InstantiateOptions instantiate(options);
  JS::RootedScript script(cx, JS::InstantiateGlobalStencil(cx, instantiate, found->second));
  if (!script) return false;
  return JS_ExecuteScript(cx, script, rval);
}

void collectWhenIdle(JSContext*, JS::HandleObject global) {
  if (!global || !tCurrent) return;
  auto& loaded = *tCurrent->impl->loaded;
  if (std::find(loaded.begin(), loaded.end(), global.get()) != loaded.end()) return;
  if (!loaded.append(global)) collect(*tCurrent->impl, false);
}

void collectAllNow(JSContext*) {
  if (tCurrent) collect(*tCurrent->impl, true);
}

void releaseFreeMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  malloc_trim(0);
#endif
}

void collectZoneNow(JSContext* cx, JS::HandleObject global) {
  if (JS::IsIncrementalGCInProgress(cx)) JS::FinishIncrementalGC(cx, JS::GCReason::API);
  JS::PrepareZoneForGC(cx, JS::GetObjectZone(global));
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
}

JSObject* acquireZone(JSContext* cx) {
  if (!tCurrent) return nullptr;
  auto& vacant = *tCurrent->impl->vacantZones;
  if (!vacant.empty()) {
    JSObject* anchor = vacant.back();
    vacant.popBack();
    return anchor;
  }
  static const JSClass kAnchorClass = {"ZoneAnchor", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
  JS::RealmOptions options;
  JSObject* anchor = JS_NewGlobalObject(cx, &kAnchorClass, nullptr, JS::DontFireOnNewGlobalHook, options);
  if (!anchor) JS_ClearPendingException(cx);
  return anchor;
}

void releaseZone(JSContext*, JSObject* anchor) {
  if (!anchor || !tCurrent) return;
  auto& vacant = *tCurrent->impl->vacantZones;
  if (vacant.length() >= kMaxVacantZones || js::GetGCHeapUsageForObjectZone(anchor) > kMaxVacantZoneHeapBytes) return;
  if (!vacant.append(anchor)) return;
}

void setSpareRealmMaker(SpareRealmMaker make) { gSpareMaker = make; }

bool takeSpareRealm(JSContext*, JS::MutableHandleObject anchor, JS::MutableHandleObject global,
                    JS::MutableHandleObject hooks, JS::MutableHandleObject config) {
  if (!tCurrent || !gSparesEnabled) return false;
  auto& t = *tCurrent->impl;
  auto& spare = t.spare->get();
  if (spare.length() != kSpareSlots) return false;
  anchor.set(spare[kSpareAnchor]);
  global.set(spare[kSpareGlobal]);
  hooks.set(spare[kSpareHooks]);
  config.set(spare[kSpareConfig]);
  spare.clear();
  t.spareReady = false;
  gSparesTaken++;
  startPartner(tCurrent);
  return true;
}

void setSpareRealmsEnabled(bool enabled) {
  if (gSparesEnabled.exchange(enabled) == enabled) return;
  std::vector<ContentThread*> threads;
  {
    std::lock_guard lock(pool().mutex);
    for (auto* thread : pool().threads) {
      if (thread->impl->thread.joinable()) threads.push_back(thread);
    }
  }
  // Turned off, each thread drops its spare; turned on, it makes one once idle after this task.
  for (auto* thread : threads) {
    thread->post([] {
      if (!gSparesEnabled) dropSpare(*tCurrent->impl);
    });
  }
}

namespace {
// Waits on `changed` (notified under `mutex`) until every running content thread has `done`.
template <typename Done>
bool waitForEveryThread(std::mutex& mutex, std::condition_variable& changed, double timeoutSeconds, Done done) {
  auto all = [&] {
    std::lock_guard lock(pool().mutex);
    return std::all_of(pool().threads.begin(), pool().threads.end(),
                       [&](const ContentThread* t) { return !t->impl->thread.joinable() || done(*t->impl); });
  };
  std::unique_lock lock(mutex);
  return changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), all);
}
}  // namespace

bool waitForSpareRealms(double timeoutSeconds) {
  return waitForEveryThread(gSpareMutex, gSpareMade, timeoutSeconds, [](const auto& impl) -> bool { return impl.spareReady; });
}

uint64_t spareRealmsTaken() { return gSparesTaken; }

bool waitForIdleCollections(double timeoutSeconds) {
  // After a task of each thread, so that what the loads before it left is counted.
  ContentThread::runOnEach([] { tCurrent->impl->collected = false; });
  return waitForEveryThread(gCollectedMutex, gCollectedNow, timeoutSeconds, [](const auto& impl) -> bool { return impl.collected; });
}

size_t zoneBytes(JSContext* cx, JS::HandleObject global) {
  JS::TabSizes sizes;
  if (!JS::AddSizeOfTab(cx, global, [](const void* p) -> size_t { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; },
                        nullptr, &sizes)) {
    return js::GetGCHeapUsageForObjectZone(global);
  }
  return sizes.objects_ + sizes.strings_ + sizes.private_ + sizes.other_;
}

}  // namespace tvx::engine
