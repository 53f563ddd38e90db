// The web view over the engine: frames with one global each, the HTML parser driver, the
// host functions pages call, navigations and their delegate calls.
#include "platform/webkit/engine/Engine.h"
#include "platform/webkit/WebView.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Object.h>
#include <js/SourceText.h>
#include <js/Array.h>

#include <map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLSession.h"
#include "platform/webkit/WebContentLoader.h"
#include "platform/webkit/WebViewCookieStore.h"
#include "platform/webkit/engine/Engine.h"
#include "platform/webkit/engine/HTMLTree.h"

namespace tvx {

namespace engine {
struct Frame;
}

class WebFrameHandle {
 public:
  engine::Frame* frame = nullptr;
};

namespace {

WebView::ConsoleHandler& consoleHandler() {
  static WebView::ConsoleHandler handler;
  return handler;
}

// An exception that no page code caught, as the console reports it.
void reportUncaught(const std::string& message) {
  if (auto& handler = consoleHandler()) handler("error", "Uncaught " + message);
}

// Host-to-script entries in progress; microtask checkpoints wait for the outermost one. Each
// names the frame whose script it runs, when known: the frame a navigation comes from, even when
// that script assigns another frame's location.
int gEntryDepth = 0;
std::vector<std::weak_ptr<engine::Frame>> gEntryFrames;
struct EntryScope {
  explicit EntryScope(engine::Frame* frame = nullptr);
  ~EntryScope() {
    gEntryFrames.pop_back();
    if (--gEntryDepth == 0) engine::runJobs();
  }
  engine::PageTime time;
};

bool isHTTPURL(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("HTTP://", 0) == 0 ||
         url.rfind("HTTPS://", 0) == 0;
}

ErrorRef webKitError(long code, const std::string& description, Value extra = Value()) {
  Value info = extra.isDictionary() ? extra : Value::dictionary();
  info.set(kErrorLocalizedDescriptionKey, description);
  return Error::make(kWebKitErrorDomain, code, info);
}

ErrorRef terminatedError() {
  return webKitError(kWebKitErrorWebContentProcessTerminated, "The web content process terminated.");
}

ErrorRef unsupportedResultError() {
  return webKitError(kWebKitErrorJavaScriptResultTypeIsUnsupported, "JavaScript execution returned a result of an unsupported type");
}

const JSClass kGlobalClass = {"Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

}  // namespace

// ------------------------------------------------------------------ the page

namespace engine {

// A rooted object that lets go without touching the engine once it has shut down.
class Root {
 public:
  Root() = default;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  ~Root() {
    if (root_ && !isShutDown()) delete root_;
  }
  Root& operator=(JSObject* object) {
    if (isShutDown()) return *this;
    if (!root_) {
      if (object) root_ = new JS::PersistentRooted<JSObject*>(context(), object);
    } else {
      root_->set(object);
    }
    return *this;
  }
  JSObject* get() const { return root_ && !isShutDown() ? root_->get() : nullptr; }
  operator JSObject*() const { return get(); }
  JSObject& operator*() const { return *get(); }

 private:
  JS::PersistentRooted<JSObject*>* root_ = nullptr;
};

struct Frame : std::enable_shared_from_this<Frame> {
  WebView::Impl* page = nullptr;
  Frame* parent = nullptr;
  int64_t elementNid = 0;
  std::map<int64_t, std::shared_ptr<Frame>> children;
  std::string url = "about:blank";
  uint64_t generation = 0;
  Root global;
  Root hooks;
  bool parsing = false;
  bool loadFired = false;
  bool countedInParent = false;
  bool awaitingNavigation = false;
  bool bareDocument = false;
  int pendingLoads = 0;
  std::map<int64_t, std::shared_ptr<RunLoopTimer>> timers;
  std::vector<uint64_t> loadTokens;
  std::map<int64_t, uint64_t> fetches;  // page request id -> loader token
  std::shared_ptr<WebFrameHandle> handle = std::make_shared<WebFrameHandle>();

  explicit Frame(WebView::Impl* p) : page(p) { handle->frame = this; }
  ~Frame() {
    handle->frame = nullptr;
    teardown();
  }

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
  bool alive() const { return global.get() != nullptr; }

  void teardown();
  void cancelLoads();
  void startDocument(const std::string& html, const std::string& documentURL);
  void continueParsing();
  void finishParsing();
  void maybeFinishLoad();
  void fireLoad();
  void runUserScripts(UserScriptInjectionTime when);
  // Runs the source of the page's script element `nid` as its current script.
  void runScript(int64_t nid, const std::string& source, const std::string& file);
  bool evaluate(const std::string& source, const std::string& file, JS::MutableHandleValue rval, ExceptionInfo* error);
  bool callHook(const char* name, const JS::HandleValueArray& args, JS::MutableHandleValue rval);
  void callHook(const char* name, const JS::HandleValueArray& args) {
    JS::RootedValue ignored(context());
    callHook(name, args, &ignored);
  }
  void callHookWithText(const char* name, std::string_view text) {
    if (!alive()) return;
    JSContext* cx = context();
    JSAutoRealm inPage(cx, global);
    JS::RootedValueArray<1> a(cx);
    JSString* s = newString(cx, text);
    if (!s) return;
    a[0].setString(s);
    callHook(name, a);
  }
  void navigateChild(int64_t nid, const std::string& childURL, const std::optional<std::string>& srcdoc);
  Frame* childForElement(int64_t nid);
  void loadIntoChild(const std::shared_ptr<Frame>& child, const std::string& childURL);
  void scheduleTimer(int64_t id, double ms, bool repeat);
  void fetchScript(int64_t nid, const std::string& scriptURL, bool parserBlocking);
  void fetchResource(int64_t nid, const std::string& resourceURL);
  WebRequest subresourceRequest(const std::string& target) const;

  template <class F>
  auto weakTask(F&& f) {
    return [weak = weak_from_this(), gen = generation, f = std::forward<F>(f)](auto&&... args) mutable {
      auto self = weak.lock();
      if (!self || self->generation != gen || !self->alive()) return;
      f(*self, std::forward<decltype(args)>(args)...);
    };
  }
};

}  // namespace engine

using engine::Frame;

namespace {
EntryScope::EntryScope(Frame* frame) {
  ++gEntryDepth;
  gEntryFrames.push_back(frame ? frame->weak_from_this() : std::weak_ptr<Frame>());
}

// The innermost running entry's frame, if it is still there.
std::shared_ptr<Frame> entryFrame() {
  for (auto it = gEntryFrames.rbegin(); it != gEntryFrames.rend(); ++it) {
    if (auto frame = it->lock(); frame && frame->alive()) return frame;
  }
  return nullptr;
}

// Promise jobs run as entries of the frame whose global they belong to.
void jobEntryHook(JSObject* global, bool entering) {
  if (!entering) {
    gEntryFrames.pop_back();
    return;
  }
  JS::Value v = JS::GetReservedSlot(global, engine::kFrameSlot);
  auto* frame = v.isUndefined() ? nullptr : static_cast<Frame*>(v.toPrivate());
  gEntryFrames.push_back(frame && frame->alive() ? frame->weak_from_this() : std::weak_ptr<Frame>());
}
}  // namespace

struct WebView::Impl {
  WebView* owner = nullptr;
  std::shared_ptr<WebViewConfiguration> configuration;
  std::weak_ptr<WebNavigationDelegate> navigationDelegate;
  std::weak_ptr<WebUIDelegate> uiDelegate;
  std::string customUserAgent;
  std::shared_ptr<Frame> mainFrame;

  struct Navigation {
    uint64_t id = 0;
    WebRequest request;
    std::optional<std::string> html;
    NavigationType type = NavigationType::Other;
    enum class State { Deciding, Provisional, Committed } state = State::Deciding;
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

  struct AsyncCall {
    EvaluationCompletion completion;
    std::weak_ptr<Frame> frame;
  };
  std::map<uint64_t, AsyncCall> asyncCalls;
  uint64_t nextCallID = 1;

  std::shared_ptr<WebView> self() { return sharedFrom(owner); }

  // document.cookie.
  std::string documentCookies(const std::string& url) {
    auto jar = std::dynamic_pointer_cast<WebViewCookieStore>(configuration->cookieStore);
    return jar && isHTTPURL(url) ? jar->cookieHeaderForURL(url, true) : std::string();
  }
  void setDocumentCookie(const std::string& line, const std::string& url) {
    auto jar = std::dynamic_pointer_cast<WebViewCookieStore>(configuration->cookieStore);
    if (jar && isHTTPURL(url)) jar->setCookiesFromLines({line}, url, true);
  }

  void notify(const std::string& key) {
    auto copy = observers;
    for (auto& [token, cb] : copy) {
      if (observers.count(token)) cb(key);
    }
  }
  void setLoading(bool value) {
    if (loading == value) return;
    loading = value;
    notify("loading");
  }
  void setProgress(double value) {
    if (progress == value) return;
    progress = value;
    notify("estimatedProgress");
  }

  std::string userAgent() const {
    if (!customUserAgent.empty()) return customUserAgent;
    std::string ua = WebView::defaultUserAgent();
    if (configuration && !configuration->applicationNameForUserAgent.empty()) ua += " " + configuration->applicationNameForUserAgent;
    return ua;
  }

  Frame& ensureMainFrame() {
    if (!mainFrame) {
      mainFrame = std::make_shared<Frame>(this);
      terminated = false;
      mainFrame->startDocument("", "about:blank");
    }
    return *mainFrame;
  }

  WebRequest prepareRequest(WebRequest request, const Frame* source) const {
    if (request.headerValue("User-Agent").empty()) request.setValueForHTTPHeaderField(userAgent(), "User-Agent");
    if (source && isHTTPURL(source->url) && request.headerValue("Referer").empty()) {
      request.setValueForHTTPHeaderField(source->url, "Referer");
    }
    return request;
  }

  void decidePolicy(const NavigationAction& action, std::function<void(NavigationActionPolicy)> decided) {
    auto delegate = navigationDelegate.lock();
    if (!delegate) {
      decided(NavigationActionPolicy::Allow);
      return;
    }
    auto once = std::make_shared<bool>(false);
    delegate->webViewDecidePolicyForNavigationAction(self(), action, [once, decided = std::move(decided)](NavigationActionPolicy p) {
      if (*once) return;
      *once = true;
      decided(p);
    });
  }

  void tellDelegate(const std::function<void(WebNavigationDelegate&, const WebViewRef&)>& call) {
    if (auto d = navigationDelegate.lock()) call(*d, self());
  }

  // Ends the navigation in flight (if any) as cancelled.
  void cancelNavigation() {
    if (!navigation) return;
    Navigation nav = std::move(*navigation);
    navigation.reset();
    if (nav.state == Navigation::State::Provisional) {
      if (nav.loadToken) WebContentLoader::shared()->cancel(nav.loadToken);
      auto error = makeURLError(kURLErrorCancelled, nav.request.url());
      tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailProvisionalNavigation(w, error); });
    } else if (nav.state == Navigation::State::Committed) {
      // What the document still loads stops with it.
      if (mainFrame) mainFrame->cancelLoads();
      auto error = makeURLError(kURLErrorCancelled, nav.request.url());
      tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailNavigation(w, error); });
    }
  }

  void startMainNavigation(WebRequest request, std::optional<std::string> html, NavigationType type, Frame* source,
                           int historyMove) {
    cancelNavigation();
    Navigation nav;
    nav.id = nextNavigationID++;
    nav.request = prepareRequest(std::move(request), source);
    if (nav.request.mainDocumentURL.empty()) nav.request.mainDocumentURL = nav.request.url();
    nav.html = std::move(html);
    nav.type = type;
    nav.historyMove = historyMove;
    navigation = nav;
    setLoading(true);
    setProgress(0.1);

    NavigationAction action;
    action.request = nav.request;
    action.navigationType = type;
    action.sourceFrame = source ? source->info() : (mainFrame ? mainFrame->info() : WebFrameInfo{});
    WebFrameInfo target = mainFrame ? mainFrame->info() : WebFrameInfo{};
    target.isMainFrame = true;
    action.targetFrame = target;
    uint64_t id = nav.id;
    std::weak_ptr<WebView> weak = self();
    decidePolicy(action, [weak, id](NavigationActionPolicy policy) {
      auto view = weak.lock();
      if (!view) return;
      view->impl().policyDecided(id, policy);
    });
  }

  void policyDecided(uint64_t id, NavigationActionPolicy policy) {
    if (!navigation || navigation->id != id || navigation->state != Navigation::State::Deciding) return;
    if (policy == NavigationActionPolicy::Cancel) {
      navigation.reset();
      setLoading(false);
      setProgress(mainFrame ? 1.0 : 0.0);
      return;
    }
    navigation->state = Navigation::State::Provisional;
    tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidStartProvisionalNavigation(w); });
    if (!navigation || navigation->id != id) return;
    if (navigation->html) {
      std::string base = navigation->request.url().empty() ? "about:blank" : navigation->request.url();
      std::string html = *navigation->html;
      commit(id, html, base);
      return;
    }
    std::weak_ptr<WebView> weak = self();
    navigation->loadToken = WebContentLoader::shared()->load(
        navigation->request, [weak, id](const WebResponse& response, std::string body, ErrorRef error) {
          auto view = weak.lock();
          if (!view) return;
          auto& impl = view->impl();
          if (!impl.navigation || impl.navigation->id != id || impl.navigation->state != Navigation::State::Provisional) return;
          if (error) {
            impl.navigation.reset();
            impl.setLoading(false);
            impl.tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailProvisionalNavigation(w, error); });
            return;
          }
          impl.commit(id, body, response.url.empty() ? impl.navigation->request.url() : response.url);
        });
  }

  void commit(uint64_t id, const std::string& html, const std::string& documentURL) {
    Navigation& nav = *navigation;
    nav.state = Navigation::State::Committed;
    // History.
    WebRequest entry = nav.request;
    entry.setURL(documentURL);
    if (nav.historyMove == 0) {
      if (currentEntry) backList.push_back(*currentEntry);
      forwardList.clear();
    } else if (nav.historyMove == -1) {
      if (currentEntry) forwardList.push_back(*currentEntry);
    } else if (nav.historyMove == 1) {
      if (currentEntry) backList.push_back(*currentEntry);
    }
    currentEntry = entry;
    auto frame = std::make_shared<Frame>(this);
    mainFrame = frame;  // the old document and its frames end here
    terminated = false;
    frame->url = documentURL;
    setProgress(0.5);
    notify("URL");
    notify("canGoBack");
    notify("canGoForward");
    tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidCommitNavigation(w); });
    if (!navigation || navigation->id != id || mainFrame != frame) return;
    frame->startDocument(html, documentURL);
  }

  void mainFrameDidLoad(Frame& frame) {
    if (&frame != mainFrame.get()) return;
    std::string newTitle;
    {
      JSContext* cx = engine::context();
      JSAutoRealm ar(cx, frame.global);
      JS::RootedValue v(cx);
      engine::ExceptionInfo ignored;
      if (frame.evaluate("document.title", "", &v, &ignored)) newTitle = engine::toUTF8(cx, v);
    }
    if (newTitle != title) {
      title = newTitle;
      notify("title");
    }
    if (!navigation || navigation->state != Navigation::State::Committed) return;
    navigation.reset();
    setLoading(false);
    setProgress(1.0);
    tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFinishNavigation(w); });
  }

  void terminate() {
    if (terminated) return;
    terminated = true;
    if (navigation) {
      if (navigation->loadToken) WebContentLoader::shared()->cancel(navigation->loadToken);
      navigation.reset();
    }
    setLoading(false);
    auto calls = std::move(asyncCalls);
    asyncCalls.clear();
    if (mainFrame) mainFrame->teardown();
    for (auto& [id, call] : calls) {
      if (call.completion) call.completion(Value(), terminatedError());
    }
    std::weak_ptr<WebView> weak = self();
    DispatchQueue::main()->async([weak] {
      auto view = weak.lock();
      if (!view) return;
      view->impl().tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewWebContentProcessDidTerminate(w); });
    });
  }

  // Why a script cannot run in a frame that is not there.
  ErrorRef frameGoneError() const {
    return terminated ? terminatedError() : webKitError(kWebKitErrorUnknown, "The frame is gone.");
  }

  Frame* frameFor(const std::shared_ptr<WebFrameHandle>& handle) {
    if (handle) return handle->frame && handle->frame->page == this ? handle->frame : nullptr;
    if (terminated) return nullptr;
    return &ensureMainFrame();
  }
};

// ------------------------------------------------------------------ host functions

namespace engine {
namespace {

Frame* currentFrame(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  if (!global) return nullptr;
  JS::Value v = JS::GetReservedSlot(global, kFrameSlot);
  if (v.isUndefined()) return nullptr;
  auto* frame = static_cast<Frame*>(v.toPrivate());
  return frame && frame->alive() ? frame : nullptr;
}

std::string argString(JSContext* cx, const JS::CallArgs& args, unsigned i) {
  if (i >= args.length() || args[i].isNullOrUndefined()) return {};
  return toUTF8(cx, args[i]);
}

bool returnString(JSContext* cx, const JS::CallArgs& args, std::string_view text) {
  JSString* s = newString(cx, text);
  if (!s) return false;
  args.rval().setString(s);
  return true;
}

double argNumber(const JS::CallArgs& args, unsigned i) {
  if (i >= args.length() || !args[i].isNumber()) return 0;
  return args[i].toNumber();
}

#define TVX_FRAME_OR_RETURN()                 \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp); \
  args.rval().setUndefined();                 \
  Frame* frame = currentFrame(cx);            \
  if (!frame) return true;

bool nativeLog(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  if (auto& handler = consoleHandler()) handler(argString(cx, args, 0), argString(cx, args, 1));
  return true;
}

bool nativeNow(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setDouble(Clock::shared().secondsSince1970() * 1000.0);
  return true;
}

bool nativeViewport(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  Size size = frame->page->owner->bounds().size;
  double w = size.width, h = size.height;
  if (frame->parent) {
    w = 300;
    h = 150;
  }
  JS::RootedValueArray<2> values(cx);
  values[0].setDouble(w);
  values[1].setDouble(h);
  JS::RootedObject array(cx, JS::NewArrayObject(cx, values));
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

bool nativeSetTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->scheduleTimer(static_cast<int64_t>(argNumber(args, 0)), argNumber(args, 1), args.get(2).isTrue());
  return true;
}

bool nativeClearTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->timers.find(static_cast<int64_t>(argNumber(args, 0)));
  if (it != frame->timers.end()) {
    it->second->invalidate();
    frame->timers.erase(it);
  }
  return true;
}

bool nativeHasHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto controller = frame->page->configuration->userContentController;
  args.rval().setBoolean(controller && controller->handlerForName(argString(cx, args, 0)) != nullptr);
  return true;
}

bool nativePostMessage(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  ScriptMessage message;
  message.name = argString(cx, args, 0);
  if (!toValue(cx, args.get(1), &message.body)) message.body = Value();
  message.frameInfo = frame->info();
  message.webView = frame->page->self();
  std::weak_ptr<WebView> weak = message.webView;
  DispatchQueue::main()->async([weak, message = std::move(message)] {
    auto view = weak.lock();
    if (!view || view->isWebContentProcessTerminated()) return;
    auto controller = view->impl().configuration->userContentController;
    if (!controller) return;
    if (auto handler = controller->handlerForName(message.name)) {
      handler->userContentControllerDidReceiveScriptMessage(controller, message);
    }
  });
  return true;
}

bool nativeNavigate(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  std::string url = argString(cx, args, 0);
  std::string kind = argString(cx, args, 1);
  std::string target = argString(cx, args, 2);
  Frame* targetFrame = frame;
  if (target == "top") targetFrame = frame->top();
  if (target == "parent" && frame->parent) targetFrame = frame->parent;
  NavigationType type = kind == "link" ? NavigationType::LinkActivated
                        : kind == "reload" ? NavigationType::Reload
                                           : NavigationType::Other;
  auto* page = frame->page;
  std::weak_ptr<WebView> weak = page->self();
  // The frame whose script asked: an iframe's script that assigns top.location is the source.
  auto initiator = entryFrame();
  std::weak_ptr<Frame> source = initiator && initiator->page == page ? std::weak_ptr<Frame>(initiator) : frame->weak_from_this();
  if (targetFrame->isMain()) {
    // Navigations start after the script that asked for them.
    DispatchQueue::main()->async([weak, source, url, type] {
      auto view = weak.lock();
      auto src = source.lock();
      if (!view || !src || !src->alive()) return;
      view->impl().startMainNavigation(WebRequest(url), std::nullopt, type, src.get(), type == NavigationType::Reload ? 2 : 0);
    });
  } else {
    Frame* parent = targetFrame->parent;
    parent->navigateChild(targetFrame->elementNid, url, std::nullopt);
  }
  return true;
}

bool nativeSameDocument(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->url = argString(cx, args, 0);
  if (frame->isMain()) {
    if (frame->page->currentEntry) frame->page->currentEntry->setURL(frame->url);
    frame->page->notify("URL");
  }
  return true;
}

bool nativeOpenWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  std::string url = argString(cx, args, 0);
  bool fromLink = args.get(3).isTrue();
  auto* page = frame->page;
  NavigationAction action;
  action.request = page->prepareRequest(WebRequest(url), frame);
  action.request.mainDocumentURL = url;
  action.navigationType = fromLink ? NavigationType::LinkActivated : NavigationType::Other;
  action.sourceFrame = frame->info();
  std::weak_ptr<WebView> weak = page->self();
  auto open = [weak, action] {
    auto view = weak.lock();
    if (!view) return;
    auto ui = view->impl().uiDelegate.lock();
    if (!ui) return;
    auto config = view->impl().configuration->copy();
    auto created = ui->webViewCreateWebView(view, config, action, WindowFeatures{});
    if (created && created != view && !action.request.url().empty()) created->loadRequest(action.request);
  };
  if (!fromLink) {
    DispatchQueue::main()->async(open);
    return true;
  }
  // A link that targets a new window is a navigation without target frame first.
  DispatchQueue::main()->async([weak, action, open] {
    auto view = weak.lock();
    if (!view) return;
    view->impl().decidePolicy(action, [open](NavigationActionPolicy p) {
      if (p == NavigationActionPolicy::Allow) open();
    });
  });
  return true;
}

bool nativeCloseWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  if (!frame->isMain()) return true;
  std::weak_ptr<WebView> weak = frame->page->self();
  DispatchQueue::main()->async([weak] {
    auto view = weak.lock();
    if (!view) return;
    if (auto ui = view->impl().uiDelegate.lock()) ui->webViewDidClose(view);
  });
  return true;
}

bool nativeLoadScript(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->fetchScript(static_cast<int64_t>(argNumber(args, 0)), argString(cx, args, 1), false);
  return true;
}

bool nativeLoadResource(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->fetchResource(static_cast<int64_t>(argNumber(args, 0)), argString(cx, args, 1));
  return true;
}

bool nativeParseHTML(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  return returnString(cx, args, parseHTMLToNodeList(argString(cx, args, 0), args.get(1).isTrue()));
}

bool nativeFrameNavigate(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  std::optional<std::string> srcdoc;
  if (args.get(2).isString()) srcdoc = argString(cx, args, 2);
  frame->navigateChild(static_cast<int64_t>(argNumber(args, 0)), argString(cx, args, 1), srcdoc);
  return true;
}

bool nativeFrameDetach(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->children.find(static_cast<int64_t>(argNumber(args, 0)));
  if (it == frame->children.end()) return true;
  auto child = it->second;
  frame->children.erase(it);
  if (child->countedInParent && !child->loadFired) {
    child->countedInParent = false;
    frame->pendingLoads--;
    DispatchQueue::main()->async(frame->weakTask([](Frame& f) { f.maybeFinishLoad(); }));
  }
  child->teardown();
  return true;
}

bool nativeFrameWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->children.find(static_cast<int64_t>(argNumber(args, 0)));
  if (it == frame->children.end() || !it->second->alive()) {
    args.rval().setNull();
    return true;
  }
  args.rval().setObject(*it->second->global);
  return true;
}

bool nativeParentWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  if (frame->parent && frame->parent->alive()) args.rval().setObject(*frame->parent->global);
  return true;
}

bool nativeTopWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  Frame* top = frame->top();
  if (top != frame && top->alive()) args.rval().setObject(*top->global);
  return true;
}

bool nativeGetCookies(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  return returnString(cx, args, frame->page->documentCookies(frame->url));
}

bool nativeSetCookie(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  frame->page->setDocumentCookie(argString(cx, args, 0), frame->url);
  return true;
}

bool nativeAsyncDone(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto* page = frame->page;
  auto it = page->asyncCalls.find(static_cast<uint64_t>(argNumber(args, 0)));
  if (it == page->asyncCalls.end()) return true;
  auto completion = std::move(it->second.completion);
  page->asyncCalls.erase(it);
  Value result;
  ErrorRef error;
  if (args.get(1).isTrue()) {
    if (!toValue(cx, args.get(2), &result)) {
      error = unsupportedResultError();
    }
  } else {
    std::string message = toUTF8(cx, args.get(2));
    error = webKitError(kWebKitErrorJavaScriptExceptionOccurred, "A JavaScript exception occurred",
                        Value::dictionary({{kJavaScriptExceptionMessageKey, message}}));
  }
  if (completion) {
    DispatchQueue::main()->async([completion = std::move(completion), result, error] { completion(result, error); });
  }
  return true;
}

bool nativeFetch(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  int64_t id = static_cast<int64_t>(argNumber(args, 0));
  WebRequest request = frame->subresourceRequest(argString(cx, args, 2));
  request.setHTTPMethod(argString(cx, args, 1));
  if (args.get(3).isObject()) {
    JS::RootedObject list(cx, &args[3].toObject());
    uint32_t length = 0;
    JS::GetArrayLength(cx, list, &length);
    JS::RootedValue name(cx), value(cx);
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      if (!JS_GetElement(cx, list, i, &name) || !JS_GetElement(cx, list, i + 1, &value)) return false;
      request.setValueForHTTPHeaderField(toUTF8(cx, value), toUTF8(cx, name));
    }
  }
  if (args.get(4).isString()) request.setHTTPBody(Data::fromString(argString(cx, args, 4)));
  uint64_t token = WebContentLoader::shared()->load(
      request, frame->weakTask([id](Frame& f, const WebResponse& response, std::string body, ErrorRef error) {
        f.fetches.erase(id);
        JSContext* cx = context();
        JSAutoRealm inPage(cx, f.global);
        JS::RootedValueArray<6> a(cx);
        a[0].setDouble(static_cast<double>(id));
        if (error) {
          std::string text = error->localizedDescription();
          a[1].setString(newString(cx, text));
        }
        a[2].setInt32(static_cast<int32_t>(response.statusCode));
        a[3].setString(newString(cx, response.url));
        JS::RootedValueVector fields(cx);
        for (const auto& [name, value] : response.headers.fields()) {
          if (!fields.append(JS::StringValue(newString(cx, name))) ||
              !fields.append(JS::StringValue(newString(cx, value)))) {
            return;
          }
        }
        JSObject* list = JS::NewArrayObject(cx, fields);
        if (!list) return;
        a[4].setObject(*list);
        a[5].setString(newString(cx, body));
        f.callHook("requestDone", a);
      }));
  frame->fetches[id] = token;
  return true;
}

bool nativeCancelFetch(JSContext* cx, unsigned argc, JS::Value* vp) {
  TVX_FRAME_OR_RETURN();
  auto it = frame->fetches.find(static_cast<int64_t>(argNumber(args, 0)));
  if (it == frame->fetches.end()) return true;
  WebContentLoader::shared()->cancel(it->second);
  frame->fetches.erase(it);
  return true;
}

const JSFunctionSpec kNativeFunctions[] = {
    JS_FN("log", nativeLog, 2, 0),
    JS_FN("now", nativeNow, 0, 0),
    JS_FN("viewport", nativeViewport, 0, 0),
    JS_FN("setTimer", nativeSetTimer, 3, 0),
    JS_FN("clearTimer", nativeClearTimer, 1, 0),
    JS_FN("hasHandler", nativeHasHandler, 1, 0),
    JS_FN("postMessage", nativePostMessage, 2, 0),
    JS_FN("navigate", nativeNavigate, 3, 0),
    JS_FN("sameDocument", nativeSameDocument, 1, 0),
    JS_FN("openWindow", nativeOpenWindow, 4, 0),
    JS_FN("closeWindow", nativeCloseWindow, 0, 0),
    JS_FN("loadScript", nativeLoadScript, 2, 0),
    JS_FN("loadResource", nativeLoadResource, 2, 0),
    JS_FN("parseHTML", nativeParseHTML, 2, 0),
    JS_FN("frameNavigate", nativeFrameNavigate, 3, 0),
    JS_FN("frameDetach", nativeFrameDetach, 1, 0),
    JS_FN("frameWindow", nativeFrameWindow, 1, 0),
    JS_FN("parentWindow", nativeParentWindow, 0, 0),
    JS_FN("topWindow", nativeTopWindow, 0, 0),
    JS_FN("getCookies", nativeGetCookies, 0, 0),
    JS_FN("setCookie", nativeSetCookie, 1, 0),
    JS_FN("asyncDone", nativeAsyncDone, 3, 0),
    JS_FN("fetch", nativeFetch, 5, 0),
    JS_FN("cancelFetch", nativeCancelFetch, 1, 0),
    JS_FS_END};

}  // namespace

// ------------------------------------------------------------------ frames

void Frame::cancelLoads() {
  for (uint64_t token : loadTokens) WebContentLoader::shared()->cancel(token);
  loadTokens.clear();
  for (auto& [nid, child] : children) child->cancelLoads();
}

void Frame::teardown() {
  for (auto& [id, timer] : timers) timer->invalidate();
  timers.clear();
  cancelLoads();
  for (auto& [id, token] : fetches) WebContentLoader::shared()->cancel(token);
  fetches.clear();
  auto kids = std::move(children);
  children.clear();
  for (auto& [nid, child] : kids) child->teardown();
  if (global.get()) JS::SetReservedSlot(global, kFrameSlot, JS::UndefinedValue());
  global = nullptr;
  hooks = nullptr;
  parsing = false;
  ++generation;
}

bool Frame::callHook(const char* name, const JS::HandleValueArray& args, JS::MutableHandleValue rval) {
  if (!alive()) return false;
  JSContext* cx = context();
  EntryScope entry(this);
  JSAutoRealm ar(cx, global);
  JS::RootedObject h(cx, hooks);
  if (!JS_CallFunctionName(cx, h, name, args, rval)) {
    reportUncaught(takeException(cx).message);
    return false;
  }
  return true;
}

bool Frame::evaluate(const std::string& source, const std::string& file, JS::MutableHandleValue rval, ExceptionInfo* error) {
  if (!alive()) return false;
  JSContext* cx = context();
  EntryScope entry(this);
  JSAutoRealm ar(cx, global);
  JS::CompileOptions options(cx);
  options.setFileAndLine(file.c_str(), 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) {
    *error = takeException(cx);
    return false;
  }
  if (!JS::Evaluate(cx, options, text, rval)) {
    *error = takeException(cx);
    if (!error->present) error->message = "script terminated";
    return false;
  }
  return true;
}

void Frame::startDocument(const std::string& html, const std::string& documentURL) {
  JSContext* cx = context();
  teardown();
  url = documentURL;
  loadFired = false;
  pendingLoads = 0;
  JS::RealmOptions options;
  if (parent && parent->alive()) options.creationOptions().setExistingCompartment(parent->global.get());
  JS::RootedObject g(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
  if (!g) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedValue fn(cx);
  JS::RootedValue result(cx);
  {
    JSAutoRealm ar(cx, g);
    if (!JS::InitRealmStandardClasses(cx)) return;
    JS::SetReservedSlot(g, kFrameSlot, JS::PrivateValue(this));
    JS::RootedObject native(cx, JS_NewPlainObject(cx));
    if (!native || !JS_DefineFunctions(cx, native, kNativeFunctions)) return;
    Dictionary cfg;
    cfg["url"] = documentURL;
    cfg["userAgent"] = page->userAgent();
    cfg["startTime"] = Clock::shared().secondsSince1970() * 1000.0;
    cfg["referrer"] = parent ? parent->url : std::string();
    if (parent) cfg["creatorBaseURL"] = parent->url;
    JS::RootedValue cfgValue(cx);
    if (!fromValue(cx, Value(cfg), &cfgValue)) return;
    EntryScope entry;
    if (!evaluateBootstrap(cx, &fn)) {
      auto info = takeException(cx);
      std::fprintf(stderr, "[webview] DOM bootstrap failed: %s (%s:%u)\n", info.message.c_str(), info.sourceURL.c_str(), info.line);
      return;
    }
    JS::RootedValueArray<3> argv(cx);
    argv[0].setObject(*g);
    argv[1].setObject(*native);
    argv[2].set(cfgValue);
    if (!JS::Call(cx, JS::UndefinedHandleValue, fn, argv, &result) || !result.isObject()) {
      auto info = takeException(cx);
      std::fprintf(stderr, "[webview] DOM bootstrap failed: %s (%s:%u)\n", info.message.c_str(), info.sourceURL.c_str(), info.line);
      return;
    }
  }
  global = g;
  hooks = &result.toObject();
  JSAutoRealm inPage(cx, g);
  if (parent && parent->alive()) {
    JS::RootedValue el(cx);
    {
      JS::RootedValueArray<1> a(cx);
      a[0].setDouble(static_cast<double>(elementNid));
      parent->callHook("elementById", a, &el);
    }
    JS::RootedValueArray<1> a(cx);
    a[0].set(el);
    callHook("setFrameElement", a);
  }
  parsing = true;
  // The placeholder document of a frame whose real one is on its way runs no user scripts.
  bareDocument = awaitingNavigation && documentURL == "about:blank";
  runUserScripts(UserScriptInjectionTime::AtDocumentStart);
  if (!alive()) return;
  {
    std::string nodes = parseHTMLToNodeList(html, false);
    JS::RootedString s(cx, newString(cx, nodes));
    JS::RootedValueArray<1> a(cx);
    a[0].setString(s);
    callHook("beginParse", a);
  }
  continueParsing();
}

void Frame::runUserScripts(UserScriptInjectionTime when) {
  if (bareDocument) return;
  auto controller = page->configuration->userContentController;
  if (!controller) return;
  auto scripts = controller->userScripts();
  for (const auto& script : scripts) {
    if (script.injectionTime != when || (script.forMainFrameOnly && !isMain())) continue;
    if (!alive()) return;
    JS::RootedValue rval(context());
    ExceptionInfo error;
    if (!evaluate(script.source, "user-script", &rval, &error) && error.present) reportUncaught(error.message);
  }
}

void Frame::continueParsing() {
  JSContext* cx = context();
  while (alive() && parsing) {
    JSAutoRealm inPage(cx, global);
    JS::RootedValue step(cx);
    if (!callHook("parseStep", JS::HandleValueArray::empty(), &step) || !step.isNumber()) break;
    int64_t nid = static_cast<int64_t>(step.toNumber());
    JS::RootedValue info(cx);
    {
      JS::RootedValueArray<1> a(cx);
      a[0].set(step);
      if (!callHook("scriptInfo", a, &info) || !info.isObject()) break;
    }
    JS::RootedObject arr(cx, &info.toObject());
    JS::RootedValue srcValue(cx), textValue(cx);
    JS_GetElement(cx, arr, 0, &srcValue);
    JS_GetElement(cx, arr, 1, &textValue);
    if (srcValue.isString()) {
      std::string src = toUTF8(cx, srcValue);
      fetchScript(nid, src, true);
      return;  // parsing resumes when the script has run
    }
    runScript(nid, toUTF8(cx, textValue), url);
  }
  if (alive() && parsing) finishParsing();
}

void Frame::runScript(int64_t nid, const std::string& source, const std::string& file) {
  JSContext* cx = context();
  JS::RootedValueArray<1> a(cx);
  a[0].setDouble(static_cast<double>(nid));
  callHook("beginScript", a);
  JS::RootedValue rval(cx);
  ExceptionInfo error;
  if (!evaluate(source, file, &rval, &error) && error.present) reportUncaught(error.message);
  callHook("endScript", JS::HandleValueArray::empty());
}

void Frame::finishParsing() {
  parsing = false;
  callHook("ensureSkeleton", JS::HandleValueArray::empty());
  callHook("markInteractive", JS::HandleValueArray::empty());
  runUserScripts(UserScriptInjectionTime::AtDocumentEnd);
  if (!alive()) return;
  callHookWithText("setReadyState", "interactive");
  DispatchQueue::main()->async(weakTask([](Frame& f) { f.maybeFinishLoad(); }));
}

void Frame::maybeFinishLoad() {
  if (!alive() || parsing || loadFired || pendingLoads > 0 || awaitingNavigation) return;
  fireLoad();
}

void Frame::fireLoad() {
  loadFired = true;
  callHookWithText("setReadyState", "complete");
  if (!alive()) return;
  JSContext* cx = context();
  if (parent) {
    Frame* p = parent;
    if (countedInParent) {
      countedInParent = false;
      p->pendingLoads--;
    }
    JS::RootedValueArray<1> a(cx);
    a[0].setDouble(static_cast<double>(elementNid));
    p->callHook("frameElementLoaded", a);
    p->maybeFinishLoad();
  } else {
    page->mainFrameDidLoad(*this);
  }
}

Frame* Frame::childForElement(int64_t nid) {
  auto it = children.find(nid);
  return it == children.end() ? nullptr : it->second.get();
}

void Frame::navigateChild(int64_t nid, const std::string& childURL, const std::optional<std::string>& srcdoc) {
  if (!alive()) return;
  auto it = children.find(nid);
  std::shared_ptr<Frame> child;
  if (it == children.end()) {
    child = std::make_shared<Frame>(page);
    child->parent = this;
    child->elementNid = nid;
    children[nid] = child;
    if (!loadFired) {
      child->countedInParent = true;
      pendingLoads++;
    }
    // The initial empty document, there at once as in a browser.
    child->awaitingNavigation = srcdoc.has_value() || (childURL != "about:blank" && !childURL.empty());
    child->startDocument("", "about:blank");
  } else {
    child = it->second;
  }
  if (srcdoc) {
    child->awaitingNavigation = false;
    child->startDocument(*srcdoc, "about:srcdoc");
    return;
  }
  if (childURL.empty() || childURL == "about:blank") return;

  NavigationAction action;
  action.request = page->prepareRequest(WebRequest(childURL), this);
  action.request.mainDocumentURL = top()->url;
  action.navigationType = NavigationType::Other;
  action.sourceFrame = info();
  action.targetFrame = child->info();
  std::weak_ptr<Frame> weakChild = child;
  auto decided = [weakChild, request = action.request](NavigationActionPolicy policy) {
    auto c = weakChild.lock();
    if (!c || !c->parent || !c->parent->alive()) return;
    if (policy == NavigationActionPolicy::Cancel) {
      if (c->awaitingNavigation) {
        c->awaitingNavigation = false;
        DispatchQueue::main()->async(c->weakTask([](Frame& f) { f.maybeFinishLoad(); }));
      }
      return;
    }
    c->parent->loadIntoChild(c, request.url());
  };
  // Asked after the page's script, so that a delegate may tear the web view down.
  std::weak_ptr<WebView> weakView = page->self();
  DispatchQueue::main()->async([weakView, weakChild, action, decided] {
    auto view = weakView.lock();
    auto c = weakChild.lock();
    if (!view || !c || !c->alive()) return;
    view->impl().decidePolicy(action, decided);
  });
}

void Frame::loadIntoChild(const std::shared_ptr<Frame>& child, const std::string& childURL) {
  child->awaitingNavigation = true;
  WebRequest request = page->prepareRequest(WebRequest(childURL), this);
  request.mainDocumentURL = top()->url;
  std::weak_ptr<Frame> weakChild = child;
  uint64_t token = WebContentLoader::shared()->load(request, [weakChild](const WebResponse& response, std::string body, ErrorRef error) {
    auto c = weakChild.lock();
    if (!c || !c->parent || !c->parent->alive()) return;
    c->awaitingNavigation = false;
    if (error) {
      c->maybeFinishLoad();
      return;
    }
    bool counted = c->countedInParent;
    c->startDocument(body, response.url.empty() ? c->url : response.url);
    c->countedInParent = counted;
  });
  child->loadTokens.push_back(token);
}

void Frame::scheduleTimer(int64_t id, double ms, bool repeat) {
  auto fire = [id](Frame& f) {
    if (!f.alive()) return;
    JS::RootedValueArray<1> a(context());
    a[0].setDouble(static_cast<double>(id));
    f.callHook("fireTimer", a);
  };
  if (ms <= 0 && !repeat) {
    DispatchQueue::main()->async(weakTask(fire));
    return;
  }
  auto task = weakTask([id, fire, repeat](Frame& f) {
    if (!repeat) f.timers.erase(id);
    fire(f);
  });
  timers[id] = RunLoopTimer::scheduled(ms / 1000.0, repeat, [task](RunLoopTimer&) mutable { task(); });
}

WebRequest Frame::subresourceRequest(const std::string& target) const {
  WebRequest request = page->prepareRequest(WebRequest(target), this);
  request.mainDocumentURL = const_cast<Frame*>(this)->top()->url;
  return request;
}

void Frame::fetchScript(int64_t nid, const std::string& scriptURL, bool parserBlocking) {
  if (!parserBlocking) pendingLoads++;
  uint64_t token = WebContentLoader::shared()->load(
      subresourceRequest(scriptURL),
      weakTask([nid, scriptURL, parserBlocking](Frame& f, const WebResponse&, std::string body, ErrorRef error) {
        JSContext* cx = context();
        bool ok = !error;
        if (ok) f.runScript(nid, body, scriptURL);
        if (!f.alive()) return;
        {
          JS::RootedValueArray<2> a(cx);
          a[0].setDouble(static_cast<double>(nid));
          a[1].setBoolean(ok);
          f.callHook("scriptLoaded", a);
        }
        if (parserBlocking) {
          f.continueParsing();
        } else {
          f.pendingLoads--;
          f.maybeFinishLoad();
        }
      }));
  loadTokens.push_back(token);
}

void Frame::fetchResource(int64_t nid, const std::string& resourceURL) {
  if (!loadFired && nid) pendingLoads++;
  bool counted = !loadFired && nid;
  uint64_t token = WebContentLoader::shared()->load(
      subresourceRequest(resourceURL), weakTask([nid, counted](Frame& f, const WebResponse& response, std::string, ErrorRef error) {
        if (nid) {
          JS::RootedValueArray<2> a(context());
          a[0].setDouble(static_cast<double>(nid));
          a[1].setBoolean(!error && response.statusCode < 400);
          f.callHook("resourceLoaded", a);
        }
        if (counted) {
          f.pendingLoads--;
          f.maybeFinishLoad();
        }
      }));
  loadTokens.push_back(token);
}

}  // namespace engine

// ------------------------------------------------------------------ WebView

WebView::WebView(const Rect& frame) : View(frame), impl_(std::make_unique<Impl>()) { impl_->owner = this; }

WebView::~WebView() {
  if (impl_->navigation && impl_->navigation->loadToken) WebContentLoader::shared()->cancel(impl_->navigation->loadToken);
  impl_->asyncCalls.clear();
  impl_->mainFrame.reset();
}

std::shared_ptr<WebView> WebView::create(const Rect& frame, std::shared_ptr<WebViewConfiguration> configuration) {
  engine::context();
  static DispatchOnceToken registerStore;
  dispatchOnce(registerStore, [] {
    WebCookieStore::setDefaultStore(WebViewCookieStore::shared());
    engine::setJobEntryHook(&jobEntryHook);
  });
  auto view = std::shared_ptr<WebView>(new WebView(frame));
  auto config = configuration ? configuration->copy() : WebViewConfiguration::create();
  if (!config->userContentController) config->userContentController = UserContentController::create();
  if (!config->cookieStore) config->cookieStore = WebViewCookieStore::shared();
  view->impl_->configuration = config;
  return view;
}

std::shared_ptr<WebViewConfiguration> WebView::configuration() const { return impl_->configuration->copy(); }

void WebView::setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate) { impl_->navigationDelegate = std::move(delegate); }
std::shared_ptr<WebNavigationDelegate> WebView::navigationDelegate() const { return impl_->navigationDelegate.lock(); }
void WebView::setUIDelegate(std::weak_ptr<WebUIDelegate> delegate) { impl_->uiDelegate = std::move(delegate); }
std::shared_ptr<WebUIDelegate> WebView::uiDelegate() const { return impl_->uiDelegate.lock(); }

void WebView::setFrame(const Rect& frame) {
  Size old = bounds().size;
  View::setFrame(frame);
  viewportMayHaveChanged(old);
}

void WebView::setBounds(const Rect& rect) {
  Size old = bounds().size;
  View::setBounds(rect);
  viewportMayHaveChanged(old);
}

void WebView::viewportMayHaveChanged(Size old) {
  if (old == bounds().size || !impl_) return;
  auto frame = impl_->mainFrame;
  if (!frame || !frame->alive()) return;
  DispatchQueue::main()->async(frame->weakTask([](engine::Frame& f) {
    f.callHook("layoutChanged", JS::HandleValueArray::empty());
    f.callHookWithText("windowEvent", "resize");
  }));
}

std::string WebView::customUserAgent() const { return impl_->customUserAgent; }
void WebView::setCustomUserAgent(std::string userAgent) { impl_->customUserAgent = std::move(userAgent); }
std::string WebView::userAgent() const { return impl_->userAgent(); }
std::string WebView::defaultUserAgent() { return "Mozilla/5.0 (Linux; Mobile) TvxWebView/102.0 (KHTML, like Gecko) Mobile"; }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  WebRequest request(baseURL.empty() ? "about:blank" : baseURL);
  impl_->startMainNavigation(request, html, NavigationType::Other, nullptr, 0);
}

void WebView::loadRequest(const WebRequest& request) {
  impl_->startMainNavigation(request, std::nullopt, NavigationType::Other, nullptr, 0);
}

void WebView::reload() {
  if (!impl_->currentEntry) return;
  impl_->startMainNavigation(*impl_->currentEntry, std::nullopt, NavigationType::Reload, impl_->mainFrame.get(), 2);
}

void WebView::stopLoading() { impl_->cancelNavigation(), impl_->setLoading(false); }

bool WebView::canGoBack() const { return !impl_->backList.empty(); }
bool WebView::canGoForward() const { return !impl_->forwardList.empty(); }

void WebView::goBack() {
  if (impl_->backList.empty()) return;
  WebRequest request = impl_->backList.back();
  impl_->backList.pop_back();
  impl_->startMainNavigation(request, std::nullopt, NavigationType::BackForward, impl_->mainFrame.get(), -1);
}

void WebView::goForward() {
  if (impl_->forwardList.empty()) return;
  WebRequest request = impl_->forwardList.back();
  impl_->forwardList.pop_back();
  impl_->startMainNavigation(request, std::nullopt, NavigationType::BackForward, impl_->mainFrame.get(), 1);
}

std::string WebView::URL() const { return impl_->currentEntry ? impl_->currentEntry->url() : std::string(); }
std::string WebView::title() const { return impl_->title; }
bool WebView::isLoading() const { return impl_->loading; }
double WebView::estimatedProgress() const { return impl_->progress; }

uint64_t WebView::addObserver(std::function<void(const std::string&)> callback) {
  uint64_t token = impl_->nextObserver++;
  impl_->observers[token] = std::move(callback);
  return token;
}
void WebView::removeObserver(uint64_t token) { impl_->observers.erase(token); }

void WebView::evaluateJavaScript(const std::string& source, EvaluationCompletion completion,
                                 const std::shared_ptr<WebFrameHandle>& frameHandle, ContentWorld) {
  std::weak_ptr<WebView> weak = sharedFrom(this);
  DispatchQueue::main()->async([weak, source, completion = std::move(completion), frameHandle] {
    auto view = weak.lock();
    if (!view) return;
    engine::Frame* frame = view->impl().frameFor(frameHandle);
    if (!frame || !frame->alive()) {
      if (completion) completion(Value(), view->impl().frameGoneError());
      return;
    }
    auto keepAlive = frame->shared_from_this();  // the script may remove its own frame
    JSContext* cx = engine::context();
    Value result;
    ErrorRef error;
    {
      JS::RootedValue rval(cx);
      engine::ExceptionInfo exception;
      EntryScope entry;
      if (frame->evaluate(source, "", &rval, &exception)) {
        if (!frame->alive()) {
          // The script removed its own frame: the result has nowhere to be read.
        } else if (JSAutoRealm ar(cx, frame->global); !engine::toValue(cx, rval, &result)) {
          error = unsupportedResultError();
        }
      } else {
        Value info = Value::dictionary({{kJavaScriptExceptionMessageKey, exception.message}});
        if (exception.line) info.set(kJavaScriptExceptionLineNumberKey, Value(static_cast<int64_t>(exception.line)));
        if (!exception.sourceURL.empty()) info.set(kJavaScriptExceptionSourceURLKey, exception.sourceURL);
        error = webKitError(kWebKitErrorJavaScriptExceptionOccurred, "A JavaScript exception occurred", info);
      }
    }
    if (completion) completion(result, error);
  });
}

void WebView::callAsyncJavaScript(const std::string& body, const Dictionary& arguments,
                                  const std::shared_ptr<WebFrameHandle>& frameHandle, ContentWorld,
                                  EvaluationCompletion completion) {
  std::weak_ptr<WebView> weak = sharedFrom(this);
  DispatchQueue::main()->async([weak, body, arguments, completion = std::move(completion), frameHandle]() mutable {
    auto view = weak.lock();
    if (!view) return;
    auto& impl = view->impl();
    engine::Frame* frame = impl.frameFor(frameHandle);
    if (!frame || !frame->alive()) {
      if (completion) completion(Value(), impl.frameGoneError());
      return;
    }
    auto json = writeJSON(Value(arguments), JSONWriteOptions{.lenient = true});
    if (!json) {
      if (completion) completion(Value(), webKitError(kWebKitErrorJavaScriptResultTypeIsUnsupported, "Arguments cannot be serialized."));
      return;
    }
    uint64_t id = impl.nextCallID++;
    impl.asyncCalls[id] = {std::move(completion), frame->weak_from_this()};
    auto keepAlive = frame->shared_from_this();
    JSContext* cx = engine::context();
    EntryScope entry;
    JSAutoRealm ar(cx, frame->global);
    JS::RootedValueArray<4> a(cx);
    a[0].setDouble(static_cast<double>(id));
    JS::RootedString bodyString(cx, engine::newString(cx, body));
    a[1].setString(bodyString);
    JS::RootedValueVector names(cx);
    for (const auto& [name, value] : arguments) {
      JS::RootedString n(cx, engine::newString(cx, name));
      if (!names.append(JS::StringValue(n))) return;
    }
    JS::RootedObject namesArray(cx, JS::NewArrayObject(cx, names));
    a[2].setObject(*namesArray);
    JS::RootedString argsString(cx, engine::newString(cx, *json));
    a[3].setString(argsString);
    frame->callHook("callAsync", a);
  });
}

void WebView::setAllMediaPlaybackSuspended(bool suspended, std::function<void()> completion) {
  impl_->mediaSuspended = suspended;
  if (completion) DispatchQueue::main()->async(std::move(completion));
}
bool WebView::isMediaPlaybackSuspended() const { return impl_->mediaSuspended; }
void WebView::pauseAllMediaPlayback(std::function<void()> completion) {
  if (completion) DispatchQueue::main()->async(std::move(completion));
}
void WebView::closeAllMediaPresentations(std::function<void()> completion) {
  if (completion) DispatchQueue::main()->async(std::move(completion));
}

WebScrollViewState& WebView::scrollView() { return impl_->scroll; }
bool WebView::isInspectable() const { return impl_->inspectable; }
void WebView::setInspectable(bool inspectable) { impl_->inspectable = inspectable; }
bool WebView::allowsLinkPreview() const { return impl_->linkPreview; }
void WebView::setAllowsLinkPreview(bool allows) { impl_->linkPreview = allows; }
bool WebView::allowsBackForwardNavigationGestures() const { return impl_->backForwardGestures; }
void WebView::setAllowsBackForwardNavigationGestures(bool allows) { impl_->backForwardGestures = allows; }

void WebView::terminateWebContentProcessForTesting() { impl_->terminate(); }
bool WebView::isWebContentProcessTerminated() const { return impl_->terminated; }

void WebView::setScriptTimeLimitForTesting(double seconds) {
  engine::context();
  engine::setScriptTimeLimit(seconds);
}

size_t WebView::engineHeapBytes(bool collectGarbageFirst) {
  JSContext* cx = engine::context();
  if (!cx) return 0;
  if (collectGarbageFirst) JS_GC(cx);
  return JS_GetGCParameter(cx, JSGC_BYTES);
}

void WebView::setConsoleHandler(ConsoleHandler handler) { consoleHandler() = std::move(handler); }

}  // namespace tvx
