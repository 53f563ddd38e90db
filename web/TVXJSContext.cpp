/*
 * Hosts a page in a web view, carries calls into it and takes messages back. While a script buffer
 * exists, scripts and calls wait in it; a finished load runs them in order, a failed one drops
 * them. The page answers through message URLs, which go to an action handler chosen by key or, for
 * a "result", directly to the waiting call, found by identifier in a process-wide table. Loads
 * start and answers are taken on the main thread, while the handler map, the table, the holds and
 * the monitor have locks of their own. A function object can be called once.
 */
#include "web/TVXJSContext.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UUID.h"
#include "settings/TVXSettings.h"

const char* const TVXNotificationWebJSContextProcessDidTerminate = "com.tavrix.web-context.terminate.did";
// Put into the payload of a call that has a handler and read back from the query of the page's
// answer, so the page must return it under the same name.
const char* const TVXJSFunctionParameterKeyResultID = "id";
// Query parameter of a message URL that selects among the handlers registered by key.
const char* const TVXAdConfigKeyNotificationKey = "ad_mid";

namespace {

std::optional<std::string> serialize(const tvx::Value& value, tvx::ErrorRef* error) { return TVXJSONScriptLiteral(value, error); }

// A call of the page function named by a dotted path ("a.b.f"), resolved at run time so that
// the name stays a string literal; `this` is the object that holds the function.
std::string pathCallExpression(const std::string& name, std::string_view argument, std::string_view before = {},
                               std::string_view after = {}) {
  // The loop keeps t one step behind o. For "a.b.f" it ends with t = window.a.b and o = the
  // function f; for a plain "f" t is still window. A missing object on the way makes the script
  // throw in the page.
  static constexpr std::string_view kLoop = ".split('.'),t=window,o=window;for(var i=0;i<p.length;i++){t=o;o=o[p[i]];}return o.call(t,";
  static constexpr std::string_view kEnd = ");})()";
  const std::string literal = TVXJavaScriptStringLiteral(name);
  std::string out;
  // The 20 covers the 18 characters of the opening "(function(){var p=" text, so the appends below
  // need no second allocation.
  out.reserve(before.size() + 20 + literal.size() + kLoop.size() + argument.size() + kEnd.size() + after.size());
  // The name is turned into a string literal above, but the argument goes in as it stands: it must
  // already be a JavaScript expression, such as JSON text or a parameter name.
  out.append(before).append("(function(){var p=").append(literal).append(kLoop).append(argument).append(kEnd).append(after);
  return out;
}

// The script text of a delayed call, as the failure event shows a held call.
std::string callScript(const std::string& name, const tvx::Value& argument) {
  tvx::ErrorRef error;
  // This text is for reporting, so an argument that cannot be serialized is shown as empty and its
  // error is dropped.
  auto json = serialize(argument, &error);
  return pathCallExpression(name, json ? *json : "", "setTimeout(function(){", ";}, 1);");
}

tvx::ErrorRef functionFailure(const std::optional<std::string>& description) {
  return TVXErrorWithInternalCodeAndDescription(3, description);
}

}  // namespace

// MARK: - Holds during loads

namespace {

// Objects kept alive under a token until someone takes them back or a reset drops them. The
// pointer to void keeps the original deleter, so objects of different types can share the map.
struct LoadHolds {
  std::mutex mutex;
  uint64_t next = 0;
  std::unordered_map<uint64_t, std::shared_ptr<void>> held;
};

LoadHolds& loadHolds() {
  // Allocated once and not destroyed at exit, so code that runs during static destruction can
  // still use the lock and the map.
  static auto* holds = new LoadHolds();
  return *holds;
}

const bool kLoadHoldsResetRegistered = tvx::registerResetHook("web.load_holds", [] {
  // Declared outside the locked block so that the objects die after the lock is released. A
  // destructor that took another hold would otherwise wait on a mutex its own thread owns. The
  // counter is left alone, so a token from before the reset cannot name a newer object.
  std::unordered_map<uint64_t, std::shared_ptr<void>> dropped;
  {
    std::lock_guard<std::mutex> lock(loadHolds().mutex);
    dropped.swap(loadHolds().held);
  }
});

}  // namespace

uint64_t TVXHoldDuringLoad(std::shared_ptr<void> object) {
  (void)kLoadHoldsResetRegistered;
  auto& holds = loadHolds();
  std::lock_guard<std::mutex> lock(holds.mutex);
  // Incremented before use, so the first token is 1 and 0 can stand for no hold.
  uint64_t token = ++holds.next;
  holds.held.emplace(token, std::move(object));
  return token;
}

std::shared_ptr<void> TVXTakeLoadHold(uint64_t token) {
  auto& holds = loadHolds();
  std::lock_guard<std::mutex> lock(holds.mutex);
  auto it = holds.held.find(token);
  // An unknown token, one already taken and one dropped by a reset look the same here: the caller
  // gets null.
  if (it == holds.held.end()) return nullptr;
  auto object = std::move(it->second);
  holds.held.erase(it);
  return object;
}

// MARK: - TVXJSContext

TVXJSContext::TVXJSContext(const TVXWebViewConfigurationRef& configuration, TVXEventContextRef eventContext)
    : context_(std::move(eventContext)),
      configuration_(configuration ? configuration->copy() : std::make_shared<TVXWebViewConfiguration>()) {
  // Set on the copy made above, so the configuration object the caller passed in keeps its own
  // content kind.
  configuration_->setContentKind(TVXWebViewContentKind::SDKPage);
}

std::shared_ptr<TVXJSContext> TVXJSContext::create(const TVXWebViewConfigurationRef& configuration, TVXEventContextRef eventContext,
                                                   std::weak_ptr<tvx::Object> messageSource) {
  auto context = std::make_shared<TVXJSContext>(configuration, std::move(eventContext));
  // An expired pointer and one that was never set both report expired(). The two owner_before
  // tests compare it with an empty pointer, and just the never-set one is equivalent. A source
  // that existed but has died therefore stays dead and is not replaced by the context.
  if (messageSource.expired() && !messageSource.owner_before(std::weak_ptr<tvx::Object>()) &&
      !std::weak_ptr<tvx::Object>().owner_before(messageSource)) {
    messageSource = context;  // none given: the context itself
  }
  // Set after construction because the source may be the context itself, and no weak pointer to it
  // exists inside its constructor.
  context->messageSource_ = messageSource;
  context->defaultHandler_ = std::make_shared<TVXActionURLHandler>(messageSource);
  // A weak pointer lets the context be released before the block runs; then no web view is built.
  std::weak_ptr<TVXJSContext> weak = context;
  TVXDispatchAsyncSafeMainQueue([weak] {
    if (auto self = weak.lock()) self->createWebViewController();
  });
  return context;
}

TVXJSContext::~TVXJSContext() {
  // The web view dies on the main thread; a load still waiting learns that it ended.
  loadHandler_(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
  if (webViewController_) {
    tvx::DispatchQueue::main()->async([controller = std::move(webViewController_)]() mutable { controller.reset(); });
  }
}

void TVXJSContext::createWebViewController() {
  TVX_CHECK_MAIN_THREAD();
  // Loads and unbuffered scripts call this too, so whichever comes first builds the view and the
  // others find it here.
  if (webViewController_) return;
  webViewController_ = TVXWebViewController::create(tvx::Rect(0, 0, 100, 100), context_, configuration_,
                                                    std::static_pointer_cast<TVXJSContext>(shared_from_this()));
  // The view is not put into a visible window by this class; the placeholder view is its parent.
  TVXPlaceholderView()->addSubview(webViewController_->webView());
}

void TVXJSContext::loadWithHTMLString(const std::string& html, const std::string& baseURL, LoadHandler handler) {
  std::weak_ptr<TVXJSContext> weak = std::static_pointer_cast<TVXJSContext>(shared_from_this());
  TVXDispatchAsyncSafeMainQueue([weak, html, baseURL, handler = std::move(handler)]() mutable {
    auto self = weak.lock();
    if (!self) {
      // The context died before the load could start. The handler is still told, with the same
      // error as a load cut short by the destructor.
      if (handler) handler(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
      return;
    }
    self->createWebViewController();
    // A new load replaces the one in progress, whose handler must hear of it before the next line
    // overwrites it.
    self->loadHandler_(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
    self->loadHandler_ = tvx::OnceCallback<const tvx::ErrorRef&>(std::move(handler));
    // Clears the check left by an earlier loadWithRequest, which would otherwise judge the
    // response of this load.
    self->responseCheck_ = nullptr;
    // Only a refusal before networking is allowed reaches this handler as a public error;
    // loads that start report through the delegate.
    self->webViewController_->loadHTMLString(html, baseURL, [weak](const tvx::ErrorRef& error) {
      auto strong = weak.lock();
      // The domain test keeps a load failure that the delegate also reports from being handled
      // twice.
      if (strong && error && error->domain() == TVXErrorDomain) strong->webViewDidFailWithError(error);
    });
  });
}

void TVXJSContext::loadWithRequest(const tvx::WebRequest& request, LoadHandler handler, ResponseCheck check) {
  std::weak_ptr<TVXJSContext> weak = std::static_pointer_cast<TVXJSContext>(shared_from_this());
  TVXDispatchAsyncSafeMainQueue([weak, request, handler = std::move(handler), check = std::move(check)]() mutable {
    if (auto self = weak.lock()) {
      self->loadRequest(request, std::move(handler), std::move(check));
    } else if (handler) {
      handler(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
    }
  });
}

// Main-thread part of loadWithRequest, with the same replacement order as an HTML load. The
// handler and the check are in place before the web view starts, so a callback made during the
// start finds them.
void TVXJSContext::loadRequest(const tvx::WebRequest& request, LoadHandler handler, ResponseCheck check) {
  TVX_CHECK_MAIN_THREAD();
  createWebViewController();
  loadHandler_(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
  loadHandler_ = tvx::OnceCallback<const tvx::ErrorRef&>(std::move(handler));
  responseCheck_ = std::move(check);
  webViewController_->loadRequest(request);
}

void TVXJSContext::evaluateScript(std::string script) {
  std::weak_ptr<TVXJSContext> weak = std::static_pointer_cast<TVXJSContext>(shared_from_this());
  TVXDispatchAsyncSafeMainQueue([weak, script = std::move(script)]() mutable {
    if (auto self = weak.lock()) self->run({std::move(script), std::nullopt});
  });
}

void TVXJSContext::callFunctionLater(std::string name, tvx::Value argument) {
  std::weak_ptr<TVXJSContext> weak = std::static_pointer_cast<TVXJSContext>(shared_from_this());
  // The argument is moved along, not copied: it can be as large as an ad answer.
  TVXDispatchAsyncSafeMainQueue([weak, name = std::move(name), argument = std::move(argument)]() mutable {
    if (auto self = weak.lock()) self->run({std::move(name), std::move(argument)});
  });
}

// One entry point for both kinds of script: with a call value the text is a function name, without
// one it is source to evaluate. Main queue work and the delegate callback reach it, which is why
// the buffer has no lock.
void TVXJSContext::run(BufferedScript script) {
  if (bufferedScripts_) {
    // Held until a load finishes. Scripts and function calls share the list, so they keep their
    // order relative to one another.
    bufferedScripts_->push_back(std::move(script));
    return;
  }
  createWebViewController();
  if (script.call) {
    webViewController_->asyncCallJavaScriptFunctionLater(std::move(script.text), std::move(*script.call));
  } else {
    webViewController_->asyncEvaluateJavaScriptFromString(std::move(script.text));
  }
}

void TVXJSContext::asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) {
  evaluateScript(TVXJSScriptForFunctionName(name, parameters));
}

// Returns null once the message source is gone, since no answer could then be matched to the call.
// The new function holds this context strongly, so the context lives at least as long as the
// function does.
std::shared_ptr<TVXJSFunction> TVXJSContext::functionWithName(const std::string& name) {
  auto source = messageSource_.lock();
  if (!source) return nullptr;
  return TVXJSFunction::create(name, std::static_pointer_cast<TVXJSContext>(shared_from_this()), source);
}

void TVXJSContext::registerMessageSourceForKey(const std::weak_ptr<tvx::Object>& messageSource, const std::string& key) {
  auto handler = std::make_shared<TVXActionURLHandler>(messageSource);
  std::lock_guard<std::mutex> lock(handlersMutex_);
  // Registering a key again replaces its earlier handler.
  handlers_[key] = std::move(handler);
}

void TVXJSContext::unregisterMessageHandlerForKey(const std::string& key) {
  // Declared before the lock, so it is destroyed after the unlock: the handler's destructor runs
  // with the mutex free.
  std::shared_ptr<TVXActionURLHandler> removed;
  std::lock_guard<std::mutex> lock(handlersMutex_);
  if (auto it = handlers_.find(key); it != handlers_.end()) {
    removed = std::move(it->second);
    handlers_.erase(it);
  }
}

void TVXJSContext::completeLoad(const tvx::ErrorRef& error) {
  // The handler is taken out and the member cleared before the call, because the handler may start
  // another load. Clearing afterwards would wipe out the handler which that load had just stored.
  auto handler = std::move(loadHandler_);
  loadHandler_ = {};
  handler(error);
}

void TVXJSContext::webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) {
  // The load handler may release the last outside reference to this context; this one keeps it
  // alive for the steps that follow.
  auto keepAlive = shared_from_this();
  // The handler runs while the buffer still exists, so a script that reaches run() during it joins
  // the end of the list instead of overtaking the held ones.
  completeLoad(nullptr);
  if (!bufferedScripts_) return;
  auto held = std::move(*bufferedScripts_);
  // The buffer must be gone before the loop, or run() would put the scripts back into it instead
  // of executing them. Later loads do not bring it back here, so scripts then go directly to the
  // web view.
  bufferedScripts_.reset();
  // Each evaluation is queued now, in order, ahead of any script that arrives later.
  for (auto& script : held) run(std::move(script));
}

void TVXJSContext::webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&, const tvx::ErrorRef& error) {
  webViewDidFailWithError(error);
}

void TVXJSContext::webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) {
  auto keepAlive = shared_from_this();
  // Observers hear of the ended process before the load handler does, and receive the context as
  // the sender.
  TVXPostNotification(TVXNotificationWebJSContextProcessDidTerminate, keepAlive);
  webViewDidFailWithError(TVXErrorWithInternalCodeAndDescription(22, "Web content process terminated."));
}

void TVXJSContext::webViewDidFailWithError(const tvx::ErrorRef& error) {
  auto keepAlive = shared_from_this();
  tvx::Array held;
  if (bufferedScripts_) {
    // Held calls are turned into script text so that the event lists them beside the plain
    // scripts.
    for (const auto& s : *bufferedScripts_) held.push_back(s.call ? callScript(s.text, *s.call) : s.text);
  }
  TVXPostErrorEvent(context_, "Failed to load. Buffered scripts will not be run.\nerror: %@\nbuffered scripts: %@", error,
                    tvx::Value(held));
  completeLoad(error);
  // The held scripts are dropped, and scripts that come later are no longer buffered. A dropped
  // call that has a handler is completed by its time-out.
  bufferedScripts_.reset();
}

tvx::ErrorRef TVXJSContext::webViewControllerErrorForMainDocumentResponse(const TVXWebViewControllerRef&,
                                                                          const tvx::WebResponse& response) {
  // A null result means no objection. That is also the answer when the load was started without a
  // check.
  return responseCheck_ ? responseCheck_(response) : nullptr;
}

void TVXJSContext::webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest&) {
  TVXPostErrorEvent(context_, "Creating new web views from JS contexts not supported.");
}

bool TVXJSContext::webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& request,
                                                               tvx::NavigationType) {
  if (request.url().empty()) return false;
  // The result tells the web view whether to navigate: ordinary URLs do, message URLs are consumed
  // here.
  return routeRequest(request, TVXURLFromString(request.url()));
}

void TVXJSContext::webViewControllerDidReceiveMessageURL(const TVXWebViewControllerRef&, const tvx::WebRequest& request,
                                                         tvx::URL url) {
  // There is no navigation to allow or stop for a message delivered this way, so the result is
  // ignored.
  routeRequest(request, std::move(url));
}

bool TVXJSContext::routeRequest(const tvx::WebRequest& request, std::optional<tvx::URL> url) {
  if (!url) return false;
  std::string scheme = url->scheme();
  // URL schemes are case-insensitive, so the scheme is lowered before the comparison. The lambda
  // takes an unsigned char because std::tolower is undefined for negative values.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != TVXVMSGScheme) return true;

  std::shared_ptr<TVXActionURLHandler> handler;
  {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    // With an empty map the key is not read at all, and even a message that carries one goes to
    // the default handler. Once "7" is registered, ad_mid=7 goes to its handler, a message without
    // ad_mid to the default one, and ad_mid=8 finds no handler and is dropped.
    if (handlers_.empty()) {
      handler = defaultHandler_;
    } else {
      // Only the key is read here; the handler reads the whole query.
      std::string adKey = TVXURLQueryParameterForKey(*url, TVXAdConfigKeyNotificationKey).value_or(std::string());
      if (adKey.empty()) {
        handler = defaultHandler_;
      } else if (auto it = handlers_.find(adKey); it != handlers_.end()) {
        handler = it->second;
      }
    }
  }
  if (!handler) return false;
  // An answer to a call that waits for it goes to that call at once: its query is read, and its
  // "result" action posted, where the call completes.
  if (url->lastPathComponent() == "result") {
    auto identifier = TVXURLQueryParameterForKey(*url, TVXJSFunctionParameterKeyResultID);
    auto source = handler->messageSource();
    // The shortcut needs an identifier, a living source and a handler that posts this action at
    // once; otherwise the message takes the normal path below.
    if (identifier && source && handler->postsActionNow(TVXNotificationReceivedActionResult)) {
      if (auto function = TVXJSFunction::waitingForAnswer(*identifier, source)) {
        std::optional<std::string> sourceURL;
        // A Referer header that is present but cannot be parsed leaves the source URL unset; the
        // main document is used just when the header is absent.
        if (auto referer = request.valueForHTTPHeaderField("Referer")) {
          if (auto refererURL = TVXURLFromString(*referer)) sourceURL = refererURL->absoluteString();
        } else if (!request.mainDocumentURL.empty()) {
          sourceURL = request.mainDocumentURL;
        }
        // The URL is passed by reference and moved from only when the answer is taken. On false it
        // is intact and can still go to the handler below.
        if (function->takeAnswer(*url, std::move(sourceURL), source)) return false;
      }
    }
  }
  // The parsed URL is handed on, not read again.
  handler->handleActionURLRequest(request, std::move(url));
  return false;
}

// MARK: - TVXJSFunction

namespace {
// The calls that can be answered, by result identifier.
struct WaitingFunctions {
  std::mutex mutex;
  // Weak pointers, so that being listed does not keep a call alive. A call adds itself in create()
  // and leaves when it is answered through takeAnswer() or destroyed.
  std::unordered_map<std::string, std::weak_ptr<TVXJSFunction>> byIdentifier;
};
WaitingFunctions& waitingFunctions() {
  // Not destroyed at exit, because the destructor of a late function object still locks this
  // mutex.
  static auto* waiting = new WaitingFunctions();
  return *waiting;
}
}  // namespace

TVXJSFunction::TVXJSFunction(std::string functionName, TVXJSContextRef context)
    : functionName_(std::move(functionName)),
      JSContext_(std::move(context)),
      resultIdentifier_(tvx::UUID().uuidString()) {}

TVXJSFunction::~TVXJSFunction() {
  auto& waiting = waitingFunctions();
  std::lock_guard lock(waiting.mutex);
  waiting.byIdentifier.erase(resultIdentifier_);
}

std::shared_ptr<TVXJSFunction> TVXJSFunction::waitingForAnswer(std::string_view identifier,
                                                               const std::shared_ptr<tvx::Object>& messageSource) {
  // Must outlive the locked block. If the pointer obtained below turns out to be the last
  // reference, releasing it runs the destructor, which locks the same mutex and would deadlock
  // inside the block.
  std::shared_ptr<TVXJSFunction> function;
  {
    auto& waiting = waitingFunctions();
    std::lock_guard lock(waiting.mutex);
    auto it = waiting.byIdentifier.find(std::string(identifier));
    if (it != waiting.byIdentifier.end()) function = it->second.lock();
  }
  // Only answers sent from the call's message source count, as for its notification.
  if (!function || !messageSource || function->messageSource_.lock() != messageSource) return nullptr;
  return function;
}

std::shared_ptr<TVXJSFunction> TVXJSFunction::create(const std::string& functionName, const TVXJSContextRef& context,
                                                     const std::shared_ptr<tvx::Object>& messageSource) {
  auto function = std::make_shared<TVXJSFunction>(functionName, context);
  // Makes sure the monitor is observing result actions before this call can be answered.
  TVXJSFunctionMonitor::sharedInstance();
  // Only answers sent from this call's message source count: another page cannot answer it.
  function->messageSource_ = messageSource;
  auto& waiting = waitingFunctions();
  std::lock_guard lock(waiting.mutex);
  // Listed last, after the message source is set, so a lookup from another thread does not find a
  // half-prepared call.
  waiting.byIdentifier.emplace(function->resultIdentifier_, function);
  return function;
}

bool TVXJSFunction::markCalled() {
  // The exchange lets the first caller through, even if two threads call together. A refused call
  // returns before its handler is stored, so that handler does not run.
  if (!functionCalled_.exchange(true)) return true;
  TVXPostErrorEvent(JSContext_ ? JSContext_->context() : nullptr, "TVXJSFunction does not support multiple calls.");
  return false;
}

void TVXJSFunction::callWithArguments(const std::optional<tvx::Value>& arguments, Completion completionHandler,
                                      tvx::DispatchQueueRef completionQueue) {
  if (!markCalled()) return;
  tvx::Dictionary payload;
  if (arguments) payload["args"] = *arguments;
  // Without a handler the page receives no identifier and so has nothing to answer with. With one,
  // the payload looks like {"args": ..., "id": ...}.
  if (completionHandler) payload[TVXJSFunctionParameterKeyResultID] = resultIdentifier_;
  // The payload goes to the page as a value; only what JSON cannot hold is refused, as the
  // page would get it through JSON.
  tvx::Value value(std::move(payload));
  bool valid = tvx::isValidJSONTopLevelObject(value);
  auto self = std::static_pointer_cast<TVXJSFunction>(shared_from_this());
  // The time-out is read here, on the caller's thread.
  double timeout = completionHandler ? timeoutInterval() : 0;
  TVXDispatchAsyncSafeMainQueue(
      [self, payload = std::move(value), valid, timeout, completionHandler = std::move(completionHandler),
       completionQueue = std::move(completionQueue)]() mutable {
        bool hasHandler = static_cast<bool>(completionHandler);
        // The handler and the timer are set before the script is sent, so an answer finds
        // something to complete. A call without a handler gets no timer and does not keep itself
        // alive.
        if (hasHandler) {
          self->completionHandler_ = tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&>(std::move(completionHandler));
          self->completionQueue_ = std::move(completionQueue);
          self->startTimeoutTimerWithFunctionName(self->functionName_, timeout);
        }
        if (valid) {
          // This goes through the context's script buffer, so time spent waiting for the page to
          // load counts against the time-out that already runs.
          self->JSContext_->callFunctionLater(self->functionName_, std::move(payload));
        } else if (hasHandler) {
          // An invalid payload is not sent. With a handler the call fails at once; without one it
          // ends silently.
          self->completeWithResult(tvx::Value(), TVXErrorWithInternalCodeAndDescription(22, "Invalid JSON."));
        }
      });
}

// Unlike callWithArguments, this takes the function's return value as the answer instead of
// waiting for a message URL, and it goes to the web view directly, past the script buffer.
void TVXJSFunction::callFunctionWithName(const std::string& name, const tvx::Value& argument, Completion completionHandler,
                                         tvx::DispatchQueueRef completionQueue) {
  if (!markCalled()) return;
  auto self = std::static_pointer_cast<TVXJSFunction>(shared_from_this());
  double timeout = completionHandler ? timeoutInterval() : 0;
  TVXDispatchAsyncSafeMainQueue([self, name, argument, timeout, completionHandler = std::move(completionHandler),
                                 completionQueue = std::move(completionQueue)]() mutable {
    if (completionHandler) {
      self->completionHandler_ = tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&>(std::move(completionHandler));
      self->completionQueue_ = std::move(completionQueue);
      self->startTimeoutTimerWithFunctionName(name, timeout);
    }
    const auto& controller = self->JSContext_->webViewController();
    if (!controller) return;  // the time-out answers
    // The pending evaluation does not own the call. With a handler the call holds itself until it
    // is completed; without one it may be gone when the reply comes, and the reply is then
    // ignored.
    std::weak_ptr<TVXJSFunction> weak = self;
    // The argument travels as the named parameter x, not as source text, so its size and quoting
    // do not affect the script.
    controller->webView()->callAsyncJavaScript(
        "return " + pathCallExpression(name, "x") + ";", tvx::Dictionary{{"x", argument}}, nullptr, tvx::ContentWorld::Page,
        [weak, name](const tvx::Value& result, const tvx::ErrorRef& error) {
          auto strong = weak.lock();
          if (!strong) return;
          if (error) {
            std::string message = error->userInfo()[tvx::kJavaScriptExceptionMessageKey].stringValue();
            // Removes the prefix just at the very start: "Error: no data" becomes "no data", while
            // "TypeError: no data" stays whole.
            if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
            strong->completeWithResult(tvx::Value(), functionFailure(message.empty() ? error->localizedDescription() : message));
          } else if (!result.isNull() && !result.isDictionary()) {
            strong->completeWithResult(tvx::Value(), functionFailure("JS function returned an invalid type. Function: " + name));
          } else if (TVXValueIsKindOfClass(result["success"], TVXClass::Number) && !result["success"].boolValue() &&
                     !result["error"].stringValue().empty()) {
            strong->completeWithResult(tvx::Value(), functionFailure(result["error"].stringValue()));
          } else {
            strong->completeWithResult(result, nullptr);
          }
        });
  });
}

double TVXJSFunction::timeoutInterval() { return TVXSettings::sharedInstance()->timeoutSetting(TVXSettingsKeyJavaScriptTimeoutInterval); }

void TVXJSFunction::startTimeoutTimerWithFunctionName(const std::string& name, double interval) {
  // The call keeps itself alive until it is answered or times out, so its handler always runs;
  // an answered call (and its script context) goes without waiting for the timer.
  auto self = std::static_pointer_cast<TVXJSFunction>(shared_from_this());
  // A deliberate cycle: the object owns itself. completeWithResult, handleResult and takeAnswer
  // break it by moving this pointer out, and a new way of completing a call must do the same or
  // the call leaks.
  unanswered_ = self;
  std::weak_ptr<TVXJSFunction> weak = self;
  tvx::DispatchQueue::main()->afterSeconds(interval, [weak, name] {
    if (auto self = weak.lock()) {
      self->completeWithResult(tvx::Value(), TVXErrorWithInternalCodeAndDescription(2, "The JS function timed out. Function " + name));
    }
  });
}

void TVXJSFunction::completeWithResult(const tvx::Value& result, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // Moved to a local so that the object lives to the end of the method; resetting the member
  // directly could destroy it while it is still running.
  auto keep = std::move(unanswered_);
  // Taking the handler out makes the first completion win: a time-out or answer that comes later
  // finds none.
  auto handler = std::move(completionHandler_);
  completionHandler_ = {};
  // Without a completion queue the handler runs right here on the main thread, before this method
  // returns.
  if (!completionQueue_) {
    handler(result, error);
  } else if (handler) {
    completionQueue_->async([handler = std::move(handler), result, error] { handler(result, error); });
  }
}

namespace {
// The outcome of a "result" action's parameters: the result dictionary, or the failure.
tvx::ErrorRef outcomeOfResultParameters(const tvx::Value& parameters, tvx::Value* result) {
  // Read in place: the result text can be as large as an ad answer.
  const tvx::Value& resultText = parameters["result"];
  // No result text means the page reports a failure. It may say why in fail_reason; without that
  // the error has no description.
  if (!TVXValueIsKindOfClass(resultText, TVXClass::String)) {
    tvx::Value reason = TVXObjectForKeyIfIsKindOfClass(parameters, "fail_reason", TVXClass::String);
    return functionFailure(reason.isNull() ? std::nullopt : std::optional<std::string>(reason.stringValue()));
  }
  tvx::ErrorRef parseError;
  tvx::Value dictionary = TVXJSONDeserializeDictionary(resultText.stringValue(), &parseError);
  std::optional<std::string> description;
  if (parseError) {
    description = "Failed to deserialize result JSON string: " + parseError->localizedDescription();
  } else if (TVXValueIsKindOfClass(dictionary["success"], TVXClass::Number) && !dictionary["success"].boolValue() &&
             dictionary["error"].isString()) {
    description = dictionary["error"].stringValue();
  }
  // Text that parses to something other than a dictionary fails even without a description. The
  // output is written just on success, so after a failure the caller's result is still null.
  if (description || !dictionary.isDictionary()) return functionFailure(description);
  *result = std::move(dictionary);
  return nullptr;
}
}  // namespace

// Runs on the main queue, sent there by the monitor, for answers that did not take the direct
// route through takeAnswer.
void TVXJSFunction::handleResult(const tvx::Notification& notification) {
  const tvx::Value& parameters = notification.userInfo[TVXActionUserInfoKeyParameters];
  tvx::Value identifier = TVXObjectForKeyIfIsKindOfClass(parameters, TVXJSFunctionParameterKeyResultID, TVXClass::String);
  if (identifier.isNull()) {
    TVXPostErrorEvent(JSContext_->context(), "Received a 'result' action without an identifier. Notification: %@",
                      notification.userInfo);
    return;
  }
  // An answer meant for a different call is left alone.
  if (identifier.stringValue() != resultIdentifier_) return;
  if (!completionQueue_) {
    tvx::Value result;
    tvx::ErrorRef outcome = outcomeOfResultParameters(parameters, &result);
    completeWithResult(result, outcome);
    return;
  }
  // The answer is taken here, so the time-out and a later answer find nothing to complete; the
  // text is parsed on the completion queue.
  auto keep = std::move(unanswered_);
  auto handler = std::move(completionHandler_);
  completionHandler_ = {};
  if (!handler) return;
  // The parameters are copied into the block because the notification they belong to may be gone
  // when the queue runs it.
  completionQueue_->async([handler = std::move(handler), parameters] {
    tvx::Value result;
    tvx::ErrorRef outcome = outcomeOfResultParameters(parameters, &result);
    handler(result, outcome);
  });
}

bool TVXJSFunction::takeAnswer(tvx::URL& url, std::optional<std::string> sourceURL,
                               const std::shared_ptr<tvx::Object>& messageSource) {
  TVX_CHECK_MAIN_THREAD();
  // False means nothing waits: the call had no handler or was already completed. The URL has not
  // been touched, and the caller passes the message on.
  if (!completionHandler_) return false;
  {
    // Answered: the result monitor no longer hands this call the action posted below.
    auto& waiting = waitingFunctions();
    std::lock_guard lock(waiting.mutex);
    waiting.byIdentifier.erase(resultIdentifier_);
  }
  auto keep = std::move(unanswered_);
  auto handler = std::move(completionHandler_);
  completionHandler_ = {};
  // From here the URL belongs to the block and the caller's copy is used up. The message source is
  // held too, so it is still alive as the sender when the block runs.
  auto answer = [handler = std::move(handler), url = std::move(url), sourceURL = std::move(sourceURL), messageSource]() mutable {
    tvx::Value parameters(TVXDictionaryFromURLQueryParameters(url, false));
    tvx::Value result;
    // The outcome is worked out before the parameters are moved into the notification below.
    tvx::ErrorRef outcome = outcomeOfResultParameters(parameters, &result);
    // The action, as the action handler posts it.
    tvx::Dictionary userInfo;
    // This consumes the URL, so its query had to be read first.
    userInfo.emplace(TVXActionUserInfoKeyNavigationURL, std::move(url).takeAbsoluteString());
    userInfo.emplace(TVXActionUserInfoKeyParameters, std::move(parameters));
    if (sourceURL) userInfo.emplace(TVXActionUserInfoKeySourceURL, std::move(*sourceURL));
    // Observers get the action before the handler gets the outcome, on whichever queue this block
    // runs.
    TVXPostNotification(TVXNotificationReceivedActionResult, messageSource, tvx::Value(std::move(userInfo)));
    handler(result, outcome);
  };
  if (completionQueue_) {
    completionQueue_->async(std::move(answer));
  } else {
    // Runs inside this call; the local reference taken above keeps the object alive even if the
    // handler drops the others.
    answer();
  }
  return true;
}

// MARK: - TVXJSFunctionMonitor

namespace {
std::mutex gMonitorMutex;
std::shared_ptr<TVXJSFunctionMonitor> gMonitor;
const bool kMonitorResetRegistered = tvx::registerResetHook("web.js_function_monitor", [] {
  std::lock_guard<std::mutex> lock(gMonitorMutex);
  gMonitor.reset();
});
}  // namespace

std::shared_ptr<TVXJSFunctionMonitor> TVXJSFunctionMonitor::sharedInstance() {
  (void)kMonitorResetRegistered;
  std::lock_guard<std::mutex> lock(gMonitorMutex);
  // Created on first use and again after a reset, so observation resumes with the next function
  // that is created.
  if (!gMonitor) {
    gMonitor = std::make_shared<TVXJSFunctionMonitor>();
    // The monitor owns the observer collection, so a strong pointer in the observer block would
    // form a cycle and a reset could not free it.
    std::weak_ptr<TVXJSFunctionMonitor> weak = gMonitor;
    // Actions from all senders are observed; waitingForAnswer later rejects those whose sender is
    // not the call's own message source.
    gMonitor->observers_->addObserverForName(TVXNotificationReceivedActionResult, TVXObserverCollection::allObjects(), nullptr,
                                             [weak](const tvx::Notification& notification) {
                                               if (auto self = weak.lock()) self->handleResult(notification);
                                             });
  }
  return gMonitor;
}

TVXJSFunctionMonitor::TVXJSFunctionMonitor() : observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXJSFunctionMonitor::handleResult(const tvx::Notification& notification) {
  tvx::Value identifier = TVXObjectForKeyIfIsKindOfClass(notification.userInfo[TVXActionUserInfoKeyParameters],
                                                         TVXJSFunctionParameterKeyResultID, TVXClass::String);
  if (identifier.isNull()) {
    TVXPostErrorEvent(nullptr, "Received a 'result' action without an identifier. Notification: %@", notification.userInfo);
    return;
  }
  // The call that waits for it takes it in a later turn of the main queue.
  auto function = TVXJSFunction::waitingForAnswer(identifier.stringValue(), notification.object);
  // Nothing is reported here: the call may have been answered directly, have been released, or
  // belong to another source.
  if (!function) return;
  // The block may be created on a completion queue's thread, but the call completes on the main
  // one. The weak pointer means a call that ends before that turn is not kept for it.
  tvx::OperationQueue::mainQueue()->addOperation([weak = std::weak_ptr<TVXJSFunction>(function), notification] {
    if (auto self = weak.lock()) self->handleResult(notification);
  });
}
