// The one owner of a platform web view: builds it from a TVXWebViewConfiguration, injects the
// SDK's user scripts, bridges the page's `vmsg` script messages, asks its delegate about every
// navigation, tracks one pending HTML load and evaluates scripts. Main thread only, except
// asyncEvaluateJavaScriptFromString, which any thread may call; every delegate call and
// completion arrives on the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXWebViewControlling.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/webkit/WebView.h"
#include "web/TVXWebViewConfiguration.h"

class TVXWebViewController;
using TVXWebViewControllerRef = std::shared_ptr<TVXWebViewController>;

// What owners of a web view hear. Main thread.
class TVXWebViewControllerDelegate {
 public:
  virtual ~TVXWebViewControllerDelegate() = default;
  // The main navigation committed.
  virtual void webViewControllerDidStartLoad(const TVXWebViewControllerRef& controller) = 0;
  // The main navigation finished, or a sub-frame fired its load event (iframe listener on).
  virtual void webViewControllerDidFinishLoad(const TVXWebViewControllerRef& controller) = 0;
  // A navigation failed, or a load was refused before the SDK may use the network.
  virtual void webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef& controller, const tvx::ErrorRef& error) = 0;
  virtual void webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef& controller) = 0;
  // The page asked for a new window; none is opened.
  virtual void webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request) = 0;
  // YES lets the navigation go on. Also asked (answer unused) for `vmsg` script messages.
  virtual bool webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef& controller,
                                                           const tvx::WebRequest& request, tvx::NavigationType type) = 0;
  // Optional: asked for the main document's response of a request load; an error refuses the
  // document, and the load fails with that error. The default accepts every response.
  virtual tvx::ErrorRef webViewControllerErrorForMainDocumentResponse(const TVXWebViewControllerRef& controller,
                                                                      const tvx::WebResponse& response) {
    (void)controller, (void)response;
    return nullptr;
  }
  // Optional: a `vmsg` script message with the URL parsed from its text, so that the delegate
  // need not parse it again; the request's own URL is left empty (the text is the URL's). The
  // default asks webViewControllerShouldStartLoadWithRequest with the request for that URL, as
  // for a navigation of type Other.
  virtual void webViewControllerDidReceiveMessageURL(const TVXWebViewControllerRef& controller, const tvx::WebRequest& request,
                                                     tvx::URL url) {
    tvx::WebRequest withURL = request;
    withURL.setURL(std::move(url).takeAbsoluteString());
    webViewControllerShouldStartLoadWithRequest(controller, withURL, tvx::NavigationType::Other);
  }
};

class TVXWebViewController : public tvx::Object,
                             public TVXWebViewControlling,
                             public tvx::WebNavigationDelegate,
                             public tvx::WebUIDelegate {
 public:
  using LoadCompletion = tvx::OnceCallback<const tvx::ErrorRef&>;
  using EvaluationCompletion = TVXWebViewControlling::EvaluationCompletion;

  // Builds and configures the web view (not added to any superview). Main thread.
  static TVXWebViewControllerRef create(const tvx::Rect& frame, TVXEventContextRef eventContext,
                                        const TVXWebViewConfigurationRef& configuration,
                                        std::weak_ptr<TVXWebViewControllerDelegate> delegate);
  ~TVXWebViewController() override;

  const std::shared_ptr<tvx::WebView>& webView() const override { return webView_; }
  TVXEventContextRef context() const override { return context_; }
  std::shared_ptr<TVXWebViewControllerDelegate> delegate() const { return delegate_.lock(); }

  // Starts a navigation without a completion handler; ends a pending HTML load first.
  void loadRequest(const tvx::WebRequest& request);
  // Loads HTML; the handler runs once: nil when the main navigation finishes, else its error
  // (request error 2 when the SDK may not use the network yet).
  void loadHTMLString(const std::string& html, const std::string& baseURL,
                      std::function<void(const tvx::ErrorRef&)> completionHandler = nullptr);
  // Evaluates the script in a later turn of the main queue. An empty script fails at once with
  // internal error 4; a web view gone by then fails with internal error 22. Any thread.
  void asyncEvaluateJavaScriptFromString(std::string script, EvaluationCompletion completion = nullptr) override;
  // In the same later turn, in order with the scripts: the page function at the dotted path gets
  // the argument as a value in a timer turn 1 ms later (tvx::WebView::callJavaScriptFunctionLater).
  // Nothing runs when the web view is gone. Any thread.
  void asyncCallJavaScriptFunctionLater(std::string path, tvx::Value argument);
  // Adds a user script for the next document loads (injection time 0 start, 1 end).
  void addUserScript(std::string source, long injectionTime, bool forMainFrameOnly);
  // Ends a pending HTML load with internal error 22 "Load cancelled.".
  void resetLoadState();
  // Completes the pending HTML load, if any, with the error (nil: success).
  void didFinishLoadCompletelyWithError(const tvx::ErrorRef& error);

  // Creation steps.
  void loadMRAID(const std::string& MRAIDURLString);
  void loadViewport();
  void loadOMIDWithConfiguration(const TVXWebViewConfiguration& configuration);
  static std::optional<std::string> OMIDEnvironmentScriptWithContentURL(const std::optional<std::string>& contentURL,
                                                                        const std::optional<std::string>& creativeType);
  void loadDynamicContentSize();
  void overrideWebViewPermissionAPI();

  // Web view callbacks.
  void webViewDecidePolicyForNavigationAction(const tvx::WebViewRef& webView, const tvx::NavigationAction& action,
                                              std::function<void(tvx::NavigationActionPolicy)> decisionHandler) override;
  void webViewDecidePolicyForNavigationResponse(const tvx::WebViewRef& webView, const tvx::WebResponse& response,
                                                std::function<void(tvx::NavigationResponsePolicy)> decisionHandler) override;
  void webViewDidCommitNavigation(const tvx::WebViewRef& webView) override;
  void webViewDidFinishNavigation(const tvx::WebViewRef& webView) override;
  void webViewDidFailNavigation(const tvx::WebViewRef& webView, const tvx::ErrorRef& error) override;
  void webViewDidFailProvisionalNavigation(const tvx::WebViewRef& webView, const tvx::ErrorRef& error) override;
  void webViewWebContentProcessDidTerminate(const tvx::WebViewRef& webView) override;
  tvx::WebViewRef webViewCreateWebView(const tvx::WebViewRef& webView, const std::shared_ptr<tvx::WebViewConfiguration>& configuration,
                                       const tvx::NavigationAction& action, const tvx::WindowFeatures& features) override;

  // The page's script messages are handled in order, at most kScriptMessagesPerTurn of them
  // per turn of the main queue and none once kScriptMessageSliceNanoseconds of the turn have
  // gone by; the others wait here for later turns: at most kMaxPendingScriptMessages messages
  // and kMaxPendingScriptMessageBytes bytes of bodies (the SDK core page's web view: what its web
  // view lets it have on the way, which admits one ad answer of the largest size an ad load
  // reads, escaped twice). A message beyond either is dropped, with
  // one error event per burst of drops (a burst ends once the queue has emptied). Load events
  // of the page wait behind the messages sent before them. What still waits when the web
  // content process ends, or when the controller is released, is never handled. Main thread.
  static constexpr size_t kMaxPendingScriptMessages = 1000;
  static constexpr size_t kMaxPendingScriptMessageBytes = size_t{8} << 20;
  static constexpr size_t kScriptMessagesPerTurn = 16;
  static constexpr int64_t kScriptMessageSliceNanoseconds = 500'000;
  void enqueueScriptMessage(const tvx::ScriptMessage& message);
  void enqueueScriptMessage(tvx::ScriptMessage&& message);
  size_t pendingScriptMessageCount() const { return pendingMessageCount_; }
  size_t pendingScriptMessageBytes() const { return pendingMessageBytes_; }
  // The web view dropped messages of the page before they reached this queue: the burst's one
  // error event, unless this queue's own burst of drops has had it. Main thread.
  void scriptMessagesDropped();
  // Handles one script message of the page at once. Main thread.
  void didReceiveScriptMessage(const tvx::ScriptMessage& message);
  void didReceiveScriptMessage(tvx::ScriptMessage&& message);

  TVXWebViewController(TVXEventContextRef eventContext, std::weak_ptr<TVXWebViewControllerDelegate> delegate);

 private:
  void setUp(const tvx::Rect& frame, const TVXWebViewConfiguration& configuration);
  void failLoad(const tvx::ErrorRef& error);
  // Runs a load of this controller's own into the web view.
  void startOwnLoad(const std::function<void()>& load);
  bool isSupersededNavigation(const tvx::ErrorRef& error) const;
  // Whether the current turn may handle one more message; counts it.
  bool takeFromTurnBudget();
  void scheduleNextTurn();
  void deliverPendingScriptMessages();
  void dropPendingScriptMessages();
  // Runs the page's load event now, or behind the messages that wait, unless a newer load
  // started meanwhile.
  void afterPendingMessages(std::function<void()> event);
  TVXWebViewControllerRef self() { return std::static_pointer_cast<TVXWebViewController>(shared_from_this()); }

  std::shared_ptr<tvx::WebView> webView_;
  TVXEventContextRef context_;
  LoadCompletion completionHandler_;
  std::weak_ptr<TVXWebViewControllerDelegate> delegate_;
  // The delegate's reason for refusing the main document, reported in place of the web view's
  // own error when the cancelled navigation fails.
  tvx::ErrorRef refusedResponseError_;
  // Set while one of this controller's loads starts in the web view.
  bool startingOwnLoad_ = false;
  struct PendingMessage {
    tvx::ScriptMessage message;
    size_t bytes = 0;
    std::function<void()> event;  // set: a load event instead of a message
  };
  std::deque<PendingMessage> pendingMessages_;
  size_t pendingMessageCount_ = 0;
  size_t pendingMessageBytes_ = 0;
  size_t pendingMessageBytesLimit_ = kMaxPendingScriptMessageBytes;
  bool droppingMessages_ = false;
  bool turnOpen_ = false;
  bool nextTurnScheduled_ = false;
  size_t handledThisTurn_ = 0;
  std::chrono::steady_clock::time_point turnStart_;
  uint64_t loadGeneration_ = 0;
};

// The off-screen host of hidden web views when the placeholder window is switched off: a 1x1
// view behind everything in the main window that moves back there whenever another window
// becomes key or it is taken out, and never takes touches. Main thread only.
class TVXMainWindowView : public tvx::View {
 public:
  static std::shared_ptr<TVXMainWindowView> create(const tvx::Rect& frame);
  explicit TVXMainWindowView(const tvx::Rect& frame) : tvx::View(frame) {}
  // Inserts the view at index 0 of the main window (nothing without one).
  void moveToMainWindow();
  // Ends the following of the main window (tests' reset).
  void detach();
  std::shared_ptr<tvx::View> hitTest(tvx::Point point, const tvx::Event* event) override;
  void didMoveToWindow() override;

 private:
  std::shared_ptr<TVXObserverCollection> observers_;
  bool detached_ = false;
};

// The script that tells MRAID creatives their environment, or nullopt (setting
// tvx:mraid:version empty).
std::optional<std::string> TVXMRAIDEnvironmentScript();
// The process-wide host of web views that are not on screen (a window never made visible, or
// an off-screen view in the main window); the setting is read once. Main thread only.
std::shared_ptr<tvx::View> TVXPlaceholderView();

// Names of the script message handlers.
extern const char* const TVXScriptMessageHandlerNameVMSG;        // "tvxVMSGHandler"
extern const char* const TVXScriptMessageHandlerNameIFrameLoad;  // "tvx_iframe_did_load"
