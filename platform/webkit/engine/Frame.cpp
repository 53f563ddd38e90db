// Frames: one document each, its parser driver, its scripts, timers, subresources and child
// frames. Content thread.
#include "platform/webkit/engine/Page.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Object.h>
#include <js/SourceText.h>

#include "platform/foundation/Clock.h"
#include "platform/webkit/engine/CORS.h"
#include "platform/webkit/engine/HTMLTree.h"

namespace tvx::engine {

namespace {

const JSClass kGlobalClass = {"Window", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

void reportBootstrapFailure(JSContext* cx) {
  auto info = takeException(cx);
  std::fprintf(stderr, "[webview] DOM bootstrap failed: %s (%s:%u)\n", info.message.c_str(), info.sourceURL.c_str(), info.line);
}

// A document's global with the DOM bootstrap run in it, before any document is known: its
// frame slot is unset and its config object empty until the document takes it (configure).
bool makeDocumentRealm(JSContext* cx, const JS::RealmOptions& options, JS::MutableHandleObject global,
                       JS::MutableHandleObject hooks, JS::MutableHandleObject config) {
  JS::RootedObject g(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::DontFireOnNewGlobalHook, options));
  if (!g) {
    JS_ClearPendingException(cx);
    return false;
  }
  JSAutoRealm ar(cx, g);
  JS::RootedObject native(cx, JS_NewPlainObject(cx));
  JS::RootedObject cfg(cx, JS_NewPlainObject(cx));
  if (!native || !cfg || !JS_DefineFunctions(cx, native, kNativeFunctions)) {
    JS_ClearPendingException(cx);
    return false;
  }
  JS::RootedValue fn(cx);
  if (!evaluateBootstrap(cx, &fn)) {
    reportBootstrapFailure(cx);
    return false;
  }
  JS::RootedValueArray<3> argv(cx);
  argv[0].setObject(*g);
  argv[1].setObject(*native);
  argv[2].setObject(*cfg);
  JS::RootedValue result(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, fn, argv, &result) || !result.isObject()) {
    reportBootstrapFailure(cx);
    return false;
  }
  global.set(g);
  hooks.set(&result.toObject());
  config.set(cfg);
  return true;
}

// A content thread's spare: the realm a main-frame document would make, in the anchor's zone.
bool makeSpareRealm(JSContext* cx, JS::HandleObject anchor, JS::MutableHandleObject global, JS::MutableHandleObject hooks,
                    JS::MutableHandleObject config) {
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentInExistingZone(anchor);
  return makeDocumentRealm(cx, options, global, hooks, config);
}

}  // namespace

void registerSpareRealmMaker() { setSpareRealmMaker(&makeSpareRealm); }

Frame::Frame(Page* p, std::shared_ptr<WebFrameHandle> h)
    : page(p), handle(h ? std::move(h) : std::make_shared<WebFrameHandle>()) {
  handle->frame = this;
}

Frame::~Frame() {
  if (handle->frame == this) handle->frame = nullptr;
  teardown();
}

bool Frame::alive() const { return global.get() != nullptr && !page->dying; }

std::string Frame::origin() const {
  if (parent && url.rfind("about:", 0) == 0) return parent->origin();
  return cors::originOf(url);
}

void Frame::callHookWithText(const char* name, std::string_view text) {
  if (!alive()) return;
  JSContext* cx = context();
  JSAutoRealm inPage(cx, global);
  JS::RootedValueArray<1> a(cx);
  JSString* s = newString(cx, text);
  if (!s) return;
  a[0].setString(s);
  callHook(name, a);
}

void Frame::cancelLoads() {
  for (uint64_t token : loadTokens) page->cancelLoad(token);
  loadTokens.clear();
  for (auto& [nid, child] : children) child->cancelLoads();
}

void Frame::teardown() {
  for (auto& [id, entry] : timers) Clock::shared().cancel(entry);
  timers.clear();
  cancelLoads();
  for (auto& [id, token] : fetches) page->cancelLoad(token);
  fetches.clear();
  auto kids = std::move(children);
  children.clear();
  for (auto& [nid, child] : kids) child->teardown();
  if (global.get()) JS::SetReservedSlot(global, kFrameSlot, JS::UndefinedValue());
  global = nullptr;
  hooks = nullptr;
  if (JSObject* anchor = zoneAnchor.get()) {
    zoneAnchor = nullptr;
    releaseZone(context(), anchor);
  }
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
    auto info = takeException(cx);
    if (info.present) reportUncaught(info.message);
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

bool Frame::startDocument(const std::string& html, const std::string& documentURL) {
  JSContext* cx = context();
  teardown();
  url = documentURL;
  loadFired = false;
  pendingLoads = 0;
  const double startTime = Clock::shared().secondsSince1970() * 1000.0;
  JS::RootedObject g(cx), h(cx), config(cx);
  {
    EntryScope entry;
    // A main frame takes its thread's spare realm if there is one; a child frame's realm
    // shares its parent's compartment.
    JS::RootedObject anchor(cx);
    bool made = false;
    if (parent && parent->alive()) {
      JS::RealmOptions options;
      options.creationOptions().setExistingCompartment(parent->global.get());
      made = makeDocumentRealm(cx, options, &g, &h, &config);
    } else if (takeSpareRealm(cx, &anchor, &g, &h, &config)) {
      zoneAnchor = anchor;
      made = true;
    } else {
      JS::RealmOptions options;
      if ((anchor = acquireZone(cx))) {
        zoneAnchor = anchor;
        options.creationOptions().setNewCompartmentInExistingZone(anchor);
      }
      made = makeDocumentRealm(cx, options, &g, &h, &config);
    }
    if (!made) return false;
    // The document's settings, and what the bootstrap sets up from them.
    JSAutoRealm ar(cx, g);
    JS::SetReservedSlot(g, kFrameSlot, JS::PrivateValue(this));
    Dictionary cfg;
    cfg["url"] = documentURL;
    cfg["userAgent"] = page->userAgent;
    cfg["startTime"] = startTime;
    cfg["referrer"] = parent ? parent->url : std::string();
    if (parent) cfg["creatorBaseURL"] = parent->url;
    JS::RootedValueArray<1> a(cx);
    JS::RootedValue ignored(cx);
    if (!fromValue(cx, Value(cfg), a[0])) {
      JS_ClearPendingException(cx);
      JS::SetReservedSlot(g, kFrameSlot, JS::UndefinedValue());
      return false;
    }
    if (!JS_CallFunctionName(cx, h, "configure", a, &ignored)) {
      reportBootstrapFailure(cx);
      JS::SetReservedSlot(g, kFrameSlot, JS::UndefinedValue());
      return false;
    }
  }
  global = g;
  hooks = h;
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
  if (!alive()) return true;
  {
    auto nodes = parseHTMLToNodeList(html, false);
    if (!nodes) {
      page->endAfterTask("needs more memory for its markup than a web view may use");
      return true;
    }
    JS::RootedString s(cx, newString(cx, *nodes));
    if (!s) {
      JS_ClearPendingException(cx);
      page->endAfterTask("needs more memory for its markup than a web view may use");
      return true;
    }
    JS::RootedValueArray<1> a(cx);
    a[0].setString(s);
    callHook("beginParse", a);
  }
  continueParsing();
  return true;
}

void Frame::runUserScripts(UserScriptInjectionTime when) {
  if (bareDocument) return;
  auto scripts = page->userScripts;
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
  page->thread->post(weakTask([](Frame& f) { f.maybeFinishLoad(); }));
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
    // What the load left behind (the parse's garbage, the code only the load ran) goes once
    // the thread is idle, so that it delays no other page's load.
    JS::RootedObject g(cx, global);
    collectWhenIdle(cx, g);
  }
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
  // The decision comes back to this thread.
  auto decided = [weakChild, url = action.request.url()](NavigationActionPolicy policy) {
    auto c = weakChild.lock();
    if (!c || !c->parent || !c->parent->alive()) return;
    if (policy == NavigationActionPolicy::Cancel) {
      if (c->awaitingNavigation) {
        c->awaitingNavigation = false;
        c->page->thread->post(c->weakTask([](Frame& f) { f.maybeFinishLoad(); }));
      }
      return;
    }
    c->parent->loadIntoChild(c, url);
  };
  // Asked after the page's script, on the main thread.
  Page* p = page;
  page->toMain([thread = page->thread, weakPage = page->weak_from_this(), action, decided](WebView::Impl& impl) {
    impl.decidePolicy(action, [thread, weakPage, decided](NavigationActionPolicy policy) {
      thread->post([weakPage, decided, policy] {
        if (auto page = weakPage.lock(); page && !page->dead) decided(policy);
      });
    });
  });
  (void)p;
}

void Frame::loadIntoChild(const std::shared_ptr<Frame>& child, const std::string& childURL) {
  child->awaitingNavigation = true;
  WebRequest request = page->prepareRequest(WebRequest(childURL), this);
  request.mainDocumentURL = top()->url;
  std::weak_ptr<Frame> weakChild = child;
  uint64_t token = page->load(request, [weakChild](const WebResponse& response, std::string body, ErrorRef error) {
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
  auto fire = weakTask([id, repeat](Frame& f) {
    if (!repeat) f.timers.erase(id);
    JS::RootedValueArray<1> a(context());
    a[0].setDouble(static_cast<double>(id));
    f.callHook("fireTimer", a);
  });
  if (ms <= 0 && !repeat) {
    page->thread->post(fire);
    return;
  }
  // The clock fires on its own thread (or the advancing one under mock time); the timer runs
  // here. A repeating timer keeps its schedule.
  struct Schedule {
    static void arm(const std::weak_ptr<Frame>& weak, ContentThread* thread, int64_t id, uint64_t deadline,
                    uint64_t interval, bool repeat, std::function<void()> fire, Frame& f) {
      f.timers[id] = Clock::shared().schedule(deadline, [weak, thread, id, deadline, interval, repeat, fire, gen = f.generation] {
        thread->post([weak, thread, id, deadline, interval, repeat, fire, gen] {
          auto self = weak.lock();
          if (!self || self->generation != gen || !self->alive() || !self->timers.count(id)) return;
          if (repeat) arm(weak, thread, id, deadline + interval, interval, repeat, fire, *self);
          fire();
        });
      });
    }
  };
  uint64_t interval = static_cast<uint64_t>(std::max(ms, repeat ? 1.0 : 0.0) * 1e6);
  Schedule::arm(weak_from_this(), page->thread, id, Clock::shared().nanosecondsSinceBoot() + interval, interval, repeat, fire, *this);
}

void Frame::cancelTimer(int64_t id) {
  auto it = timers.find(id);
  if (it == timers.end()) return;
  Clock::shared().cancel(it->second);
  timers.erase(it);
}

WebRequest Frame::subresourceRequest(const std::string& target) const {
  WebRequest request = page->prepareRequest(WebRequest(target), this);
  request.mainDocumentURL = const_cast<Frame*>(this)->top()->url;
  return request;
}

void Frame::fetchScript(int64_t nid, const std::string& scriptURL, bool parserBlocking) {
  if (!parserBlocking) pendingLoads++;
  uint64_t token = page->load(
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
  uint64_t token = page->load(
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

}  // namespace tvx::engine
