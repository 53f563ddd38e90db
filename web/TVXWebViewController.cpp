/*
 * Builds one web view from a configuration, loads pages into it and passes its navigation events
 * and script messages to a weakly held delegate. create must be used, because setUp needs a shared
 * owner before it can register the controller as delegate and message target. Script messages are
 * handled at once while the current main-queue turn has budget left and otherwise wait in a queue.
 * Navigation events go through that same queue when it is not empty, so the delegate sees messages
 * and events in the order they came. A load generation number keeps queued events of a replaced
 * page from being reported.
 */
#include "web/TVXWebViewController.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNetwork.h"
#include "foundation/TVXNetworkGate.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXViewVisibility.h"
#include "foundation/TVXWindowHelpers.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/SystemNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Window.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"

const char* const TVXScriptMessageHandlerNameVMSG = "tvxVMSGHandler";
const char* const TVXScriptMessageHandlerNameIFrameLoad = "tvx_iframe_did_load";

namespace {

constexpr const char* kIFrameLoadScript =
    "window.addEventListener('load', function(){window.webkit.messageHandlers.tvx_iframe_did_load.postMessage('loaded');});";

// The pool is made on first use and lives as long as the process, so all web views set up here
// share it.
std::shared_ptr<tvx::WebProcessPool> sharedProcessPool() {
  static tvx::DispatchOnceToken once;
  static std::shared_ptr<tvx::WebProcessPool> pool;
  tvx::dispatchOnce(once, [] { pool = tvx::WebProcessPool::create(); });
  return pool;
}

// The bytes of script messages the SDK core page may have on their way: its "result" message
// carries a whole ad answer, written as JSON and then encoded as a URL (at most 8 bytes for each
// byte of the body), and an answer is up to the ad loader's size limit.
size_t SDKPageScriptMessageBytes() {
  constexpr int64_t kBuiltInAnswerLimit = 10 * 1024 * 1024;
  constexpr int64_t kLargestAnswerLimit = int64_t{256} * 1024 * 1024;
  int64_t answer = TVXSettings::sharedInstance()->integerForKey(TVXSettingsKeyNetworkAdLoaderMaximumResponseLength);
  // Zero or a negative setting counts as not set and gives 10 MiB.
  if (answer <= 0) answer = kBuiltInAnswerLimit;
  // The cap keeps the product below small: 8 times 256 MiB plus 1 MiB is just over 2 GiB, which
  // even a 32-bit size_t can hold.
  answer = std::min(answer, kLargestAnswerLimit);
  // With the built-in limit this is 8 * 10485760 + 1048576 = 84934656 bytes. The maximum makes
  // sure that a small setting never lowers the web view's normal allowance.
  return std::max(tvx::kMaxScriptMessageBytesInFlight, static_cast<size_t>(8 * answer + (1 << 20)));
}

// One handler serves both message names; it holds its controller weakly.
class TVXWKScriptMessageHandler : public tvx::ScriptMessageHandler {
 public:
  // The web view's content controller keeps the handler, and the TVXWebViewController keeps the
  // web view, so a strong reference here would close a cycle and the destructor would never run.
  explicit TVXWKScriptMessageHandler(std::weak_ptr<TVXWebViewController> controller) : controller_(std::move(controller)) {}
  void userContentControllerDidReceiveScriptMessage(const std::shared_ptr<tvx::UserContentController>&,
                                                    const tvx::ScriptMessage& message) override {
    if (auto controller = controller_.lock()) controller->enqueueScriptMessage(message);
  }
  // This variant gives the message away, so a large body reaches the queue by move and not by
  // copy.
  void userContentControllerTakeScriptMessage(const std::shared_ptr<tvx::UserContentController>&,
                                              tvx::ScriptMessage&& message) override {
    if (auto controller = controller_.lock()) controller->enqueueScriptMessage(std::move(message));
  }
  void userContentControllerDidDropScriptMessages(const std::shared_ptr<tvx::UserContentController>&, const std::string&) override {
    if (auto controller = controller_.lock()) controller->scriptMessagesDropped();
  }

 private:
  std::weak_ptr<TVXWebViewController> controller_;
};

// The SDK's short version ("11.8.0") from its version string.
std::string shortVersionString() {
  std::string full = TVXSDKVersionString;
  // Takes what follows the last "v"; a string without one is returned whole.
  size_t v = full.rfind('v');
  return v == std::string::npos ? full : full.substr(v + 1);
}

std::optional<std::string> environmentScript(const char* global, const tvx::Dictionary& environment) {
  tvx::ErrorRef error;
  auto json = TVXJSONSerialize(tvx::Value(environment), &error);
  // Without valid JSON there is no script at all, so callers skip the injection and the rest of
  // the set-up goes on.
  if (!json || error) {
    TVXPostErrorEvent(nullptr, std::string("Error converting ") + global + " to JSON. Error: %@", error);
    return std::nullopt;
  }
  // The property has a getter but no setter, so page scripts cannot assign over it, and each read
  // returns a fresh object built from the JSON literal.
  return std::string("Object.defineProperty(window,'") + global + "',{get:function(){return " + *json + ";}});";
}

// The bytes a message body holds, roughly (strings and data by their length, containers by
// their elements and keys); the count stops once it passes `limit`.
size_t approximateBytes(const tvx::Value& value, size_t limit) {
  // Example: a string of 10 bytes counts 16 + 10 = 26, and an array of two such strings 16 + 26 +
  // 26 = 68. A result above the limit only says "too big"; it is not the full size.
  constexpr size_t kScalar = 16;
  switch (value.kind()) {
    case tvx::Value::Kind::String: return kScalar + value.stringValue().size();
    case tvx::Value::Kind::Data: return kScalar + value.dataValue().length();
    case tvx::Value::Kind::Array: {
      size_t total = kScalar;
      for (const auto& element : value.arrayValue()) {
        // Each element gets only what is left of the limit. The inner minimum stops the unsigned
        // subtraction from wrapping round once the total has passed the limit.
        total += approximateBytes(element, limit - std::min(limit, total));
        if (total > limit) break;
      }
      return total;
    }
    case tvx::Value::Kind::Dictionary: {
      size_t total = kScalar;
      for (const auto& [key, element] : value.dictionaryValue()) {
        total += key.size() + approximateBytes(element, limit - std::min(limit, total));
        if (total > limit) break;
      }
      return total;
    }
    default: return kScalar;
  }
}

tvx::UserScriptInjectionTime injectionTimeFrom(long value) {
  // Only 1 means document end; every other number, known or not, means document start.
  return value == 1 ? tvx::UserScriptInjectionTime::AtDocumentEnd : tvx::UserScriptInjectionTime::AtDocumentStart;
}

}  // namespace

std::optional<std::string> TVXMRAIDEnvironmentScript() {
  std::string version = TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyMRAIDVersion);
  // An empty version setting switches the MRAID environment off; loadMRAID then still adds its
  // redirect script.
  if (version.empty()) return std::nullopt;
  return environmentScript("MRAID_ENV", {{"version", version}, {"sdk", "Tavrix Mobile Ads"}, {"sdkVersion", shortVersionString()}});
}

namespace {
std::shared_ptr<tvx::View> placeholder;  // main thread
// Visibility never counts the host of hidden web views (only once made; the lookup makes none).
const bool kPlaceholderLookupInstalled = [] {
  tvx::setPlaceholderViewLookup([]() -> tvx::ViewRef { return placeholder; });
  return true;
}();
const bool kPlaceholderResetRegistered = tvx::registerResetHook("web.placeholder_view", [] {
  // Detach comes first: removal takes the view out of its window, and didMoveToWindow would
  // otherwise put it straight back.
  if (auto view = std::dynamic_pointer_cast<TVXMainWindowView>(placeholder)) view->detach();
  // This also covers the plain window variant, for which the cast above gives null.
  if (placeholder) placeholder->removeFromSuperview();
  placeholder.reset();
});
}  // namespace

std::shared_ptr<tvx::View> TVXPlaceholderView() {
  TVX_CHECK_MAIN_THREAD();
  (void)kPlaceholderResetRegistered;
  if (placeholder) return placeholder;
  // The setting is read only when the host is made. Later changes have no effect until the reset
  // hook has cleared the placeholder.
  if (TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyHiddenPlaceholderWindowEnabled)) {
    placeholder = tvx::Window::create(tvx::Rect(0, 0, 0, 0));
  } else {
    // The 1 by 1 frame at (-1, -1) ends exactly at the window's origin, and clipping keeps larger
    // hidden web views from showing beyond it.
    auto view = TVXMainWindowView::create(tvx::Rect(-1, -1, 1, 1));
    view->setClipsToBounds(true);
    view->setAlpha(0.01);
    // This does nothing if there is no main window yet; the view's own observer tries again when a
    // window becomes key.
    view->moveToMainWindow();
    placeholder = view;
  }
  return placeholder;
}

std::shared_ptr<TVXMainWindowView> TVXMainWindowView::create(const tvx::Rect& frame) {
  auto view = std::make_shared<TVXMainWindowView>(frame);
  view->observers_ = std::make_shared<TVXObserverCollection>();
  // The observer is added after construction because it needs a weak reference to a view that
  // already has a shared owner. A strong one would let the view's own observer collection keep it
  // alive.
  std::weak_ptr<TVXMainWindowView> weak = view;
  view->observers_->addObserverForName(tvx::kWindowDidBecomeKeyNotification, TVXObserverCollection::allObjects(), nullptr,
                                       [weak](const tvx::Notification&) {
                                         // The move is sent to the main queue, as moveToMainWindow
                                         // insists on the main thread.
                                         if (auto self = weak.lock()) TVXDispatchAsyncSafeMainQueue([self] { self->moveToMainWindow(); });
                                       });
  return view;
}

void TVXMainWindowView::moveToMainWindow() {
  TVX_CHECK_MAIN_THREAD();
  if (detached_) return;
  if (auto window = TVXMainWindow()) {
    // Index 0 puts the view behind all other subviews of the window.
    window->insertSubviewAtIndex(std::static_pointer_cast<tvx::View>(shared_from_this()), 0);
  }
}

void TVXMainWindowView::detach() {
  // Nothing sets this back, so a detached view stays out of windows for good, even if a move
  // queued earlier still runs.
  detached_ = true;
  observers_.reset();
}

// Returning null takes the view and everything inside it out of touch handling, so touches go to
// what lies behind it.
std::shared_ptr<tvx::View> TVXMainWindowView::hitTest(tvx::Point, const tvx::Event*) { return nullptr; }

void TVXMainWindowView::didMoveToWindow() {
  // Runs on entering and on leaving a window. Only after leaving is window() null, and then the
  // view goes back into the main window, so hidden web views keep a host.
  if (!window() && !detached_) moveToMainWindow();
}

TVXWebViewController::TVXWebViewController(TVXEventContextRef eventContext, std::weak_ptr<TVXWebViewControllerDelegate> delegate)
    : context_(std::move(eventContext)), delegate_(std::move(delegate)) {}

TVXWebViewControllerRef TVXWebViewController::create(const tvx::Rect& frame, TVXEventContextRef eventContext,
                                                     const TVXWebViewConfigurationRef& configuration,
                                                     std::weak_ptr<TVXWebViewControllerDelegate> delegate) {
  TVX_CHECK_MAIN_THREAD();
  auto controller = std::make_shared<TVXWebViewController>(std::move(eventContext), std::move(delegate));
  // A null configuration is replaced by a default one, which still reads the settings. The
  // temporary lives until setUp returns, so setUp must not keep a reference to it.
  controller->setUp(frame, configuration ? *configuration : *std::make_shared<TVXWebViewConfiguration>());
  return controller;
}

// The order matters: the WebKit configuration is filled in before the web view is created from it,
// and addUserScript works only afterwards because it goes through webView_. The scripts are
// registered in the order of the calls, so moving a call can change which script runs first.
void TVXWebViewController::setUp(const tvx::Rect& frame, const TVXWebViewConfiguration& configuration) {
  auto settings = TVXSettings::sharedInstance();
  auto webConfiguration = tvx::WebViewConfiguration::create();
  webConfiguration->suppressesIncrementalRendering = configuration.suppressIncrementalRendering();
  webConfiguration->allowsInlineMediaPlayback = true;
  webConfiguration->processPool = sharedProcessPool();
  webConfiguration->dataDetectorTypes = configuration.dataDetectorType();
  webConfiguration->allowsAirPlayForMediaPlayback = true;
  webConfiguration->mediaTypesRequiringUserActionForPlayback = configuration.mediaTypesRequiringUserAction();
  if (configuration.contentKind() == TVXWebViewContentKind::SDKPage) {
    // SDK pages get a content thread of their own and a larger message allowance.
    webConfiguration->runsOnContentThreadApart = true;
    webConfiguration->maximumScriptMessageBytesInFlight = SDKPageScriptMessageBytes();
    // This controller's own queue gets the same limit as the web view, or a large answer let
    // through there would be dropped here.
    pendingMessageBytesLimit_ = webConfiguration->maximumScriptMessageBytesInFlight;
  } else if (configuration.contentKind() == TVXWebViewContentKind::AdContent) {
    webConfiguration->scriptTimeLimit = settings->doubleForKey(TVXSettingsKeyWebViewCreativeScriptTimeLimit);
  }
  if (!webConfiguration->userContentController) webConfiguration->userContentController = tvx::UserContentController::create();
  auto contentController = webConfiguration->userContentController;

  auto handler = std::make_shared<TVXWKScriptMessageHandler>(std::static_pointer_cast<TVXWebViewController>(shared_from_this()));
  contentController->addScriptMessageHandler(handler, TVXScriptMessageHandlerNameVMSG);
  if (configuration.loadOnIframeScriptEnabled()) {
    // The script runs in all frames, since it exists to report sub-frames; didReceiveScriptMessage
    // ignores what the main frame sends.
    contentController->addUserScript({kIFrameLoadScript, tvx::UserScriptInjectionTime::AtDocumentStart, false});
    contentController->addScriptMessageHandler(handler, TVXScriptMessageHandlerNameIFrameLoad);
  }
  webConfiguration->preferences.preferredContentMode = static_cast<int>(configuration.preferredContentMode());
  // A negative policy leaves the preference at WebKit's default.
  if (configuration.inactiveSchedulingPolicy() >= 0) {
    webConfiguration->preferences.inactiveSchedulingPolicy = static_cast<int>(configuration.inactiveSchedulingPolicy());
  }
  webView_ = tvx::WebView::create(frame, webConfiguration);
  if (settings->boolForKey(TVXSettingsKeyWebViewInspectable)) webView_->setInspectable(true);
  auto self = std::static_pointer_cast<TVXWebViewController>(shared_from_this());
  webView_->setUIDelegate(self);
  webView_->setNavigationDelegate(self);
  if (configuration.customUserAgent() && !configuration.customUserAgent()->empty()) {
    webView_->setCustomUserAgent(*configuration.customUserAgent());
  }
  webView_->scrollView().contentInsetAdjustmentBehavior = 2;
  webView_->setAllowsLinkPreview(false);

  if (configuration.MRAIDURLString() && !configuration.MRAIDURLString()->empty()) loadMRAID(*configuration.MRAIDURLString());
  loadViewport();
  if (configuration.omidJsSessionServiceEnabled()) loadOMIDWithConfiguration(configuration);
  if (configuration.resizeScriptEnabled()) {
    std::string resize = settings->stringForKey(TVXSettingsKeyWebViewResizeScript);
    if (!resize.empty()) addUserScript(std::move(resize), 1, false);
  }
  std::string callout = settings->stringForKey(TVXSettingsKeyDisableWKWebViewTouchCalloutScript);
  // Both an empty string and "0" switch this script off.
  if (!callout.empty() && callout != "0") addUserScript(std::move(callout), 1, false);
  for (const auto& script : configuration.scriptConfigurations()) {
    addUserScript(script->script(), script->injectionTime(), script->forMainFrameOnly());
  }
  if (configuration.collectDynamicContentSize()) loadDynamicContentSize();
  overrideWebViewPermissionAPI();
}

TVXWebViewController::~TVXWebViewController() {
  if (!webView_) return;
  // The delegates go first, so that taking the view apart cannot call back into a controller that
  // no longer has a shared owner.
  webView_->setNavigationDelegate({});
  webView_->setUIDelegate({});
  webView_->removeFromSuperview();
  auto contentController = webView_->configuration()->userContentController;
  if (contentController) {
    contentController->removeScriptMessageHandler(TVXScriptMessageHandlerNameIFrameLoad);
    contentController->removeScriptMessageHandler(TVXScriptMessageHandlerNameVMSG);
  }
  // A pending load ends with the controller; its owner learns it instead of waiting forever.
  completionHandler_(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
}

void TVXWebViewController::addUserScript(std::string source, long injectionTime, bool forMainFrameOnly) {
  // Needs webView_, so it may be called only after setUp has created the web view.
  TVX_CHECK_MAIN_THREAD();
  webView_->configuration()->userContentController->addUserScript({std::move(source), injectionTimeFrom(injectionTime), forMainFrameOnly});
}

void TVXWebViewController::loadMRAID(const std::string& MRAIDURLString) {
  // The URL comes with the ad response: only a web URL is loaded, and it reaches the redirect
  // script as a string literal, never as script text.
  auto url = TVXURLFromString(MRAIDURLString);
  // A refused URL skips the environment script as well as the redirect, and the rest of setUp
  // carries on.
  if (!TVXIsURLSchemeEqualToString(url, "http") && !TVXIsURLSchemeEqualToString(url, "https")) {
    TVXPostErrorEvent(context_, "MRAID script URL is not a web URL: %@", MRAIDURLString);
    return;
  }
  auto settings = TVXSettings::sharedInstance();
  auto environment = TVXMRAIDEnvironmentScript();
  // Added before the redirect script, also at document start, so MRAID_ENV is defined by the time
  // the MRAID script is fetched.
  if (environment && !environment->empty()) addUserScript(std::move(*environment), 0, true);
  std::string redirect = TVXScriptByReplacingStringPlaceholder(settings->stringForKey(TVXSettingsKeyMRAIDRedirectScript),
                                                               tvx::kSettingsMRAIDURLPlaceholder, MRAIDURLString);
  addUserScript(std::move(redirect), 0, settings->boolForKey(TVXSettingsKeyMRAIDRedirectScriptMainFrameOnly));
}

void TVXWebViewController::loadViewport() {
  std::string script = TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyWebViewViewportScript);
  if (!script.empty()) addUserScript(std::move(script), 1, true);
}

void TVXWebViewController::loadOMIDWithConfiguration(const TVXWebViewConfiguration& configuration) {
  auto script = OMIDEnvironmentScriptWithContentURL(configuration.contentURL(), configuration.omidCreativeType());
  // Injected at document start and into the main frame only, so the session values are there
  // before the page's own scripts run.
  if (script && !script->empty()) addUserScript(std::move(*script), 0, true);
}

std::optional<std::string> TVXWebViewController::OMIDEnvironmentScriptWithContentURL(const std::optional<std::string>& contentURL,
                                                                                     const std::optional<std::string>& creativeType) {
  tvx::Dictionary environment;
  // Missing values are left out and not sent as null. With both missing the script is still made,
  // and the page sees an empty object.
  if (creativeType) environment["creativeType"] = *creativeType;
  if (contentURL) environment["contentUrl"] = *contentURL;
  return environmentScript("TAVR_OMID_JAVASCRIPT_SESSION_SERVICE_ENV", environment);
}

void TVXWebViewController::loadDynamicContentSize() {
  std::string script = TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyDynamicContentSizeScript);
  if (!script.empty()) addUserScript(std::move(script), 1, true);
}

void TVXWebViewController::overrideWebViewPermissionAPI() {
  std::string script = TVXSettings::sharedInstance()->stringForKey(TVXSettingsKeyOverrideWebViewPermissionAPIScript);
  // Document start and all frames: the override must be in place before any page script, in a
  // sub-frame too, can use the API.
  if (!script.empty()) addUserScript(std::move(script), 0, false);
}

void TVXWebViewController::loadRequest(const tvx::WebRequest& request) {
  TVX_CHECK_MAIN_THREAD();
  if (!TVXNetworkUseAllowed()) {
    TVXPostErrorEvent(context_, "SDK tried to call %s before being initialized.", "-[TVXWebViewController loadRequest:]");
    // failLoad ends the handler of a load still pending with this same error and also tells the
    // delegate, as this method has no handler of its own to report to.
    failLoad(TVXErrorWithRequestCodeAndDescription(2, "SDK tried to perform a networking task before being initialized."));
    return;
  }
  // The old load's handler is ended before the new load starts, so it cannot receive the new
  // page's result.
  resetLoadState();
  // Navigation events still queued for the previous page carry the old number and are skipped from
  // here on.
  ++loadGeneration_;
  startOwnLoad([&] { webView_->loadRequest(request); });
}

void TVXWebViewController::startOwnLoad(const std::function<void()>& load) {
  // The web view ends the navigation in flight while it starts the new one.
  const bool outer = !startingOwnLoad_;
  startingOwnLoad_ = true;
  load();
  if (outer) startingOwnLoad_ = false;
}

void TVXWebViewController::loadHTMLString(const std::string& html, const std::string& baseURL,
                                          std::function<void(const tvx::ErrorRef&)> completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  if (!TVXNetworkUseAllowed()) {
    TVXPostErrorEvent(context_, "SDK tried to call %s before being initialized.",
                      "-[TVXWebViewController loadHTMLString:baseURL:completionHandler:]");
    if (completionHandler) {
      // Only the new handler hears of the refusal. A load already in progress keeps its handler,
      // and the delegate is not told.
      completionHandler(TVXErrorWithRequestCodeAndDescription(2, "SDK tried to perform a networking task before being initialized."));
    }
    return;
  }
  resetLoadState();
  ++loadGeneration_;
  // Stored only after resetLoadState, which would otherwise cancel the new handler together with
  // the old one.
  completionHandler_ = LoadCompletion(std::move(completionHandler));
  startOwnLoad([&] { webView_->loadHTMLString(html, baseURL); });
}

void TVXWebViewController::asyncEvaluateJavaScriptFromString(std::string script, EvaluationCompletion completion) {
  if (script.empty()) {
    // An empty script is answered at once on the caller's thread; all others are answered from the
    // main queue or the web view.
    if (completion) completion(tvx::Value(), TVXErrorWithInternalCodeAndDescription(4));
    return;
  }
  // The weak reference lets the web view go while the script waits its turn; the completion then
  // gets error 22 and does not stay unanswered.
  std::weak_ptr<tvx::WebView> weakWebView = webView_;
  tvx::DispatchQueue::main()->async([weakWebView, script = std::move(script), completion = std::move(completion)] {
    auto webView = weakWebView.lock();
    if (!webView) {
      if (completion) completion(tvx::Value(), TVXErrorWithInternalCodeAndDescription(22, "The web view no longer exists."));
      return;
    }
    webView->evaluateJavaScript(script, [completion](const tvx::Value& result, const tvx::ErrorRef& error) {
      if (completion) completion(result, error);
    });
  });
}

// No result comes back: if the web view has gone by the time the block runs, the call is dropped
// without notice.
void TVXWebViewController::asyncCallJavaScriptFunctionLater(std::string path, tvx::Value argument) {
  std::weak_ptr<tvx::WebView> weakWebView = webView_;
  tvx::DispatchQueue::main()->async([weakWebView, path = std::move(path), argument = std::move(argument)]() mutable {
    if (auto webView = weakWebView.lock()) webView->callJavaScriptFunctionLater(path, std::move(argument));
  });
}

void TVXWebViewController::resetLoadState() {
  completionHandler_(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
  completionHandler_ = {};
}

void TVXWebViewController::didFinishLoadCompletelyWithError(const tvx::ErrorRef& error) {
  // The handler is moved out before it runs, so it may start another load and install a new
  // handler without that one being cleared afterwards.
  LoadCompletion handler = std::move(completionHandler_);
  completionHandler_ = {};
  handler(error);
}

void TVXWebViewController::failLoad(const tvx::ErrorRef& error) {
  // The handler is told before the delegate, the same order as for a finished load.
  didFinishLoadCompletelyWithError(error);
  if (auto delegate = delegate_.lock()) delegate->webViewControllerDidFailLoadWithError(self(), error);
}

void TVXWebViewController::webViewDecidePolicyForNavigationAction(const tvx::WebViewRef& webView, const tvx::NavigationAction& action,
                                                                  std::function<void(tvx::NavigationActionPolicy)> decisionHandler) {
  std::string userAgent = action.request.headerValue("User-Agent");
  auto network = TVXNetwork::sharedInstance();
  // Only when neither this request nor the shared network object has a user agent is the page
  // asked for one; the answer arrives after this method has gone on.
  if (userAgent.empty() && network->userAgentString().empty()) {
    webView->evaluateJavaScript("navigator.userAgent", [network](const tvx::Value& result, const tvx::ErrorRef&) {
      if (result.isString()) network->setUserAgentString(result.stringValue());
    });
  }
  network->setUserAgentString(userAgent);
  // A message URL (one that never loads) sent by a sub-frame names that frame's document as its
  // sender, as a script message does; pages that are loaded keep the top document.
  tvx::WebRequest request = action.request;
  auto url = tvx::URL::parse(request.url());
  bool loads = TVXIsURLSchemeEqualToString(url, "http") || TVXIsURLSchemeEqualToString(url, "https") ||
               TVXIsURLSchemeEqualToString(url, "about");
  if (!action.sourceFrame.isMainFrame && !action.sourceFrame.request.url().empty() && !loads) {
    request.mainDocumentURL = action.sourceFrame.request.url();
  }
  // Without a delegate every navigation is allowed.
  bool allow = true;
  if (auto delegate = delegate_.lock()) {
    allow = delegate->webViewControllerShouldStartLoadWithRequest(self(), request, action.navigationType);
  }
  // WebKit expects exactly one answer per decision, so any new early return above must call the
  // handler too.
  decisionHandler(allow ? tvx::NavigationActionPolicy::Allow : tvx::NavigationActionPolicy::Cancel);
}

void TVXWebViewController::webViewDidCommitNavigation(const tvx::WebViewRef&) {
  // Capturing a bare `this` works because the event either runs before afterPendingMessages
  // returns or runs only after its weak reference has been locked.
  afterPendingMessages([this] {
    if (auto delegate = delegate_.lock()) delegate->webViewControllerDidStartLoad(self());
  });
}

void TVXWebViewController::webViewDidFinishNavigation(const tvx::WebViewRef&) {
  afterPendingMessages([this] {
    // The handler or the delegate may let go of the last outside reference; this one keeps the
    // controller alive until webView_ has been used below.
    auto keepAlive = self();
    didFinishLoadCompletelyWithError(nullptr);
    if (auto delegate = delegate_.lock()) delegate->webViewControllerDidFinishLoad(keepAlive);
    if (webView_) webView_->invalidateIntrinsicContentSize();
  });
}

bool TVXWebViewController::isSupersededNavigation(const tvx::ErrorRef& error) const {
  // Only a navigation that this controller's own next load ended: its handler was already ended
  // by that load. Any other cancellation (the page's, the web view's) goes to the delegate,
  // whose setting decides whether it is a failure.
  return startingOwnLoad_ && error && error->domain() == tvx::kURLErrorDomain && error->code() == tvx::kURLErrorCancelled;
}

void TVXWebViewController::webViewDidFailNavigation(const tvx::WebViewRef&, const tvx::ErrorRef& error) {
  // The check must happen now and not in the queued event: startingOwnLoad_ is set only while the
  // new load is being started.
  if (isSupersededNavigation(error)) return;
  afterPendingMessages([this, error] {
    auto keepAlive = self();
    failLoad(error);
  });
}

void TVXWebViewController::webViewDidFailProvisionalNavigation(const tvx::WebViewRef&, const tvx::ErrorRef& error) {
  // Taken out and cleared in one step, so that a refusal can explain this failure but never a
  // later one.
  auto refused = std::exchange(refusedResponseError_, nullptr);
  if (isSupersededNavigation(error)) return;
  // Refusing a response makes WebKit report an interrupted load. Only that error is replaced by
  // the delegate's own reason; any other failure is passed on as it is.
  auto failure = refused && error && error->domain() == tvx::kWebKitLoadErrorDomain &&
                         error->code() == tvx::kWebKitErrorFrameLoadInterruptedByPolicyChange
                     ? refused
                     : error;
  afterPendingMessages([this, failure] {
    auto keepAlive = self();
    failLoad(failure);
  });
}

void TVXWebViewController::webViewDecidePolicyForNavigationResponse(const tvx::WebViewRef&, const tvx::WebResponse& response,
                                                                    std::function<void(tvx::NavigationResponsePolicy)> decisionHandler) {
  auto delegate = delegate_.lock();
  // Overwritten for each response, so an accepted one also clears the reason left by an earlier
  // refusal.
  refusedResponseError_ = delegate ? delegate->webViewControllerErrorForMainDocumentResponse(self(), response) : nullptr;
  decisionHandler(refusedResponseError_ ? tvx::NavigationResponsePolicy::Cancel : tvx::NavigationResponsePolicy::Allow);
}

void TVXWebViewController::webViewWebContentProcessDidTerminate(const tvx::WebViewRef&) {
  // Everything queued came from the process that has ended, so it is thrown away before the
  // delegate hears of it.
  dropPendingScriptMessages();
  if (auto delegate = delegate_.lock()) delegate->webViewControllerWebContentProcessDidTerminate(self());
}

tvx::WebViewRef TVXWebViewController::webViewCreateWebView(const tvx::WebViewRef&, const std::shared_ptr<tvx::WebViewConfiguration>&,
                                                           const tvx::NavigationAction& action, const tvx::WindowFeatures&) {
  if (auto delegate = delegate_.lock()) delegate->webViewControllerOpenNewTabWithRequest(self(), action.request);
  // Returning null tells WebKit to open no window; the request is left to the delegate, and
  // without one nothing happens.
  return nullptr;
}

void TVXWebViewController::enqueueScriptMessage(const tvx::ScriptMessage& message) { enqueueScriptMessage(tvx::ScriptMessage(message)); }

void TVXWebViewController::enqueueScriptMessage(tvx::ScriptMessage&& message) {
  TVX_CHECK_MAIN_THREAD();
  // Messages that arrive after the content process has ended are ignored, in line with the drop in
  // deliverPendingScriptMessages.
  if (webView_ && webView_->isWebContentProcessTerminated()) return;
  // The direct way is open only while nothing is waiting. Otherwise a new message would overtake
  // older messages and events.
  if (pendingMessages_.empty() && takeFromTurnBudget()) {
    auto keepAlive = self();
    didReceiveScriptMessage(std::move(message));
    return;
  }
  // This cannot wrap below zero, because a message is queued only if it fits into the room that is
  // left.
  size_t room = pendingMessageBytesLimit_ - pendingMessageBytes_;
  bool full = pendingMessageCount_ >= kMaxPendingScriptMessages;
  // The room is passed as the limit, so counting a huge body stops early, and with a full queue
  // the body is not measured at all.
  size_t bytes = full ? 0 : message.name.size() + approximateBytes(message.body, room);
  // Example: with a limit of 100 and 70 bytes waiting the room is 30. A 10-byte text sent to
  // tvxVMSGHandler counts 14 + 26 = 40, so it is dropped.
  if (full || bytes > room) {
    // One event per burst: the flag stays set until the queue has emptied or been dropped, however
    // many messages are lost meanwhile.
    if (!droppingMessages_) {
      droppingMessages_ = true;
      TVXPostErrorEvent(context_, "Too many script messages waiting (%@ messages, %@ bytes). Dropping messages.",
                        static_cast<int64_t>(pendingMessageCount_), static_cast<int64_t>(pendingMessageBytes_));
    }
    return;
  }
  pendingMessages_.push_back({std::move(message), bytes, nullptr});
  ++pendingMessageCount_;
  pendingMessageBytes_ += bytes;
  scheduleNextTurn();
}

void TVXWebViewController::scriptMessagesDropped() {
  TVX_CHECK_MAIN_THREAD();
  if (droppingMessages_) return;  // this burst has had its event
  TVXPostErrorEvent(context_, "Too many script messages waiting (in the web view: at most %@ messages, %@ bytes). Dropping messages.",
                    static_cast<int64_t>(tvx::kMaxScriptMessagesInFlight), static_cast<int64_t>(tvx::kMaxScriptMessageBytesInFlight));
  // A burst of this queue's own ends once it has emptied; an empty one has none going on.
  droppingMessages_ = !pendingMessages_.empty();
}

bool TVXWebViewController::takeFromTurnBudget() {
  // A slice of real time: it bounds the main thread's work, which mock time does not stand for.
  auto now = std::chrono::steady_clock::now();
  // The first message of a turn starts the clock and books the next turn, which is what closes
  // this one.
  if (!turnOpen_) {
    turnOpen_ = true;
    handledThisTurn_ = 0;
    turnStart_ = now;
    scheduleNextTurn();
  }
  if (handledThisTurn_ >= kScriptMessagesPerTurn) return false;
  // The time check spares the first message, so every turn handles at least one and the queue
  // keeps moving even when single messages are slow.
  if (handledThisTurn_ > 0 && now - turnStart_ >= std::chrono::nanoseconds(kScriptMessageSliceNanoseconds)) return false;
  ++handledThisTurn_;
  return true;
}

void TVXWebViewController::scheduleNextTurn() {
  // At most one turn is booked at a time, so callers may ask as often as they like.
  if (nextTurnScheduled_) return;
  nextTurnScheduled_ = true;
  std::weak_ptr<TVXWebViewController> weakSelf = self();
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // Both flags are cleared before delivery, so that delivery can open a new turn and book the
    // one after it.
    self->nextTurnScheduled_ = false;
    self->turnOpen_ = false;
    self->deliverPendingScriptMessages();
  });
}

void TVXWebViewController::deliverPendingScriptMessages() {
  auto keepAlive = self();
  if (webView_ && webView_->isWebContentProcessTerminated()) {
    dropPendingScriptMessages();
    return;
  }
  while (!pendingMessages_.empty()) {
    // Events cost no budget, only messages do. Returning here loses nothing, because
    // takeFromTurnBudget booked the next turn when it opened this one.
    if (!pendingMessages_.front().event && !takeFromTurnBudget()) return;  // the next turn goes on
    // The entry leaves the queue before it runs, since its handler may add entries or clear the
    // queue.
    PendingMessage next = std::move(pendingMessages_.front());
    pendingMessages_.pop_front();
    if (next.event) {
      next.event();
      continue;
    }
    // Events return to the loop above because they were never counted, neither in number nor in
    // bytes.
    --pendingMessageCount_;
    pendingMessageBytes_ -= next.bytes;
    didReceiveScriptMessage(std::move(next.message));
  }
  // Reached only with an empty queue: the burst is over, and the next overflow posts a new event.
  droppingMessages_ = false;
}

void TVXWebViewController::dropPendingScriptMessages() {
  // Waiting navigation events go as well, so a finish or failure still queued is not reported.
  pendingMessages_.clear();
  pendingMessageCount_ = 0;
  pendingMessageBytes_ = 0;
  droppingMessages_ = false;
}

void TVXWebViewController::afterPendingMessages(std::function<void()> event) {
  if (pendingMessages_.empty()) {
    // With nothing waiting the event runs at once, before this method returns.
    event();
    return;
  }
  std::weak_ptr<TVXWebViewController> weakSelf = self();
  // The entry counts no bytes and keeps the current generation. Example: a finish queued under
  // generation 4 is skipped if loadRequest raises the number to 5 before its turn.
  pendingMessages_.push_back({{}, 0, [weakSelf, generation = loadGeneration_, event = std::move(event)] {
                                auto self = weakSelf.lock();
                                if (self && self->loadGeneration_ == generation) event();
                              }});
  scheduleNextTurn();
}

void TVXWebViewController::didReceiveScriptMessage(const tvx::ScriptMessage& message) { didReceiveScriptMessage(tvx::ScriptMessage(message)); }

void TVXWebViewController::didReceiveScriptMessage(tvx::ScriptMessage&& message) {
  TVX_CHECK_MAIN_THREAD();
  auto keepAlive = self();
  auto delegate = delegate_.lock();
  if (message.name == TVXScriptMessageHandlerNameIFrameLoad) {
    // Each sub-frame that loads gives the delegate another finish call, so it can get several for
    // one page. The main frame is left out because webViewDidFinishNavigation reports it.
    if (!message.frameInfo.isMainFrame && delegate) delegate->webViewControllerDidFinishLoad(keepAlive);
    return;
  }
  if (message.name != TVXScriptMessageHandlerNameVMSG) return;
  if (!message.body.isString()) {
    TVXPostErrorEvent(context_, "VMSGs must be of type NSString. Invalid VMSG : %@", message.body);
    return;
  }
  // The text moves into the parsed URL, which goes on to the delegate: the delegate does not
  // parse it again, and no copy of it is made on the way.
  std::string text = std::move(message.body).takeStringValue();
  auto url = tvx::URL::parse(std::move(text));
  if (!url) {
    TVXPostErrorEvent(nullptr, "Failed to create NSURL from URL string: %@", text);
    TVXPostErrorEvent(context_, "Cannot create URL from VMSG string. String: %@", text);
    return;
  }
  // The request carries only the sender; the message URL itself is passed to the delegate as a
  // separate argument.
  tvx::WebRequest request;
  // The page that sent it: the sending frame's document, which for a sub-frame is not the
  // main page.
  request.mainDocumentURL = message.frameInfo.request.url().empty() ? webView_->URL() : message.frameInfo.request.url();
  if (delegate) delegate->webViewControllerDidReceiveMessageURL(keepAlive, request, std::move(*url));
}
