// The content side of a web view: its page (frames with one global each) on the web view's
// content thread. Everything here runs on that thread unless marked; what the main thread
// must hear goes through Page::toMain(). Internal to platform/webkit/engine.
#pragma once

#include "platform/webkit/engine/Engine.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/webkit/WebContentLoader.h"
#include "platform/webkit/WebView.h"
#include "platform/webkit/WebViewCookieStore.h"

namespace tvx {

namespace engine {
struct Frame;
struct Page;
}  // namespace engine

// Names a live frame for evaluations; `frame` is read and written on the content thread only.
class WebFrameHandle {
 public:
  engine::Frame* frame = nullptr;
};

namespace engine {

// What one web view's content may hold in its engine zone (its DOM, scripts and their data);
// its parses are bounded apart (kParseMemoryLimit). A generous bound for real creatives; a
// page past it ends as a dead content process.
inline constexpr size_t kWebViewMemoryBudget = size_t{384} * 1024 * 1024;

// A rooted object that lets go without touching the engine once its thread's engine is gone
// (destroying the engine unlinks every root, so one left over at exit is only freed).
class Root {
 public:
  Root() = default;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() {
    if (root_ && (context() || hasShutDown())) delete root_;
  }
  Root& operator=(JSObject* object) {
    if (!context()) return *this;
    if (!root_) {
      if (object) root_ = new JS::PersistentRooted<JSObject*>(context(), object);
    } else {
      root_->set(object);
    }
    return *this;
  }
  JSObject* get() const { return root_ && context() ? root_->get() : nullptr; }
  operator JSObject*() const { return get(); }
  JSObject& operator*() const { return *get(); }

 private:
  JS::PersistentRooted<JSObject*>* root_ = nullptr;
};

// Host-to-script entries in progress on this thread; microtask checkpoints wait for the
// outermost one, and a page whose script was stopped ends there.
// The script runs under the time limit of its page (`timeLimit` seconds, or the frame's page's
// when a frame is given; zero or less: the default) if that is shorter.
struct EntryScope {
  explicit EntryScope(Frame* frame = nullptr, double timeLimit = 0);
  ~EntryScope();
  PageTime time;
};
// The innermost running entry's frame, if it is still there.
std::shared_ptr<Frame> entryFrame();
void jobEntryHook(JSObject* global, bool entering);
// The frame of the running script's global.
Frame* currentFrame(JSContext* cx);

struct Frame : std::enable_shared_from_this<Frame> {
  Page* page = nullptr;
  Frame* parent = nullptr;
  int64_t elementNid = 0;
  std::map<int64_t, std::shared_ptr<Frame>> children;
  std::string url = "about:blank";
  uint64_t generation = 0;
  Root global;
  Root hooks;
  Root zoneAnchor;  // a main frame's: the zone its document runs in (acquireZone)
  bool parsing = false;
  bool loadFired = false;
  bool countedInParent = false;
  bool awaitingNavigation = false;
  bool bareDocument = false;
  int pendingLoads = 0;
  std::map<int64_t, uint64_t> timers;  // page timer id -> clock entry
  std::map<int64_t, uint64_t> timerTokens;  // one-off timer id -> its thread's own timed task
  std::vector<uint64_t> loadTokens;
  std::map<int64_t, uint64_t> fetches;  // page request id -> load id
  std::shared_ptr<WebFrameHandle> handle;

  Frame(Page* p, std::shared_ptr<WebFrameHandle> h = nullptr);
  ~Frame();

  bool isMain() const { return parent == nullptr; }
  Frame* top() {
    Frame* f = this;
    while (f->parent) f = f->parent;
    return f;
  }
  WebFrameInfo info() const {
    WebFrameInfo i;
    i.isMainFrame = parent == nullptr;
    i.request = WebRequest(url);
    i.handle = handle;
    return i;
  }
  // The document is there and its page's content has not ended.
  bool alive() const;

  void teardown();
  void cancelLoads();
  // False when the document's realm could not be made.
  bool startDocument(const std::string& html, const std::string& documentURL);
  void continueParsing();
  // Builds the document's parsed nodes up to the next script element that is to run: its node
  // id, or -1 at the end of the document or when the page has ended.
  int64_t buildParsedNodes();
  struct ParseState;
  std::unique_ptr<ParseState> parse;  // while the document is being parsed
  void finishParsing();
  void maybeFinishLoad();
  void fireLoad();
  void runUserScripts(UserScriptInjectionTime when);
  // Runs the source of the page's script element `nid` as its current script.
  void runScript(int64_t nid, const std::string& source, const std::string& file);
  // `compileOnce`: the thread keeps the compiled script for the next document (user scripts).
  bool evaluate(const std::string& source, const std::string& file, JS::MutableHandleValue rval, ExceptionInfo* error,
                bool compileOnce = false);
  bool callHook(const char* name, const JS::HandleValueArray& args, JS::MutableHandleValue rval);
  void callHook(const char* name, const JS::HandleValueArray& args) {
    JS::RootedValue ignored(context());
    callHook(name, args, &ignored);
  }
  void callHookWithText(const char* name, std::string_view text);
  void navigateChild(int64_t nid, const std::string& childURL, const std::optional<std::string>& srcdoc);
  void loadIntoChild(const std::shared_ptr<Frame>& child, const std::string& childURL);
  void scheduleTimer(int64_t id, double ms, bool repeat);
  void cancelTimer(int64_t id);
  void dropTimerToken(int64_t id);  // the one-off timer's own timed task, if it has one
  void fetchScript(int64_t nid, const std::string& scriptURL, bool parserBlocking);
  void fetchResource(int64_t nid, const std::string& resourceURL);
  WebRequest subresourceRequest(const std::string& target) const;
  // The origin of the frame's document ("scheme://host[:port]"), "null" for others.
  std::string origin() const;

  // A task for this frame's current document: it does nothing once the document has gone.
  template <class F>
  auto weakTask(F&& f) {
    return [weak = weak_from_this(), gen = generation, f = std::forward<F>(f)](auto&&... args) mutable {
      auto self = weak.lock();
      if (!self || self->generation != gen || !self->alive()) return;
      f(*self, std::forward<decltype(args)>(args)...);
    };
  }
};

struct Page : std::enable_shared_from_this<Page> {
  ContentThread* thread = nullptr;
  std::weak_ptr<WebView> view;                        // locked on the main thread only
  std::shared_ptr<UserContentController> controller;  // hasHandlerNamed() only
  std::shared_ptr<WebViewCookieStore> jar;            // may be empty

  std::shared_ptr<Frame> mainFrame;
  std::string userAgent;
  Size viewport;
  std::vector<UserScript> userScripts;  // as of the last commit
  uint64_t navigationID = 0;            // of the document being loaded
  bool dead = false;                    // the content process has ended
  bool dying = false;                   // ends after the running script
  double scriptTimeLimit = 0;           // seconds a script may run; zero or less: the default
  size_t messageBytesLimit = kMaxScriptMessageBytesInFlight;  // of the messages in flight
  std::set<uint64_t> loads;             // load ids not yet answered or cancelled

  // The page's script messages on their way to the main thread: handed over and not yet
  // delivered there (the main side counts them off as it delivers or discards them). A drop
  // notice counts as a message of no bytes.
  struct MessagesInFlight {
    std::atomic<size_t> count{0};
    std::atomic<size_t> bytes{0};
  };
  std::shared_ptr<MessagesInFlight> messagesInFlight = std::make_shared<MessagesInFlight>();
  bool droppingMessages = false;  // in a burst of drops, which ends once none is in flight

  Page();
  ~Page();

  // Runs `f` with the web view's main-side state on the main thread, if the web view lives.
  void toMain(std::function<void(WebView::Impl&)> f) const;
  // Runs `f` on this page's thread.
  void post(std::function<void(Page&)> f);
  // The bytes one more script message may have now (kMaxScriptMessagesInFlight,
  // messageBytesLimit); zero when no message may go.
  size_t messageRoom();
  // Hands a message of `bytes` (within messageRoom()) to the main thread.
  void postMessage(ScriptMessage message, size_t bytes);
  // A message that had no room: the main side hears of the first of each burst.
  void dropMessage(const std::string& name);

  // Loads through the web content loader (which runs on the main thread); the completion runs
  // here unless cancelLoad() came first.
  uint64_t load(const WebRequest& request, WebContentLoader::Completion completion);
  void cancelLoad(uint64_t id);
  WebRequest prepareRequest(WebRequest request, const Frame* source) const;

  Frame& ensureMainFrame();
  Frame* frameFor(const std::shared_ptr<WebFrameHandle>& handle);

  // From the main side.
  void commit(uint64_t id, const std::string& html, const std::string& documentURL,
              const std::shared_ptr<WebFrameHandle>& handle);
  void evaluate(uint64_t callID, const std::string& source, const std::shared_ptr<WebFrameHandle>& handle);
  void callAsync(uint64_t callID, const std::string& body, const std::vector<std::string>& names, Dictionary arguments,
                 const std::shared_ptr<WebFrameHandle>& handle);
  // The main frame's function at `path` gets the argument in a timer turn 1 ms from now. The
  // argument is dropped once it is in the page.
  void callLater(const std::string& path, Value argument);
  // Ends the content: frames stop, nothing runs again until the next commit. `tellMain`
  // when the content itself ended (stopped script, budget), not the main side.
  void kill(bool tellMain, const char* why);
  // Ends the content once the current task is over; its frames stop at once.
  void endAfterTask(const char* why);

  void mainFrameDidLoad(Frame& frame);
  // Whether the page is past its memory budget (measures its zone).
  bool overBudget();
};

// Set by WebView::failNextDocumentForTesting(); taken by the next main-frame document.
extern std::atomic<bool> gFailNextDocument;

// The page of the running script, if any.
Page* currentPage(JSContext* cx);
// Natives of the page's `native` object.
extern const JSFunctionSpec kNativeFunctions[];
// Selector matching over the DOM's nodes (Selectors.cpp).
bool nativeSelect(JSContext* cx, unsigned argc, JS::Value* vp);
bool nativeMatches(JSContext* cx, unsigned argc, JS::Value* vp);
// Gives the content threads the maker of their spare realms (engine::setSpareRealmMaker).
void registerSpareRealmMaker();
// Where console output goes; posted to the main thread.
void reportConsole(const std::string& level, const std::string& message);
void reportUncaught(const std::string& message);

ErrorRef webKitError(long code, const std::string& description, Value extra = Value());
ErrorRef terminatedError();
ErrorRef unsupportedResultError();

}  // namespace engine

// The main side of a web view: navigations, history, delegates, observers and completions.
// Main thread only.
struct WebView::Impl {
  WebView* owner = nullptr;
  std::shared_ptr<WebViewConfiguration> configuration;
  std::weak_ptr<WebNavigationDelegate> navigationDelegate;
  std::weak_ptr<WebUIDelegate> uiDelegate;
  std::string customUserAgent;
  engine::ContentThread* thread = nullptr;
  std::shared_ptr<engine::Page> page;

  // The committed main frame, as the main side knows it.
  std::shared_ptr<WebFrameHandle> mainHandle;
  std::string mainURL;

  struct Navigation {
    uint64_t id = 0;
    WebRequest request;
    std::optional<std::string> html;
    NavigationType type = NavigationType::Other;
    // DecidingResponse: fetched, waiting for the delegate's response policy.
    enum class State { Deciding, Provisional, DecidingResponse, Committed } state = State::Deciding;
    uint64_t loadToken = 0;
    int historyMove = 0;  // -1 back, +1 forward, 0 new entry, 2 reload (no entry change)
  };
  std::optional<Navigation> navigation;
  uint64_t nextNavigationID = 1;
  std::vector<WebRequest> backList, forwardList;
  std::optional<WebRequest> currentEntry;

  bool loading = false;
  double progress = 0;
  std::string title;
  bool terminated = false;
  bool mediaSuspended = false;
  WebScrollViewState scroll;
  bool inspectable = false, linkPreview = true, backForwardGestures = false;

  std::map<uint64_t, std::function<void(const std::string&)>> observers;
  uint64_t nextObserver = 1;
  std::map<uint64_t, EvaluationCompletion> calls;  // evaluations and async calls in flight
  uint64_t nextCallID = 1;

  std::shared_ptr<WebView> self() { return sharedFrom(owner); }
  void toContent(std::function<void(engine::Page&)> f) { page->post(std::move(f)); }

  void notify(const std::string& key);
  void setLoading(bool value);
  void setProgress(double value);
  std::string userAgent() const;
  WebFrameInfo mainFrameInfo() const;
  WebRequest prepareRequest(WebRequest request, const std::string& sourceURL) const;
  void decidePolicy(const NavigationAction& action, std::function<void(NavigationActionPolicy)> decided);
  void tellDelegate(const std::function<void(WebNavigationDelegate&, const WebViewRef&)>& call);

  void cancelNavigation();
  void startMainNavigation(WebRequest request, std::optional<std::string> html, NavigationType type,
                           const std::optional<WebFrameInfo>& source, int historyMove);
  void policyDecided(uint64_t id, NavigationActionPolicy policy);
  void commit(uint64_t id, std::string html, const std::string& documentURL);
  // From the content side.
  void commitFailed(uint64_t id, const ErrorRef& error);
  void mainFrameDidLoad(uint64_t id, const std::string& newTitle);
  void sameDocument(const std::string& url);
  void completeCall(uint64_t id, const Value& result, const ErrorRef& error);
  void openWindow(const NavigationAction& action, bool fromLink);
  void closeWindow();
  void deliverMessage(ScriptMessage&& message);
  void messagesDropped(const std::string& name);

  // What the content side told this web view, in order, waiting for the main thread: run in
  // slices of at most kContentPerSlice entries and kContentSliceNanoseconds of a main-queue
  // block. Small slices keep a flooding page's share of each turn small, so that what other web
  // views and the app queued behind it waits little.
  static constexpr size_t kContentPerSlice = 16;
  static constexpr int64_t kContentSliceNanoseconds = 500'000;
  std::deque<std::function<void(Impl&)>> fromContent;
  bool drainScheduled = false;
  // Runs what waits until the deadline has passed or kContentPerSlice have run (at least one),
  // then leaves the rest to a later block.
  void drainFromContent(std::chrono::steady_clock::time_point deadline);
  // The content ended: by the test hook (tell the page) or by the content itself.
  void terminate(bool byContent);
};

}  // namespace tvx
