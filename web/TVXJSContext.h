// Script contexts: hidden web views that run server pages (SDK core, native ads, active view).
// TVXJSContext loads a page, holds scripts until it has loaded, routes the page's `vmsg`
// messages to the right ad's action URL handler and evaluates scripts. TVXJSFunction is a
// one-shot call of a page function that waits, with a time-out, for the page's answer.
// Public methods may be called from any thread and move their work to the main queue; load
// handlers and function completions run on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXJSContextInterface.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScriptLiterals.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OnceCallback.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXWebViewController.h"

extern const char* const TVXNotificationWebJSContextProcessDidTerminate;  // "com.tavrix.web-context.terminate.did"
extern const char* const TVXJSFunctionParameterKeyResultID;               // "id"
extern const char* const TVXAdConfigKeyNotificationKey;                   // "ad_mid"

class TVXJSFunction;

class TVXJSContext : public tvx::Object,
                     public TVXEventContextSource,
                     public TVXWebViewControllerDelegate,
                     public TVXJSContextInterface {
 public:
  using LoadHandler = std::function<void(const tvx::ErrorRef& error)>;

  // The message source (weak; the context itself when empty) sends the page's actions. The
  // web view controller is made on the main queue (at once on the main thread).
  static std::shared_ptr<TVXJSContext> create(const TVXWebViewConfigurationRef& configuration, TVXEventContextRef eventContext,
                                              std::weak_ptr<tvx::Object> messageSource = {});
  ~TVXJSContext() override;

  // Loads the page; the handler runs once with nil or the error (request error 2 while the
  // SDK may not use the network).
  void loadWithHTMLString(const std::string& html, const std::string& baseURL, LoadHandler handler);
  // Answers an error for a main document that must not be used (its response refused); null
  // accepts it. Main thread.
  using ResponseCheck = std::function<tvx::ErrorRef(const tvx::WebResponse& response)>;
  // With a check, a refused document ends the load with the check's error.
  void loadWithRequest(const tvx::WebRequest& request, LoadHandler handler, ResponseCheck check = nullptr);
  // The same, on the calling thread. Main thread only.
  void loadRequest(const tvx::WebRequest& request, LoadHandler handler, ResponseCheck check = nullptr);

  // Runs the script in the page, after the load when it is still loading.
  void evaluateScript(std::string script) override;
  void asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) override;
  // In order with the scripts (after the load when it is still loading): the page function at
  // the dotted path gets the argument, handed over as a value, in a timer turn 1 ms later, as
  // `setTimeout(function(){name(argument);}, 1)` would call it.
  void callFunctionLater(std::string name, tvx::Value argument);
  // A new one-shot call of the page function, sent from the default message source; null when
  // that source no longer exists.
  std::shared_ptr<TVXJSFunction> functionWithName(const std::string& name);

  // The page's `vmsg` URLs with "ad_mid" = key go to a handler for that message source.
  void registerMessageSourceForKey(const std::weak_ptr<tvx::Object>& messageSource, const std::string& key);
  void unregisterMessageHandlerForKey(const std::string& key);

  TVXEventContextRef context() const override { return context_; }
  // Null until made on the main queue. Main thread.
  const TVXWebViewControllerRef& webViewController() const { return webViewController_; }
  std::shared_ptr<tvx::Object> messageSource() const { return messageSource_.lock(); }

  // Web view controller delegate (main thread).
  void webViewControllerDidStartLoad(const TVXWebViewControllerRef&) override {}
  void webViewControllerDidFinishLoad(const TVXWebViewControllerRef& controller) override;
  void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) override;
  void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef& controller) override;
  void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request) override;
  bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                   tvx::NavigationType type) override;
  tvx::ErrorRef webViewControllerErrorForMainDocumentResponse(const TVXWebViewControllerRef& controller,
                                                              const tvx::WebResponse& response) override;
  void webViewControllerDidReceiveMessageURL(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                             tvx::URL url) override;

  TVXJSContext(const TVXWebViewConfigurationRef& configuration, TVXEventContextRef eventContext);

 private:
  void createWebViewController();
  void webViewDidFailWithError(const tvx::ErrorRef& error);
  void completeLoad(const tvx::ErrorRef& error);
  // False: not loaded (a `vmsg` URL goes to its action handler); true: a page URL that loads.
  bool routeRequest(const tvx::WebRequest& request, std::optional<tvx::URL> url);

  TVXEventContextRef context_;
  TVXWebViewConfigurationRef configuration_;
  std::weak_ptr<tvx::Object> messageSource_;
  std::shared_ptr<TVXActionURLHandler> defaultHandler_;
  // Main thread.
  TVXWebViewControllerRef webViewController_;
  tvx::OnceCallback<const tvx::ErrorRef&> loadHandler_;
  ResponseCheck responseCheck_;
  // A script, or a function call (a path and its argument) when `call` is set.
  struct BufferedScript {
    std::string text;
    std::optional<tvx::Value> call;
  };
  void run(BufferedScript script);
  std::optional<std::vector<BufferedScript>> bufferedScripts_ = std::vector<BufferedScript>();
  // Registered ads' handlers; any thread.
  mutable std::mutex handlersMutex_;
  std::map<std::string, std::shared_ptr<TVXActionURLHandler>, std::less<>> handlers_;
};
using TVXJSContextRef = std::shared_ptr<TVXJSContext>;

// Keeps `object` (what waits for a context's load: the context or its wrapper) alive until the
// load ends, in a process-wide table rather than in the load's own handler: a handler holding
// what holds the context would keep both alive for ever if the load never ended. The handler
// takes the object back with TVXTakeLoadHold; null once a reset dropped the hold (the context
// is then gone and its load ends as cancelled). Any thread.
uint64_t TVXHoldDuringLoad(std::shared_ptr<void> object);
std::shared_ptr<void> TVXTakeLoadHold(uint64_t token);

class TVXJSFunction : public tvx::Object {
 public:
  using Completion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;

  // Waits for the page's answers for this call from the message source.
  static std::shared_ptr<TVXJSFunction> create(const std::string& functionName, const TVXJSContextRef& context,
                                               const std::shared_ptr<tvx::Object>& messageSource);

  // The classic call: the page function gets {"args", "id"} in a later turn of its event loop
  // and answers with a `vmsg` "result". A function object is called once. The completion runs
  // on the main queue, or on `completionQueue` when one is given: the answer is then taken (and
  // the time-out dropped) on main, and its result text parsed on that queue.
  void callWithArguments(const std::optional<tvx::Value>& arguments, Completion completionHandler,
                         tvx::DispatchQueueRef completionQueue = nullptr);
  // The direct call of an async page function with {x: argument}; its return value answers.
  void callFunctionWithName(const std::string& name, const tvx::Value& argument, Completion completionHandler,
                            tvx::DispatchQueueRef completionQueue = nullptr);
  // Completes the call once with the outcome (main thread); the completion runs on the call's
  // completion queue.
  void completeWithResult(const tvx::Value& result, const tvx::ErrorRef& error);

  const std::string& functionName() const { return functionName_; }
  const std::string& resultIdentifier() const { return resultIdentifier_; }

  // The call whose answers have that identifier and come from that message source, while it
  // exists; null for any other. Any thread.
  static std::shared_ptr<TVXJSFunction> waitingForAnswer(std::string_view identifier, const std::shared_ptr<tvx::Object>& messageSource);
  // Takes the page's "result" URL for this call while the call waits for it, as it takes a
  // "result" action: on the completion queue the query is read, the "result" action is posted
  // from `messageSource` (its user info as the action handler makes it) and the result text is
  // parsed. False, with `url` untouched, when the call waits for nothing. Main thread.
  bool takeAnswer(tvx::URL& url, std::optional<std::string> sourceURL, const std::shared_ptr<tvx::Object>& messageSource);

  TVXJSFunction(std::string functionName, TVXJSContextRef context);
  ~TVXJSFunction() override;

 private:
  friend class TVXJSFunctionMonitor;
  bool markCalled();
  static double timeoutInterval();  // the setting; any thread
  void startTimeoutTimerWithFunctionName(const std::string& name, double interval);
  void handleResult(const tvx::Notification& notification);

  const std::string functionName_;
  const TVXJSContextRef JSContext_;
  std::weak_ptr<tvx::Object> messageSource_;  // set at creation
  const std::string resultIdentifier_;
  tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&> completionHandler_;  // main thread
  tvx::DispatchQueueRef completionQueue_;  // main thread; null: main
  std::shared_ptr<TVXJSFunction> unanswered_;  // itself while a handler waits (main thread)
  std::atomic<bool> functionCalled_{false};
};
using TVXJSFunctionRef = std::shared_ptr<TVXJSFunction>;

// Hands the pages' "result" actions that no call took at once (a held action replayed) to the
// calls they answer.
class TVXJSFunctionMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXJSFunctionMonitor> sharedInstance();
  void handleResult(const tvx::Notification& notification);
  TVXJSFunctionMonitor();

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
};
