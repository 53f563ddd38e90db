// A web view's content on its content thread: commits, evaluations, loads through the main
// thread's loader, the end of the content (stopped script, memory budget) and entries.
#include "platform/webkit/engine/Page.h"

#include <js/Array.h>
#include <js/Object.h>

#include <algorithm>
#include <chrono>

#include "platform/foundation/Dispatch.h"
#include "platform/webkit/engine/CORS.h"

namespace tvx {

namespace engine {

// ------------------------------------------------------------------ entries

namespace {

thread_local int tEntryDepth = 0;
thread_local std::vector<std::weak_ptr<Frame>> tEntryFrames;

std::vector<std::weak_ptr<Frame>>& entryFrames() { return tEntryFrames; }

// Pages whose content ends once the outermost entry has returned.
thread_local std::vector<std::weak_ptr<Page>> tDying;

void endDyingPages() {
  if (tDying.empty()) return;
  auto pages = std::move(tDying);
  tDying.clear();
  for (auto& weak : pages) {
    if (auto page = weak.lock(); page && page->dying) page->kill(true, nullptr);
  }
}


// The engine's interrupts: a script past the time limit, or a collection after which the
// running page may be past its budget. Either ends the page's content.
bool onInterrupt(JSContext* cx, bool overdue, bool memoryCheck) {
  Page* page = currentPage(cx);
  if (overdue) {
    if (page) page->endAfterTask("ran a script too long");
    return false;
  }
  if (memoryCheck && page && !page->dying && page->overBudget()) {
    page->endAfterTask("used more memory than a web view may");
    return false;
  }
  return !(page && page->dying);
}

// What the pages of this thread tell the main thread during one task goes as one main-queue
// block after it, so that the main thread hears a script turn's messages together and in order.
// There each web view's part joins what that web view still has waiting, and the block runs
// what waits for one slice of time; the rest goes on in later turns.
struct Outgoing {
  std::weak_ptr<WebView> view;
  std::function<void(WebView::Impl&)> run;
};
thread_local std::vector<Outgoing> tOutbox;

void flushOutbox() {
  if (tOutbox.empty()) return;
  DispatchQueue::main()->async([items = std::move(tOutbox)]() mutable {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(WebView::Impl::kContentSliceNanoseconds);
    std::vector<std::shared_ptr<WebView>> views;
    for (auto& item : items) {
      auto view = item.view.lock();
      if (!view) continue;
      view->impl().fromContent.push_back(std::move(item.run));
      if (views.empty() || views.back() != view) views.push_back(std::move(view));
    }
    items.clear();  // what no web view took is counted off now
    for (const auto& view : views) view->impl().drainFromContent(deadline);
  });
  tOutbox.clear();
}

// A message on its way to the main thread, counted off when its block is done with.
struct InFlightMessage {
  std::shared_ptr<Page::MessagesInFlight> counts;
  size_t bytes = 0;
  InFlightMessage(std::shared_ptr<Page::MessagesInFlight> c, size_t b) : counts(std::move(c)), bytes(b) {
    counts->count.fetch_add(1);
    counts->bytes.fetch_add(bytes);
  }
  InFlightMessage(const InFlightMessage&) = delete;
  InFlightMessage& operator=(const InFlightMessage&) = delete;
  ~InFlightMessage() {
    counts->bytes.fetch_sub(bytes);
    counts->count.fetch_sub(1);
  }
};

// The frame that posted a large script message in this task: its zone is collected and the
// freed memory handed back before the message leaves, so that the script's garbage (the texts
// it built the message from) and what was freed on the way in (a call's argument) no longer
// take memory while the main thread makes its own copies.
constexpr size_t kLargeMessageBytes = size_t{1} << 20;
thread_local std::weak_ptr<Frame> tLargeMessageFrame;

void collectAfterLargeMessage() {
  auto frame = tLargeMessageFrame.lock();
  tLargeMessageFrame.reset();
  if (!frame || !frame->alive()) return;
  JSContext* cx = context();
  JS::RootedObject global(cx, frame->global);
  if (global) collectZoneNow(cx, global);
  releaseFreeMemory();
}

void afterTask() {
  endDyingPages();
  collectAfterLargeMessage();
  flushOutbox();
}

}  // namespace

EntryScope::EntryScope(Frame* frame, double timeLimit) {
  ++tEntryDepth;
  entryFrames().push_back(frame ? frame->weak_from_this() : std::weak_ptr<Frame>());
  shortenScriptTime(frame && frame->page ? frame->page->scriptTimeLimit : timeLimit);
}

EntryScope::~EntryScope() {
  entryFrames().pop_back();
  if (--tEntryDepth == 0) runJobs();
}

std::shared_ptr<Frame> entryFrame() {
  auto& frames = entryFrames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (auto frame = it->lock(); frame && frame->alive()) return frame;
  }
  return nullptr;
}

void jobEntryHook(JSObject* global, bool entering) {
  if (!entering) {
    entryFrames().pop_back();
    return;
  }
  JS::Value v = JS::GetReservedSlot(global, kFrameSlot);
  auto* frame = v.isUndefined() ? nullptr : static_cast<Frame*>(v.toPrivate());
  const bool alive = frame && frame->alive();
  entryFrames().push_back(alive ? frame->weak_from_this() : std::weak_ptr<Frame>());
  if (alive && frame->page) shortenScriptTime(frame->page->scriptTimeLimit);
}

Frame* currentFrame(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  if (!global) return nullptr;
  JS::Value v = JS::GetReservedSlot(global, kFrameSlot);
  if (v.isUndefined()) return nullptr;
  auto* frame = static_cast<Frame*>(v.toPrivate());
  return frame && frame->alive() ? frame : nullptr;
}

Page* currentPage(JSContext* cx) {
  Frame* frame = currentFrame(cx);
  return frame ? frame->page : nullptr;
}

// ------------------------------------------------------------------ errors and console

ErrorRef webKitError(long code, const std::string& description, Value extra) {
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

void reportUncaught(const std::string& message) { reportConsole("error", "Uncaught " + message); }

// ------------------------------------------------------------------ the page

Page::Page() {
  static DispatchOnceToken hooks;
  dispatchOnce(hooks, [] {
    setJobEntryHook(&jobEntryHook);
    setInterruptHook(&onInterrupt);
    setAfterTaskHook(&afterTask);
    registerSpareRealmMaker();
  });
}

Page::~Page() {
  if (mainFrame) mainFrame->teardown();
  mainFrame.reset();
}

void Page::toMain(std::function<void(WebView::Impl&)> f) const { tOutbox.push_back({view, std::move(f)}); }

size_t Page::messageRoom() {
  const size_t count = messagesInFlight->count.load();
  if (count == 0) droppingMessages = false;
  if (count >= kMaxScriptMessagesInFlight) return 0;
  return messageBytesLimit - std::min(messageBytesLimit, messagesInFlight->bytes.load());
}

void Page::postMessage(ScriptMessage message, size_t bytes) {
  if (bytes >= kLargeMessageBytes) {
    if (Frame* frame = currentFrame(context())) tLargeMessageFrame = frame->weak_from_this();
  }
  auto token = std::make_shared<InFlightMessage>(messagesInFlight, bytes);
  toMain([token, message = std::move(message)](WebView::Impl& impl) mutable { impl.deliverMessage(std::move(message)); });
}

void Page::dropMessage(const std::string& name) {
  if (droppingMessages) return;
  droppingMessages = true;
  auto token = std::make_shared<InFlightMessage>(messagesInFlight, 0);
  toMain([token, name](WebView::Impl& impl) { impl.messagesDropped(name); });
}

void Page::post(std::function<void(Page&)> f) {
  thread->post([self = shared_from_this(), f = std::move(f)] { f(*self); });
}

namespace {
// Loader tokens of content loads by load id; main thread only.
std::map<std::pair<const Page*, uint64_t>, uint64_t>& loaderTokens() {
  static auto* tokens = new std::map<std::pair<const Page*, uint64_t>, uint64_t>();
  return *tokens;
}
std::atomic<uint64_t> gLoadCounter{1};
}  // namespace

uint64_t Page::load(const WebRequest& request, WebContentLoader::Completion completion) {
  uint64_t id = gLoadCounter++;
  loads.insert(id);
  DispatchQueue::main()->async([thread = thread, weak = weak_from_this(), key = std::make_pair(static_cast<const Page*>(this), id),
                                request, completion = std::move(completion)]() mutable {
    uint64_t token = WebContentLoader::shared()->load(
        request, [thread, weak, key, completion = std::move(completion)](const WebResponse& response, std::string body, ErrorRef error) {
          loaderTokens().erase(key);
          thread->post([weak, id = key.second, completion, response, body = std::move(body), error]() mutable {
            auto page = weak.lock();
            if (!page || !page->loads.erase(id)) return;
            completion(response, std::move(body), error);
          });
        });
    if (token) loaderTokens()[key] = token;
  });
  return id;
}

void Page::cancelLoad(uint64_t id) {
  if (!loads.erase(id)) return;
  DispatchQueue::main()->async([key = std::make_pair(static_cast<const Page*>(this), id)] {
    auto it = loaderTokens().find(key);
    if (it == loaderTokens().end()) return;
    uint64_t token = it->second;
    loaderTokens().erase(it);
    WebContentLoader::shared()->cancel(token);
  });
}

WebRequest Page::prepareRequest(WebRequest request, const Frame* source) const {
  if (request.headerValue("User-Agent").empty()) request.setValueForHTTPHeaderField(userAgent, "User-Agent");
  if (source && (source->url.rfind("http://", 0) == 0 || source->url.rfind("https://", 0) == 0) &&
      request.headerValue("Referer").empty()) {
    request.setValueForHTTPHeaderField(source->url, "Referer");
  }
  return request;
}

Frame& Page::ensureMainFrame() {
  if (!mainFrame) {
    mainFrame = std::make_shared<Frame>(this);
    dead = false;
    mainFrame->startDocument("", "about:blank");
  }
  return *mainFrame;
}

Frame* Page::frameFor(const std::shared_ptr<WebFrameHandle>& handle) {
  if (handle) return handle->frame && handle->frame->page == this ? handle->frame : nullptr;
  if (dead) return nullptr;
  return &ensureMainFrame();
}

std::atomic<bool> gFailNextDocument{false};

void Page::commit(uint64_t id, const std::string& html, const std::string& documentURL,
                  const std::shared_ptr<WebFrameHandle>& handle) {
  if (mainFrame) mainFrame->teardown();  // the old document and its frames end here
  auto frame = std::make_shared<Frame>(this, handle);
  mainFrame = frame;
  dead = false;
  dying = false;
  navigationID = id;
  frame->url = documentURL;
  if (gFailNextDocument.exchange(false) || !frame->startDocument(html, documentURL)) {
    // No realm for the document (the engine is out of memory): the navigation fails.
    mainFrame.reset();
    auto error = webKitError(kWebKitErrorUnknown, "The page could not be created.");
    toMain([id, error](WebView::Impl& impl) { impl.commitFailed(id, error); });
  }
}

void Page::mainFrameDidLoad(Frame& frame) {
  if (&frame != mainFrame.get()) return;
  std::string newTitle;
  {
    JSContext* cx = context();
    JSAutoRealm ar(cx, frame.global);
    JS::RootedValue v(cx);
    if (frame.callHook("title", JS::HandleValueArray::empty(), &v)) newTitle = toUTF8(cx, v);
  }
  toMain([id = navigationID, newTitle](WebView::Impl& impl) { impl.mainFrameDidLoad(id, newTitle); });
}

void Page::evaluate(uint64_t callID, const std::string& source, const std::shared_ptr<WebFrameHandle>& handle) {
  Frame* frame = frameFor(handle);
  Value result;
  ErrorRef error;
  if (!frame || !frame->alive()) {
    error = dead ? terminatedError() : webKitError(kWebKitErrorUnknown, "The frame is gone.");
  } else {
    auto keepAlive = frame->shared_from_this();  // the script may remove its own frame
    JSContext* cx = context();
    JS::RootedValue rval(cx);
    ExceptionInfo exception;
    bool ok;
    {
      EntryScope entry(nullptr, scriptTimeLimit);
      ok = frame->evaluate(source, "", &rval, &exception);
      if (ok && frame->alive()) {
        JSAutoRealm ar(cx, frame->global);
        if (!toValue(cx, rval, &result)) error = unsupportedResultError();
      }
    }
    if (dying || dead) {
      error = terminatedError();  // the script was stopped and the content ended
    } else if (!ok) {
      Value info = Value::dictionary({{kJavaScriptExceptionMessageKey, exception.message}});
      if (exception.line) info.set(kJavaScriptExceptionLineNumberKey, Value(static_cast<int64_t>(exception.line)));
      if (!exception.sourceURL.empty()) info.set(kJavaScriptExceptionSourceURLKey, exception.sourceURL);
      error = webKitError(kWebKitErrorJavaScriptExceptionOccurred, "A JavaScript exception occurred", info);
    }
  }
  toMain([callID, result, error](WebView::Impl& impl) { impl.completeCall(callID, result, error); });
}

void Page::callAsync(uint64_t callID, const std::string& body, const std::vector<std::string>& names, Dictionary arguments,
                     const std::shared_ptr<WebFrameHandle>& handle) {
  Frame* frame = frameFor(handle);
  if (!frame || !frame->alive()) {
    auto error = dead ? terminatedError() : webKitError(kWebKitErrorUnknown, "The frame is gone.");
    toMain([callID, error](WebView::Impl& impl) { impl.completeCall(callID, Value(), error); });
    return;
  }
  auto keepAlive = frame->shared_from_this();
  JSContext* cx = context();
  EntryScope entry(nullptr, scriptTimeLimit);
  JSAutoRealm ar(cx, frame->global);
  JS::RootedValueArray<4> a(cx);
  a[0].setDouble(static_cast<double>(callID));
  JS::RootedString bodyString(cx, newString(cx, body));
  JS::RootedValueVector nameValues(cx);
  bool ok = bodyString && fromValue(cx, Value(std::move(arguments)), a[3]);
  for (const auto& name : names) {
    JS::RootedString n(cx, newString(cx, name));
    ok = ok && n && nameValues.append(JS::StringValue(n));
  }
  JS::RootedObject namesArray(cx, ok ? JS::NewArrayObject(cx, nameValues) : nullptr);
  if (!namesArray) {
    JS_ClearPendingException(cx);
    toMain([callID](WebView::Impl& impl) { impl.completeCall(callID, Value(), webKitError(kWebKitErrorUnknown, "Out of memory.")); });
    return;
  }
  a[1].setString(bodyString);
  a[2].setObject(*namesArray);
  frame->callHook("callAsync", a);
}

void Page::callLater(const std::string& path, Value argument) {
  Frame* frame = mainFrame.get();
  if (!frame || !frame->alive()) return;
  auto keepAlive = frame->shared_from_this();
  JSContext* cx = context();
  JSAutoRealm ar(cx, frame->global);
  JS::RootedValueArray<2> a(cx);
  JSString* name = newString(cx, path);
  if (!name) {
    JS_ClearPendingException(cx);
    return;
  }
  a[0].setString(name);
  bool built = fromValue(cx, argument, a[1]);
  argument = Value();
  if (!built) {
    reportUncaught("A script call's argument could not be made.");
    return;
  }
  frame->callHook("callLater", a);
}

void Page::kill(bool tellMain, const char* why) {
  if (why) std::fprintf(stderr, "[webview] a page %s; its content ends\n", why);
  if (dead) return;
  dead = true;
  dying = false;
  if (mainFrame) mainFrame->teardown();
  mainFrame.reset();
  if (tellMain) toMain([](WebView::Impl& impl) { impl.terminate(true); });
}

void Page::endAfterTask(const char* why) {
  if (dying || dead) return;
  std::fprintf(stderr, "[webview] a page %s; its content ends\n", why);
  dying = true;  // its frames stop at once, and their promise jobs with them
  std::vector<Frame*> frames;
  if (mainFrame) frames.push_back(mainFrame.get());
  while (!frames.empty()) {
    Frame* f = frames.back();
    frames.pop_back();
    if (f->global.get()) JS::SetReservedSlot(f->global, kFrameSlot, JS::UndefinedValue());
    for (auto& [nid, child] : f->children) frames.push_back(child.get());
  }
  tDying.push_back(weak_from_this());
}

bool Page::overBudget() {
  if (!mainFrame || !mainFrame->alive()) return false;
  JSContext* cx = context();
  JS::RootedObject global(cx, mainFrame->global);
  if (zoneBytes(cx, global) <= kWebViewMemoryBudget) return false;
  // The zone may still hold what an earlier document left in it: measured again without.
  collectZoneNow(cx, global);
  return zoneBytes(cx, global) > kWebViewMemoryBudget;
}

}  // namespace engine
}  // namespace tvx
