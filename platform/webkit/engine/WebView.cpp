// The web view's main side: its API, navigations and history, delegate and observer calls,
// and evaluation completions. The page itself runs on the web view's content thread (Page.h).
#include "platform/webkit/WebView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/network/URLSession.h"
#include "platform/webkit/WebContentLoader.h"
#include "platform/webkit/WebViewCookieStore.h"
#include "platform/webkit/engine/HTMLTree.h"
#include "platform/webkit/engine/Page.h"

#include <gumbo.h>
#include <js/CompilationAndEvaluation.h>
#include <js/JSON.h>
#include <js/SourceText.h>

#include <condition_variable>
#include <mutex>

namespace tvx {

namespace {

// One handler serves every web view. It is returned by reference so that setConsoleHandler() can
// replace it, and it is empty until then.
WebView::ConsoleHandler& consoleHandler() {
  static WebView::ConsoleHandler handler;
  return handler;
}

// rfind() from position 0 can match only at the start, so each of these is a prefix test.
// "about:blank" gives false, which keeps it from being sent as a Referer.
bool isHTTPURL(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("HTTP://", 0) == 0 ||
         url.rfind("HTTPS://", 0) == 0;
}

}  // namespace

// The strings are captured by value because the block outlives the call. The handler is looked up
// when the block runs on the main queue, so a message reaches the handler set by then, or is
// dropped if there is none.
void engine::reportConsole(const std::string& level, const std::string& message) {
  DispatchQueue::main()->async([level, message] {
    if (auto& handler = consoleHandler()) handler(level, message);
  });
}

// ------------------------------------------------------------------ main side

void WebView::Impl::notify(const std::string& key) {
  // A callback may add or remove observers, so the loop walks a copy. The count() check skips an
  // observer removed earlier in this round; one added during it waits for the next change.
  auto copy = observers;
  for (auto& [token, cb] : copy) {
    if (observers.count(token)) cb(key);
  }
}

// The new value is stored before observers hear of it, so a callback that reads isLoading() sees
// it. Setting the same value again tells nobody.
void WebView::Impl::setLoading(bool value) {
  if (loading == value) return;
  loading = value;
  notify("loading");
}

// Exact comparison is enough here: the callers pass fixed steps (0, 0.1, 0.5 and 1), not computed
// values.
void WebView::Impl::setProgress(double value) {
  if (progress == value) return;
  progress = value;
  notify("estimatedProgress");
}

// A custom agent replaces the whole text, application name included. The name is appended only to
// the default agent.
std::string WebView::Impl::userAgent() const {
  if (!customUserAgent.empty()) return customUserAgent;
  std::string ua = WebView::defaultUserAgent();
  if (configuration && !configuration->applicationNameForUserAgent.empty()) ua += " " + configuration->applicationNameForUserAgent;
  return ua;
}

// Before the first commit there is no document: the URL is then "about:blank" and the handle is
// null.
WebFrameInfo WebView::Impl::mainFrameInfo() const {
  WebFrameInfo info;
  info.isMainFrame = true;
  info.request = WebRequest(mainURL.empty() ? "about:blank" : mainURL);
  info.handle = mainHandle;
  return info;
}

// Fills in only the headers the request lacks, so values set by the caller stay. A source that is
// not an HTTP URL gives no Referer.
WebRequest WebView::Impl::prepareRequest(WebRequest request, const std::string& sourceURL) const {
  if (request.headerValue("User-Agent").empty()) request.setValueForHTTPHeaderField(userAgent(), "User-Agent");
  if (isHTTPURL(sourceURL) && request.headerValue("Referer").empty()) request.setValueForHTTPHeaderField(sourceURL, "Referer");
  return request;
}

// Without a delegate the decision is made before this returns, and a delegate may also answer at
// once. Callers therefore have to finish setting up their state before they call it.
void WebView::Impl::decidePolicy(const NavigationAction& action, std::function<void(NavigationActionPolicy)> decided) {
  auto delegate = navigationDelegate.lock();
  if (!delegate) {
    decided(NavigationActionPolicy::Allow);
    return;
  }
  // The flag is shared by all copies of the callback, so only the first answer counts, whichever
  // copy gives it. It is set before decided() runs, so an answer given from inside that call is
  // ignored too.
  auto once = std::make_shared<bool>(false);
  delegate->webViewDecidePolicyForNavigationAction(self(), action, [once, decided = std::move(decided)](NavigationActionPolicy p) {
    if (*once) return;
    *once = true;
    decided(p);
  });
}

// The locked pointer keeps the delegate alive during the call. The delegate may start or stop a
// navigation from inside it, so callers must check `navigation` again before they go on with it.
void WebView::Impl::tellDelegate(const std::function<void(WebNavigationDelegate&, const WebViewRef&)>& call) {
  if (auto d = navigationDelegate.lock()) call(*d, self());
}

// Ends the current navigation and reports it as cancelled. One still in Deciding ends silently,
// since the delegate was never told that it started. The loading flag is left to the caller:
// startMainNavigation() sets it to true right after, and stopLoading() clears it.
void WebView::Impl::cancelNavigation() {
  if (!navigation) return;
  // Moved out and cleared before the delegate hears of it, so a navigation started from the
  // delegate's callback is not wiped out here, and late answers for the old id find nothing to act
  // on.
  Navigation nav = std::move(*navigation);
  navigation.reset();
  if (nav.state == Navigation::State::Provisional || nav.state == Navigation::State::DecidingResponse) {
    // In DecidingResponse the load has already delivered its body, so there is nothing left to
    // cancel in the loader.
    if (nav.loadToken && nav.state == Navigation::State::Provisional) WebContentLoader::shared()->cancel(nav.loadToken);
    auto error = makeURLError(kURLErrorCancelled, nav.request.url());
    tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailProvisionalNavigation(w, error); });
  } else if (nav.state == Navigation::State::Committed) {
    // What the document still loads stops with it.
    toContent([](engine::Page& p) {
      if (p.mainFrame) p.mainFrame->cancelLoads();
    });
    // After the commit the failure is told as that of a navigation, no longer of a provisional
    // one.
    auto error = makeURLError(kURLErrorCancelled, nav.request.url());
    tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailNavigation(w, error); });
  }
}

// Common entry of all main frame loads. With `html` the loader is skipped and that text becomes
// the document. historyMove tells commit() what to do with the lists: 0 adds an entry, -1 goes
// back, 1 goes forward, and reload()'s 2 matches no case there and leaves both lists alone.
void WebView::Impl::startMainNavigation(WebRequest request, std::optional<std::string> html, NavigationType type,
                                        const std::optional<WebFrameInfo>& source, int historyMove) {
  cancelNavigation();
  Navigation nav;
  nav.id = nextNavigationID++;
  // Prepared before the action copies it, so the delegate decides on the request with its
  // User-Agent and Referer filled in.
  nav.request = prepareRequest(std::move(request), source ? source->request.url() : std::string());
  if (nav.request.mainDocumentURL.empty()) nav.request.mainDocumentURL = nav.request.url();
  nav.html = std::move(html);
  nav.type = type;
  nav.historyMove = historyMove;
  // The id is copied out because `nav` is moved from below. The decision is matched to its
  // navigation by this id.
  uint64_t id = nav.id;
  NavigationAction action;
  action.request = nav.request;
  navigation = std::move(nav);  // the page moves, never copied
  setLoading(true);
  setProgress(0.1);

  action.navigationType = type;
  action.sourceFrame = source ? *source : mainFrameInfo();
  action.targetFrame = mainFrameInfo();
  // A delegate may keep the decision callback for long; the weak pointer keeps that from holding
  // the view alive.
  std::weak_ptr<WebView> weak = self();
  decidePolicy(action, [weak, id](NavigationActionPolicy policy) {
    if (auto view = weak.lock()) view->impl().policyDecided(id, policy);
  });
}

// An answer for a navigation that was since cancelled or replaced, or that has already been
// decided, is dropped here.
void WebView::Impl::policyDecided(uint64_t id, NavigationActionPolicy policy) {
  if (!navigation || navigation->id != id || navigation->state != Navigation::State::Deciding) return;
  if (policy == NavigationActionPolicy::Cancel) {
    navigation.reset();
    setLoading(false);
    // Back to rest: 1.0 if a document has been committed before, 0.0 if the view has shown none.
    setProgress(mainHandle ? 1.0 : 0.0);
    return;
  }
  navigation->state = Navigation::State::Provisional;
  tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidStartProvisionalNavigation(w); });
  // The delegate may have stopped this navigation or started another from the call above.
  if (!navigation || navigation->id != id) return;
  if (navigation->html) {
    // A copy, since commit() takes the URL by reference and goes on using it after callbacks that
    // may clear the navigation.
    std::string base = navigation->request.url().empty() ? "about:blank" : navigation->request.url();
    std::string html = std::move(*navigation->html);
    navigation->html.reset();
    commit(id, std::move(html), base);
    return;
  }
  std::weak_ptr<WebView> weak = self();
  // The token lets cancelNavigation(), terminate() and the destructor stop the load. The callback
  // holds the view weakly and carries the id, so a result that comes after the view or the
  // navigation is gone does nothing.
  navigation->loadToken = WebContentLoader::shared()->load(
      navigation->request, [weak, id](const WebResponse& response, std::string body, ErrorRef error) {
        auto view = weak.lock();
        if (!view) return;
        auto& impl = view->impl();
        if (!impl.navigation || impl.navigation->id != id || impl.navigation->state != Navigation::State::Provisional) return;
        if (error) {
          // Cleared before the delegate is told, so that it can start a new load from its failure
          // callback.
          impl.navigation.reset();
          impl.setLoading(false);
          impl.tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailProvisionalNavigation(w, error); });
          return;
        }
        // While the delegate decides, cancelNavigation() still reports a provisional failure but
        // no longer cancels the load.
        impl.navigation->state = Navigation::State::DecidingResponse;
        // Runs at once or much later, so it finds the view again and checks id and state anew. It
        // is mutable so that the body can be moved into commit() without a copy.
        auto decided = [weak, id, response, body = std::move(body)](NavigationResponsePolicy policy) mutable {
          auto view = weak.lock();
          if (!view) return;
          auto& impl = view->impl();
          if (!impl.navigation || impl.navigation->id != id || impl.navigation->state != Navigation::State::DecidingResponse) return;
          if (policy == NavigationResponsePolicy::Cancel) {
            // Copied first, because the reset destroys the request it comes from.
            const std::string url = impl.navigation->request.url();
            impl.navigation.reset();
            impl.setLoading(false);
            auto error = std::make_shared<Error>(kWebKitLoadErrorDomain, kWebKitErrorFrameLoadInterruptedByPolicyChange,
                                                 Value(Dictionary{{kErrorLocalizedDescriptionKey, "Frame load interrupted"},
                                                                  {"NSErrorFailingURLStringKey", url}}));
            impl.tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailProvisionalNavigation(w, error); });
            return;
          }
          impl.navigation->state = Navigation::State::Provisional;
          // The response's URL is preferred, as it can differ from the requested one, for example
          // after a redirect.
          impl.commit(id, std::move(body), response.url.empty() ? impl.navigation->request.url() : response.url);
        };
        // The body is moved out by the first answer, so a second one must not get through.
        auto once = std::make_shared<bool>(false);
        auto handler = [once, decided = std::move(decided)](NavigationResponsePolicy policy) mutable {
          if (*once) return;
          *once = true;
          decided(policy);
        };
        if (auto d = impl.navigationDelegate.lock()) {
          d->webViewDecidePolicyForNavigationResponse(view, response, std::move(handler));
        } else {
          handler(NavigationResponsePolicy::Allow);
        }
      });
}

// Makes the loaded text the current document: history, URL and handle change here on the main
// side, then the content thread is given the text. `navigation` must be set and carry this id,
// which both callers have checked.
void WebView::Impl::commit(uint64_t id, std::string html, const std::string& documentURL) {
  Navigation& nav = *navigation;
  nav.state = Navigation::State::Committed;
  // History.
  WebRequest entry = nav.request;
  // The entry keeps the request as sent, headers included, but under the document's final URL, so
  // reload() and history moves repeat it from there.
  entry.setURL(documentURL);
  // With back list [A] and B showing, loading C gives back [A, B] and an empty forward list.
  // goBack() then takes B off the back list, and this commit puts C on the forward list: back [A],
  // forward [C].
  if (nav.historyMove == 0) {
    if (currentEntry) backList.push_back(*currentEntry);
    forwardList.clear();
  } else if (nav.historyMove == -1) {
    if (currentEntry) forwardList.push_back(*currentEntry);
  } else if (nav.historyMove == 1) {
    if (currentEntry) backList.push_back(*currentEntry);
  }
  currentEntry = entry;
  mainHandle = std::make_shared<WebFrameHandle>();
  mainURL = documentURL;
  // A commit brings a terminated view back into use: evaluations and messages go through again.
  terminated = false;
  setProgress(0.5);
  // Observers are called once history, URL and handle are all set, so whatever they read from the
  // view belongs to the new document.
  notify("URL");
  notify("canGoBack");
  notify("canGoForward");
  tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidCommitNavigation(w); });
  // An observer or the delegate may have stopped or replaced the navigation; its text must then
  // not reach the page.
  if (!navigation || navigation->id != id) return;
  // The document is parsed and run on the content thread; it tells mainFrameDidLoad().
  toContent([id, html = std::move(html), documentURL, handle = mainHandle, ua = userAgent(),
             scripts = configuration->userContentController ? configuration->userContentController->userScripts()
                                                            : std::vector<UserScript>()](engine::Page& p) {
    // The agent and the user scripts were read on the main side when the block was made. They are
    // set before the page's commit so that the new document starts with them.
    p.userAgent = ua;
    p.userScripts = scripts;
    p.commit(id, html, documentURL, handle);
  });
}

// The document had already been committed, so history and URL stay as they are and only the
// navigation ends.
void WebView::Impl::commitFailed(uint64_t id, const ErrorRef& error) {
  if (!navigation || navigation->id != id || navigation->state != Navigation::State::Committed) return;
  navigation.reset();
  setLoading(false);
  tellDelegate([&](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFailNavigation(w, error); });
}

void WebView::Impl::mainFrameDidLoad(uint64_t id, const std::string& newTitle) {
  if (newTitle != title) {
    title = newTitle;
    notify("title");
  }
  // Checked after the title's observers have run, since they too may stop or replace the
  // navigation.
  if (!navigation || navigation->id != id || navigation->state != Navigation::State::Committed) return;
  navigation.reset();
  setLoading(false);
  setProgress(1.0);
  tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewDidFinishNavigation(w); });
}

// The URL changes without a load: the current history entry is rewritten in place, so no entry is
// added and the delegate is not called.
void WebView::Impl::sameDocument(const std::string& url) {
  mainURL = url;
  if (currentEntry) currentEntry->setURL(url);
  notify("URL");
}

// The completion leaves the map before it runs, so it is called at most once and may itself start
// new evaluations. An id that is no longer there, such as one already answered by terminate(), is
// ignored.
void WebView::Impl::completeCall(uint64_t id, const Value& result, const ErrorRef& error) {
  auto it = calls.find(id);
  if (it == calls.end()) return;
  auto completion = std::move(it->second);
  calls.erase(it);
  if (completion) completion(result, error);
}

// The UI delegate makes the new view; without one, or if it returns null, no window opens. A
// window opened by a link goes through the navigation policy first, any other opens directly.
void WebView::Impl::openWindow(const NavigationAction& action, bool fromLink) {
  std::weak_ptr<WebView> weak = self();
  auto open = [weak, action] {
    auto view = weak.lock();
    if (!view) return;
    auto ui = view->impl().uiDelegate.lock();
    if (!ui) return;
    auto config = view->impl().configuration->copy();
    auto created = ui->webViewCreateWebView(view, config, action, WindowFeatures{});
    // If the delegate hands back this same view, nothing is loaded, so the current document is not
    // replaced.
    if (created && created != view && !action.request.url().empty()) created->loadRequest(action.request);
  };
  if (!fromLink) {
    open();
    return;
  }
  // A link that targets a new window is a navigation without target frame first.
  decidePolicy(action, [open](NavigationActionPolicy p) {
    if (p == NavigationActionPolicy::Allow) open();
  });
}

void WebView::Impl::closeWindow() {
  if (auto ui = uiDelegate.lock()) ui->webViewDidClose(self());
}

// The handler is looked up at delivery, not when the script posted the message, so one removed in
// between gets nothing. Messages that arrive after termination are dropped.
void WebView::Impl::deliverMessage(ScriptMessage&& message) {
  if (terminated) return;
  auto controller = configuration->userContentController;
  if (!controller) return;
  if (auto handler = controller->handlerForName(message.name)) handler->userContentControllerTakeScriptMessage(controller, std::move(message));
}

void WebView::Impl::messagesDropped(const std::string& name) {
  if (terminated) return;
  auto controller = configuration->userContentController;
  if (!controller) return;
  if (auto handler = controller->handlerForName(name)) handler->userContentControllerDidDropScriptMessages(controller, name);
}

// Runs what the content thread has queued for the main side, in order, up to a count and a
// deadline. The rest waits for a later block on the main queue, so other main thread work gets its
// turn in between.
void WebView::Impl::drainFromContent(std::chrono::steady_clock::time_point deadline) {
  // A queued call may let go of the last outside reference to the view; this one keeps it alive
  // until the loop is done.
  auto keepAlive = self();
  // The deadline is looked at only after the first call, so each slice makes progress even if it
  // starts late.
  for (size_t ran = 0; !fromContent.empty() && ran < kContentPerSlice; ++ran) {
    // A slice of real time: it bounds the main thread's work, which mock time does not stand for.
    if (ran > 0 && std::chrono::steady_clock::now() >= deadline) break;
    // Taken off the queue before it runs, as the call may itself change the queue.
    auto next = std::move(fromContent.front());
    fromContent.pop_front();
    next(*this);
  }
  // The flag allows one pending drain at a time, however often this is called.
  if (fromContent.empty() || drainScheduled) return;
  drainScheduled = true;
  DispatchQueue::main()->async([weak = std::weak_ptr<WebView>(keepAlive)] {
    auto view = weak.lock();
    if (!view) return;
    // Cleared before draining, or the drain could not schedule the next slice.
    view->impl().drainScheduled = false;
    view->impl().drainFromContent(std::chrono::steady_clock::now() + std::chrono::nanoseconds(kContentSliceNanoseconds));
  });
}

// Ends the page's life on the main side. `byContent` means that the page ended by itself, so it
// need not be told to stop.
void WebView::Impl::terminate(bool byContent) {
  if (terminated) return;
  terminated = true;
  if (!byContent) toContent([](engine::Page& p) { p.kill(false, nullptr); });
  if (navigation) {
    // Unlike cancelNavigation(), this reports no failed navigation; the delegate hears of the
    // termination instead.
    if (navigation->loadToken) WebContentLoader::shared()->cancel(navigation->loadToken);
    navigation.reset();
  }
  setLoading(false);
  // Completions may start new evaluations, which would change the map during the loop, so the
  // pending ones are moved out first. Since `terminated` is already set, those new calls get their
  // error by a separate block.
  auto pending = std::move(calls);
  calls.clear();
  for (auto& [id, completion] : pending) {
    if (completion) completion(Value(), engine::terminatedError());
  }
  std::weak_ptr<WebView> weak = self();
  // Told in a later block, once the observers and completions above have run.
  DispatchQueue::main()->async([weak] {
    if (auto view = weak.lock()) {
      view->impl().tellDelegate([](WebNavigationDelegate& d, const WebViewRef& w) { d.webViewWebContentProcessDidTerminate(w); });
    }
  });
}

// ------------------------------------------------------------------ WebView

WebView::WebView(const Rect& frame) : View(frame), impl_(std::make_unique<Impl>()) { impl_->owner = this; }

WebView::~WebView() {
  if (impl_->navigation && impl_->navigation->loadToken) WebContentLoader::shared()->cancel(impl_->navigation->loadToken);
  // Completions still waiting are destroyed without being called.
  impl_->calls.clear();
  // The page ends on its own thread.
  if (impl_->page) {
    // release() matches the acquire() in create(). It comes after the post, so the thread is still
    // held when the page's end is queued.
    auto* thread = impl_->thread;
    thread->post([page = std::move(impl_->page)]() mutable { page.reset(); });
    thread->release();
  }
}

// Builds the view in an order that matters: configuration first, as userAgent() reads it, then the
// thread, then the page with all its fields set before any block can reach it.
std::shared_ptr<WebView> WebView::create(const Rect& frame, std::shared_ptr<WebViewConfiguration> configuration) {
  TVX_CHECK_MAIN_THREAD();
  static DispatchOnceToken registerStore;
  dispatchOnce(registerStore, [] { WebCookieStore::setDefaultStore(WebViewCookieStore::shared()); });
  // A web view whose last reference goes on another thread is destroyed on the main thread.
  auto view = std::shared_ptr<WebView>(new WebView(frame), [](WebView* v) {
    if (isMainThread()) {
      delete v;
    } else {
      DispatchQueue::main()->async([v] { delete v; });
    }
  });
  // The view works on its own copy, so objects missing from the caller's configuration are filled
  // in here without changing the caller's.
  auto config = configuration ? configuration->copy() : WebViewConfiguration::create();
  if (!config->userContentController) config->userContentController = UserContentController::create();
  if (!config->cookieStore) config->cookieStore = WebViewCookieStore::shared();
  auto& impl = *view->impl_;
  impl.configuration = config;
  impl.thread = engine::ContentThread::acquire(config->runsOnContentThreadApart);
  auto page = std::make_shared<engine::Page>();
  page->thread = impl.thread;
  page->scriptTimeLimit = config->scriptTimeLimit;
  page->messageBytesLimit = config->maximumScriptMessageBytesInFlight;
  page->view = view;
  page->controller = config->userContentController;
  // The cast gives null for a cookie store of another type, and the page then has no jar.
  page->jar = std::dynamic_pointer_cast<WebViewCookieStore>(config->cookieStore);
  page->userAgent = impl.userAgent();
  page->viewport = frame.size;
  impl.page = std::move(page);
  return view;
}

std::shared_ptr<WebViewConfiguration> WebView::configuration() const { return impl_->configuration->copy(); }

void WebView::setNavigationDelegate(std::weak_ptr<WebNavigationDelegate> delegate) {
  TVX_CHECK_MAIN_THREAD();
  impl_->navigationDelegate = std::move(delegate);
}
std::shared_ptr<WebNavigationDelegate> WebView::navigationDelegate() const { return impl_->navigationDelegate.lock(); }
void WebView::setUIDelegate(std::weak_ptr<WebUIDelegate> delegate) {
  TVX_CHECK_MAIN_THREAD();
  impl_->uiDelegate = std::move(delegate);
}
std::shared_ptr<WebUIDelegate> WebView::uiDelegate() const { return impl_->uiDelegate.lock(); }

void WebView::setFrame(const Rect& frame) {
  // Read before the base class changes it; viewportMayHaveChanged() compares it with the size
  // after.
  Size old = bounds().size;
  View::setFrame(frame);
  viewportMayHaveChanged(old);
}

void WebView::setBounds(const Rect& rect) {
  Size old = bounds().size;
  View::setBounds(rect);
  viewportMayHaveChanged(old);
}

// A view that moves but keeps its size sends nothing to the page.
void WebView::viewportMayHaveChanged(Size old) {
  if (old == bounds().size || !impl_ || !impl_->page) return;
  impl_->toContent([size = bounds().size](engine::Page& p) {
    // Stored even when no document is alive, so that the next one starts with the right size.
    p.viewport = size;
    if (!p.mainFrame || !p.mainFrame->alive()) return;
    auto& f = *p.mainFrame;
    f.callHook("layoutChanged", JS::HandleValueArray::empty());
    // Layout is brought up to date before the resize event, so its listeners see the new size. The
    // first hook may end the frame, hence the second check.
    if (f.alive()) f.callHookWithText("windowEvent", "resize");
  });
}

std::string WebView::customUserAgent() const { return impl_->customUserAgent; }
// Applies from the next navigation: the page is given its agent in commit(). An empty text brings
// back the default agent.
void WebView::setCustomUserAgent(std::string userAgent) {
  TVX_CHECK_MAIN_THREAD();
  impl_->customUserAgent = std::move(userAgent);
}
std::string WebView::userAgent() const { return impl_->userAgent(); }
std::string WebView::defaultUserAgent() { return "Mozilla/5.0 (Linux; Mobile) TvxWebView/102.0 (KHTML, like Gecko) Mobile"; }

// The base URL serves as the document's address and as its history entry. The entry does not hold
// the text, so reload() loads the base URL.
void WebView::loadHTMLString(std::string html, const std::string& baseURL) {
  TVX_CHECK_MAIN_THREAD();
  WebRequest request(baseURL.empty() ? "about:blank" : baseURL);
  impl_->startMainNavigation(std::move(request), std::move(html), NavigationType::Other, std::nullopt, 0);
}

void WebView::loadRequest(const WebRequest& request) {
  TVX_CHECK_MAIN_THREAD();
  impl_->startMainNavigation(request, std::nullopt, NavigationType::Other, std::nullopt, 0);
}

void WebView::reload() {
  TVX_CHECK_MAIN_THREAD();
  if (!impl_->currentEntry) return;
  impl_->startMainNavigation(*impl_->currentEntry, std::nullopt, NavigationType::Reload, impl_->mainFrameInfo(), 2);
}

void WebView::stopLoading() {
  TVX_CHECK_MAIN_THREAD();
  impl_->cancelNavigation(), impl_->setLoading(false);
}

bool WebView::canGoBack() const { return !impl_->backList.empty(); }
bool WebView::canGoForward() const { return !impl_->forwardList.empty(); }

// The entry is copied before it is popped. The document being left joins the forward list only in
// commit(), so until then it remains the current entry.
void WebView::goBack() {
  TVX_CHECK_MAIN_THREAD();
  if (impl_->backList.empty()) return;
  WebRequest request = impl_->backList.back();
  impl_->backList.pop_back();
  impl_->startMainNavigation(request, std::nullopt, NavigationType::BackForward, impl_->mainFrameInfo(), -1);
}

void WebView::goForward() {
  TVX_CHECK_MAIN_THREAD();
  if (impl_->forwardList.empty()) return;
  WebRequest request = impl_->forwardList.back();
  impl_->forwardList.pop_back();
  impl_->startMainNavigation(request, std::nullopt, NavigationType::BackForward, impl_->mainFrameInfo(), 1);
}

// Comes from the current entry, so during a load it still names the old document until the new one
// commits.
std::string WebView::URL() const { return impl_->currentEntry ? impl_->currentEntry->url() : std::string(); }
std::string WebView::title() const { return impl_->title; }
bool WebView::isLoading() const { return impl_->loading; }
double WebView::estimatedProgress() const { return impl_->progress; }

uint64_t WebView::addObserver(std::function<void(const std::string&)> callback) {
  TVX_CHECK_MAIN_THREAD();
  uint64_t token = impl_->nextObserver++;
  impl_->observers[token] = std::move(callback);
  return token;
}
void WebView::removeObserver(uint64_t token) { impl_->observers.erase(token); }

// The completion stays in the map on the main side and the content thread gets just its id, which
// comes back through completeCall(). So the caller's function is not carried to the other thread.
void WebView::evaluateJavaScript(const std::string& source, EvaluationCompletion completion,
                                 const std::shared_ptr<WebFrameHandle>& frameHandle, ContentWorld) {
  TVX_CHECK_MAIN_THREAD();
  uint64_t id = impl_->nextCallID++;
  impl_->calls[id] = std::move(completion);
  if (impl_->terminated) {
    // Even when the answer is known at once, it is given from a later block, so the completion
    // does not run inside this call.
    DispatchQueue::main()->async([weak = std::weak_ptr<WebView>(sharedFrom(this)), id] {
      if (auto view = weak.lock()) view->impl().completeCall(id, Value(), engine::terminatedError());
    });
    return;
  }
  impl_->toContent([id, source, frameHandle](engine::Page& p) { p.evaluate(id, source, frameHandle); });
}

void WebView::callAsyncJavaScript(const std::string& body, const Dictionary& arguments,
                                  const std::shared_ptr<WebFrameHandle>& frameHandle, ContentWorld,
                                  EvaluationCompletion completion) {
  TVX_CHECK_MAIN_THREAD();
  uint64_t id = impl_->nextCallID++;
  impl_->calls[id] = std::move(completion);
  if (impl_->terminated) {
    DispatchQueue::main()->async([weak = std::weak_ptr<WebView>(sharedFrom(this)), id] {
      if (auto view = weak.lock()) view->impl().completeCall(id, Value(), engine::terminatedError());
    });
    return;
  }
  std::vector<std::string> names;
  for (const auto& [name, value] : arguments) names.push_back(name);
  // The arguments go to the page as values: no JSON text is made of them.
  impl_->toContent([id, body, names = std::move(names), arguments, frameHandle](engine::Page& p) mutable {
    // The block is mutable so that its own copy of the arguments can be moved on into the page.
    p.callAsync(id, body, names, std::move(arguments), frameHandle);
  });
}

// Has no id and no completion: nothing comes back to the caller, and on a terminated view the call
// is dropped silently.
void WebView::callJavaScriptFunctionLater(const std::string& path, Value argument) {
  TVX_CHECK_MAIN_THREAD();
  if (impl_->terminated) return;
  impl_->toContent([path, argument = std::move(argument)](engine::Page& p) mutable { p.callLater(path, std::move(argument)); });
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

void WebView::terminateWebContentProcessForTesting() {
  TVX_CHECK_MAIN_THREAD();
  impl_->terminate(false);
}
bool WebView::isWebContentProcessTerminated() const { return impl_->terminated; }

void WebView::failNextDocumentForTesting() { engine::gFailNextDocument = true; }

void WebView::setScriptTimeLimitForTesting(double seconds) { engine::setScriptTimeLimit(seconds); }

void WebView::setSpareRealmsForTesting(bool enabled) { engine::setSpareRealmsEnabled(enabled); }
bool WebView::waitForSpareRealmsForTesting(double timeoutSeconds) {
  return engine::waitForSpareRealms(timeoutSeconds);
}
uint64_t WebView::spareRealmsTakenForTesting() { return engine::spareRealmsTaken(); }
bool WebView::waitForIdleCollectionsForTesting(double timeoutSeconds) {
  return engine::waitForIdleCollections(timeoutSeconds);
}

namespace {
// These constants exist for their initialisers, which register the hooks at program start. A reset
// turns spare realms back on and puts the script time limit back to 10 seconds.
const bool kSpareRealmsReset = registerResetHook("webkit.spare-realms", [] { engine::setSpareRealmsEnabled(true); });
const bool kScriptTimeLimitReset = registerResetHook("webkit.script-time-limit", [] { engine::setScriptTimeLimit(10); });
}  // namespace

// Adds up the heaps of the content threads. The total is atomic as the blocks run on those
// threads, and it is captured by reference, so runOnEach() has to be done with them when it
// returns. A thread without a context adds nothing.
size_t WebView::engineHeapBytes(bool collectGarbageFirst) {
  std::atomic<size_t> total{0};
  engine::ContentThread::runOnEach([&] {
    JSContext* cx = engine::context();
    if (!cx) return;
    if (collectGarbageFirst) engine::collectAllNow(cx);
    total += JS_GetGCParameter(cx, JSGC_BYTES);
  });
  return total;
}

// Parses the page and runs its scripts in a realm without the DOM, and blocks until done. It must
// not be called on the content thread it acquires, which would then wait for itself.
void WebView::runInBareRealmForBenchmark(const std::string& html) {
  auto* thread = engine::ContentThread::acquire();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  thread->post([&] {
    JSContext* cx = engine::context();
    // Static because the engine keeps a pointer to the class for as long as objects of it live.
    static const JSClass kBareGlobal = {"Bare", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};
    JS::RealmOptions options;
    JS::RootedObject g(cx, JS_NewGlobalObject(cx, &kBareGlobal, nullptr, JS::FireOnNewGlobalHook, options));
    if (g) {
      JSAutoRealm ar(cx, g);
      // The parse itself: the library's tree of the page, without the node list the DOM
      // script builds from.
      GumboOptions parse = kGumboDefaultOptions;
      // With 0 the parser records no errors, so that work is left out of the measurement.
      parse.max_errors = 0;
      GumboOutput* tree = gumbo_parse_with_options(&parse, html.data(), html.size());
      gumbo_destroy_output(&parse, tree);
      // Scripts are found by searching the text, not the tree, so a tag with attributes is passed
      // over.
      for (size_t at = html.find("<script>"); at != std::string::npos; at = html.find("<script>", at + 1)) {
        size_t end = html.find("</script>", at);
        if (end == std::string::npos) break;
        // 8 is the length of "<script>". In "<script>a()</script>" at is 0 and end is 11, so 3
        // characters are taken from position 8: "a()".
        std::string source = html.substr(at + 8, end - at - 8);
        JS::CompileOptions compile(cx);
        JS::SourceText<mozilla::Utf8Unit> src;
        JS::RootedValue rval(cx);
        // Borrowed means that the engine does not copy or free the text; `source` must outlive
        // `src`, which it does as it is declared first.
        if (src.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) (void)JS::Evaluate(cx, compile, src, &rval);
        // Without this, an exception from one script would still be pending when the next one
        // runs.
        JS_ClearPendingException(cx);
      }
    }
    // The notification is sent under the lock: the waiting caller owns the mutex and the condition
    // on its stack and must not return while they are still in use here.
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  // The predicate covers a block that finishes before the wait begins, as well as spurious
  // wakeups.
  cv.wait(lock, [&] { return done; });
  lock.unlock();
  thread->release();
}

// Call this on the main thread: the blocks made by reportConsole() read the same object there
// without a lock. An empty handler turns reporting off.
void WebView::setConsoleHandler(ConsoleHandler handler) { consoleHandler() = std::move(handler); }

}  // namespace tvx
