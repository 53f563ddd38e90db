/*
 * Shows a creative in a web view, tracks one load at a time, and decides which navigations stay in
 * the page and which become actions. The pending completion handler stands for the load in
 * progress: starting a load replaces it, and a finish, a failure or a lost content process uses it
 * up. Events for the page wait in a suspended serial queue until the load finishes, then go out as
 * scripts in order. Touches noted by the gesture recognizer feed the navigation decision and the
 * check made before leaving the app. The web view moves between this view and a placeholder host
 * as the window comes and goes.
 */
#include "web/TVXWebAdView.h"

#include <array>

#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXViewLayout.h"
#include "include/TavrixMobileAds/TavrixMobileAds.h"
#include "interaction_signals/TVXGestureRecognizer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/UTF8.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXDevice.h"
#include "web/TVXJSContext.h"

const char* const TVXNotificationAdViewWebContentProcessDidTerminate = "com.tavrix.ad-view.terminate.did";

namespace {

// The orientation script that a finished load sends, with its change event. Its text depends on
// the orientation alone, so each of the few orientations is built once.
const std::optional<std::string>& loadedPageOrientationScript(tvx::InterfaceOrientation orientation) {
  // The index is the orientation's own numeric value, so slots 0 to 4 cover the values built here.
  // The static is initialised once, on first use.
  static const std::array<std::optional<std::string>, 5> kScripts = [] {
    std::array<std::optional<std::string>, 5> scripts;
    for (size_t i = 0; i < scripts.size(); ++i) {
      scripts[i] = TVXUpdateWebViewOrientationScript(static_cast<tvx::InterfaceOrientation>(i), true);
    }
    return scripts;
  }();
  static const std::optional<std::string> kNone;
  // A value outside the table, such as -1 or 5, yields the empty kNone, and the caller then sends
  // no script. Both returns are references to statics, so they stay valid.
  if (orientation < 0 || static_cast<size_t>(orientation) >= kScripts.size()) return kNone;
  return kScripts[static_cast<size_t>(orientation)];
}

// Finishing a load and changing visibility both ask this, so media suspended at the end of a load
// is under the control of visibilityChanged as well.
bool mediaControlsApply(const TVXWebViewConfiguration& configuration) {
  return configuration.mediaVisibilityControlsEnabled() && tvx::ProcessInfo::isOperatingSystemAtLeastVersion({15, 0, 0});
}

// The lower-cased scheme of a URL string, or nullopt when it is no URL.
std::optional<std::string> lowercaseScheme(const std::string& url) {
  if (url.empty()) return std::nullopt;
  auto parsed = tvx::URL::parse(url);
  if (!parsed || parsed->scheme().empty()) return std::nullopt;
  // Schemes are case-insensitive, so "HTTPS" must come out as "https" for the plain comparisons in
  // the navigation code to match.
  return tvx::lowercased(parsed->scheme());
}

// The script that reads the page's content size.
constexpr const char* kContentSizeScript =
    "(function(){var e=document.documentElement;return e?[e.scrollWidth,e.scrollHeight]:[0,0];})()";

}  // namespace

std::shared_ptr<TVXWebAdView> TVXWebAdView::create(const tvx::Rect& frame, const TVXWebViewConfigurationRef& configuration,
                                                   TVXEventContextRef context) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXWebAdView(frame, configuration, std::move(context)));
  // Set-up is a separate step because it hands out shared and weak pointers to the view, which
  // exist only once a shared pointer owns it. A view built without it has no web view controller
  // or event queue, and the loading methods use both unchecked.
  view->setUp();
  return view;
}

std::shared_ptr<TVXWebAdView> TVXWebAdView::create(const tvx::Rect& frame, TVXEventContextRef context) {
  return create(frame, std::make_shared<TVXWebViewConfiguration>(), std::move(context));
}

TVXWebAdView::TVXWebAdView(const tvx::Rect& frame, const TVXWebViewConfigurationRef& configuration, TVXEventContextRef context)
    : TVXWebAdViewInterface(frame, std::move(context)),
      configuration_(configuration ? configuration->copy() : std::make_shared<TVXWebViewConfiguration>()) {
  // The content kind is set on the view's own configuration object, made in the initialiser, so a
  // null configuration from the caller is fine here.
  configuration_->setContentKind(TVXWebViewContentKind::AdContent);
}

void TVXWebAdView::setUp() {
  auto self = this->self();
  scrollView_ = tvx::ScrollView::create(tvx::Rect());
  insertSubviewAtIndex(scrollView_, 0);

  webViewController_ = TVXWebViewController::create(bounds(), context(), configuration_,
                                                     std::static_pointer_cast<TVXWebViewControllerDelegate>(self));
  auto webView = webViewController_->webView();
  // Read once and kept, so that willMoveToWindow follows the same choice for the whole life of the
  // view even if the setting changes later.
  placeholderViewEnabled_ = tvx::setting(tvx::settings::AdViewPlaceholderViewEnabled);
  // The web view has a parent before this view reaches a window only when the setting is on;
  // otherwise willMoveToWindow adds it for the first time.
  if (placeholderViewEnabled_) TVXPlaceholderView()->addSubview(webView);
  webView->setAutoresizingMask(tvx::ViewAutoresizingFlexibleWidth | tvx::ViewAutoresizingFlexibleHeight);
  webView->setBackgroundColor(tvx::Color::clear());
  webView->setClipsToBounds(true);
  webView->scrollView().bounces = false;
  webView->scrollView().scrollEnabled = configuration_->scrollEnabled();
  setBackgroundColor(tvx::Color::clear());

  eventQueue_ = tvx::OperationQueue::create("com.tavrix.morvik.n.web-ad-view-events");
  // One operation at a time keeps queued events in the order they were dispatched. The queue
  // starts suspended because there is no page yet to receive them.
  eventQueue_->setMaxConcurrentOperationCount(1);
  eventQueue_->setSuspended(true);

  gestureRecognizer_ = tvx::adoptMainThreadObject(new TVXGestureRecognizer());
  gestureRecognizer_->setDelegate(std::static_pointer_cast<tvx::GestureRecognizerDelegate>(self));
  addGestureRecognizer(gestureRecognizer_);

  // The handler gets a weak pointer: the view owns the handler, and a strong one back would keep
  // both alive for ever.
  actionURLHandler_ = std::make_shared<TVXActionURLHandler>(std::weak_ptr<tvx::Object>(self));
}

TVXWebAdView::~TVXWebAdView() {
  if (eventQueue_) eventQueue_->cancelAllOperations();
  // A load still pending ends with the view, so its caller does not wait for ever.
  endSupersededLoad(loadCompletionHandler_);
  // The web view may sit in the placeholder host, which outlives this view.
  if (webViewController_ && webViewController_->webView()) webViewController_->webView()->removeFromSuperview();
}

// Loading.

TVXWebAdView::LoadCompletionHandler TVXWebAdView::startLoad(LoadCompletionHandler completionHandler) {
  // Events still waiting were meant for the page being replaced, so they are dropped, and the
  // queue is held again until the new page finishes.
  eventQueue_->cancelAllOperations();
  eventQueue_->setSuspended(true);
  LoadCompletionHandler previous = std::move(loadCompletionHandler_);
  // An empty handler means "no load pending" to loadCompletedWithError, so a caller that passes
  // none gets a do-nothing function in its place. The earlier handler is returned, not called, so
  // that the caller can end it once the new load is under way.
  loadCompletionHandler_ = completionHandler ? std::move(completionHandler) : [](const tvx::ErrorRef&) {};
  return previous;
}

void TVXWebAdView::endSupersededLoad(const LoadCompletionHandler& previous) {
  // A new load ends the one before it, as the web view ends that navigation.
  if (previous) previous(TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
}

void TVXWebAdView::loadHTMLString(const std::string& html, const std::string& baseURL, LoadCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  auto previous = startLoad(std::move(completionHandler));
  // The controller reports a load it refuses before networking is allowed only to a handler;
  // that refusal (request error 2) completes this load. Its other outcomes arrive through the
  // delegate calls.
  auto weakSelf = tvx::weakFrom(this);
  webViewController_->loadHTMLString(html, baseURL, [weakSelf](const tvx::ErrorRef& error) {
    if (!error || error->domain() != TVXErrorDomain || error->code() != 2) return;
    // A delegate call may already have completed this load; without the loading check the refusal
    // would then be reported as a second completion.
    if (auto self = weakSelf.lock(); self && self->isPageLoading()) self->loadCompletedWithError(error);
  });
  // Runs last because the old handler is outside code that may start a load of its own. That load
  // then properly supersedes this one, instead of being overtaken by it.
  endSupersededLoad(previous);
}

void TVXWebAdView::loadURL(const std::string& url, LoadCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  auto previous = startLoad(std::move(completionHandler));
  // No handler is passed here, so the outcome arrives through the delegate calls alone.
  webViewController_->loadRequest(tvx::WebRequest(url));
  endSupersededLoad(previous);
}

void TVXWebAdView::webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) {
  // Released before the completion handler runs, and also when no load is pending. An event
  // dispatched from the handler thus finds the queue running and is not measured against the queue
  // limit.
  eventQueue_->setSuspended(false);
  if (isPageLoading()) loadCompletedWithError(nullptr);
}

void TVXWebAdView::webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&, const tvx::ErrorRef& error) {
  // With the setting off, a cancelled navigation leaves the load pending. Otherwise the
  // cancellation of a replaced navigation could complete the newer load with an error. The pending
  // load then ends by a later finish or failure, a new load, or the destructor.
  if (error && error->domain() == tvx::kURLErrorDomain && error->code() == tvx::kURLErrorCancelled &&
      !tvx::setting(tvx::settings::RespectWebViewURLCancelledErrors)) {
    return;
  }
  if (!isPageLoading()) return;
  loadCompletedWithError(TVXErrorWithRequestCodeAndDescription(2, error ? error->localizedDescription() : std::string()));
}

void TVXWebAdView::webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) {
  // Observers of the notification and the load's handler may drop their references to the view;
  // this one keeps it alive until the method returns.
  auto keepAlive = self();
  TVXPostNotification(TVXNotificationAdViewWebContentProcessDidTerminate, keepAlive);
  if (isPageLoading()) loadCompletedWithError(TVXErrorWithInternalCodeAndDescription(22, "Web content process terminated."));
}

// Ends the pending load exactly once, for success and failure alike. The timestamp and media
// suspension apply to both outcomes; the orientation script and the size measurement follow only a
// success.
void TVXWebAdView::loadCompletedWithError(const tvx::ErrorRef& error) {
  if (!loadCompletionHandler_) {
    TVXPostErrorEvent(context(), "Method must not be called multiple times.");
    return;
  }
  auto webView = webViewController_->webView();
  if (mediaControlsApply(*configuration_)) {
    std::weak_ptr<tvx::WebView> weakWebView = webView;
    // Posted to the main queue, so it runs after the current call has unwound. The weak pointer
    // lets the web view go in the meantime.
    tvx::DispatchQueue::main()->async([weakWebView] {
      if (auto view = weakWebView.lock()) view->setAllMediaPlaybackSuspended(true);
    });
  }
  // Set before the handler runs, because navigation decisions treat a timestamp of 0 as a page
  // that has never loaded and measure the click delay from this moment.
  loadCompletedTimestamp_ = TVXTimeIntervalSinceBoot();
  // Taken out and cleared before the call, as the handler may start another load and install a new
  // handler. Clearing afterwards would wipe that one. The explicit null is needed because a
  // moved-from std::function has no guaranteed state.
  LoadCompletionHandler handler = std::move(loadCompletionHandler_);
  loadCompletionHandler_ = nullptr;
  handler(error);
  if (error) return;
  // The status bar orientation is the fallback for a view outside a window; the scene's own
  // orientation wins when there is one.
  tvx::InterfaceOrientation orientation = tvx::Application::sharedApplication()->statusBarOrientation();
  if (auto window = this->window()) {
    if (auto scene = window->windowScene()) orientation = scene->interfaceOrientation();
  }
  if (const auto& script = loadedPageOrientationScript(orientation)) asyncEvaluateScript(*script);
  measureContentSize();
}

void TVXWebAdView::measureContentSize() {
  auto weakSelf = tvx::weakFrom(this);
  webViewController_->asyncEvaluateJavaScriptFromString(kContentSizeScript, [weakSelf](const tvx::Value& result, const tvx::ErrorRef&) {
    auto self = weakSelf.lock();
    // The answer comes later, so the view may be gone. Any result other than a two-item array
    // keeps the previous size; [320, 50] makes the intrinsic size 320 by 50 and asks layout to
    // read it again.
    if (!self || !result.isArray() || result.arrayValue().size() != 2) return;
    self->contentSize_ = {result.arrayValue()[0].doubleValue(), result.arrayValue()[1].doubleValue()};
    self->invalidateIntrinsicContentSize();
  });
}

tvx::Size TVXWebAdView::intrinsicContentSize() const { return contentSize_; }

// Events to the creative.

void TVXWebAdView::dispatchSDKEvent(const std::string& name, const std::optional<tvx::Dictionary>& parameters) {
  tvx::Dictionary built{{"version", TVXSDKVersionString}, {"device", TVXDevice::sharedInstance()->deviceSubmodel()}};
  if (parameters) TVXMutableDictionaryMergeWithDictionary(built, *parameters);
  auto limit = tvx::setting(tvx::settings::WebAdViewMaxQueuedScripts);
  // The limit counts only while the page is not ready, and it is the newest event that is lost:
  // with a limit of 100 and 100 waiting, the next is dropped and the earlier ones stay in order.
  if (eventQueue_->isSuspended() && static_cast<int64_t>(eventQueue_->operationCount()) >= limit) {
    TVXPostErrorEvent(context(), "Event queue is full. Dropping the event.\nname: %@\nparameters: %@", name,
                      parameters ? tvx::Value(*parameters) : tvx::Value());
    return;
  }
  // Once the page has loaded and nothing waits, the event goes straight to the main queue,
  // behind everything the queue already sent; the order stays the order of dispatch.
  if (!eventQueue_->isSuspended() && eventQueue_->operationCount() == 0) {
    asyncEvaluateFunction(name, tvx::Value(std::move(built)));
    return;
  }
  auto weakSelf = tvx::weakFrom(this);
  // The view owns the queue, so the operation holds it weakly. The parameters are moved into the
  // operation and remain valid until it runs.
  eventQueue_->addOperation([weakSelf, name, built = tvx::Value(std::move(built))] {
    if (auto self = weakSelf.lock()) self->asyncEvaluateFunction(name, built);
  });
}

void TVXWebAdView::asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) {
  asyncEvaluateScript(TVXJSScriptForFunctionName(name, parameters));
}

void TVXWebAdView::asyncEvaluateScript(const std::string& script) { webViewController_->asyncEvaluateJavaScriptFromString(script); }

void TVXWebAdView::visibilityChanged(bool visible) {
  TVX_CHECK_MAIN_THREAD();
  // Sent as the strings "1" and "0". Before the page has loaded the event waits in the queue,
  // while the media call below takes effect at once.
  dispatchSDKEvent("onAdVisibilityChanged", tvx::Dictionary{{"visible", visible ? "1" : "0"}});
  if (!mediaControlsApply(*configuration_)) return;
  webViewController_->webView()->setAllMediaPlaybackSuspended(!visible);
}

// Holding actions.

void TVXWebAdView::bufferNotificationsUntilAdAvailableToDelegate(const tvx::ObjectRef& ad) {
  TVX_CHECK_MAIN_THREAD();
  // Pausing comes before registering, so the notification can only follow the pause and undo it.
  // The observer is limited to this ad, and another ad being attached does not release the
  // actions.
  actionURLHandler_->pauseBufferedActions();
  bufferObservers_ = std::make_shared<TVXObserverCollection>();
  auto weakSelf = tvx::weakFrom(this);
  bufferObservers_->addObserverForName(TVXNotificationAdAttachedToFormat, ad, nullptr, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->actionURLHandler_->resumeBufferedActions();
  });
}

// Navigation.

TVXWebAdViewNavigation TVXWebAdViewNavigationForRequest(const tvx::WebRequest& request, tvx::NavigationType type,
                                                        const TVXWebAdViewNavigationState& state) {
  // The order of the tests decides the outcome. The function works from the request and the given
  // state alone, so it acts on nothing itself; the caller carries out the Action result.
  auto scheme = lowercaseScheme(request.url());
  if (!scheme) return TVXWebAdViewNavigation::Cancel;
  if (*scheme == "about") return TVXWebAdViewNavigation::Allow;
  // Placed before the loading test, so a request with another scheme becomes an action even while
  // the page is still loading.
  if (*scheme != "http" && *scheme != "https") return TVXWebAdViewNavigation::Action;
  // The page's own loads go on until it has loaded.
  if (state.pageLoading) return TVXWebAdViewNavigation::Allow;
  // A request that differs from the current page only in its fragment, such as the same address
  // with "#top" added, is cancelled and does not count as a click.
  if (TVXURLsAreEqualIgnoringFragment(TVXURLFromString(request.url()), TVXURLFromString(state.currentURL))) {
    return TVXWebAdViewNavigation::Cancel;
  }
  // The delay must be exceeded, not just reached: with a delay of 0.5, a request at 0.5 seconds
  // loads in the page and one at 0.6 can be an action, given a touch.
  bool validClick = type != tvx::NavigationType::BackForward && type != tvx::NavigationType::Reload &&
                    state.secondsSinceLoad > state.clickDelay && state.touched;
  // A main document URL that differs from the request marks content loaded inside the page, such
  // as a frame, which stays there even after a touch. An empty one counts as a main load.
  bool subResource = !request.mainDocumentURL.empty() && request.mainDocumentURL != request.url();
  return validClick && !subResource ? TVXWebAdViewNavigation::Action : TVXWebAdViewNavigation::Allow;
}

bool TVXWebAdView::webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& request,
                                                               tvx::NavigationType type) {
  TVXWebAdViewNavigationState state;
  // The zero test covers the time before any load has completed, and isPageLoading covers later
  // loads. While this is true, secondsSinceLoad is not looked at for web requests.
  state.pageLoading = loadCompletedTimestamp_ == 0 || isPageLoading();
  state.secondsSinceLoad = TVXTimeIntervalSinceBoot() - loadCompletedTimestamp_;
  state.clickDelay = tvx::setting(tvx::settings::ForceLoadInWebViewDelay);
  state.touched = touched_;
  state.currentURL = webViewController_->webView()->URL();
  switch (TVXWebAdViewNavigationForRequest(request, type, state)) {
    case TVXWebAdViewNavigation::Allow: return true;
    case TVXWebAdViewNavigation::Cancel: return false;
    case TVXWebAdViewNavigation::Action: break;
  }
  auto scheme = lowercaseScheme(request.url());
  bool web = scheme == "http" || scheme == "https" || scheme == TVXVMSGScheme;
  // Web requests already passed the touch and delay tests on their way to Action, and
  // TVXVMSGScheme requests need no touch. Any other scheme must have a recent one. Whatever
  // happens here, the web view does not load the request.
  if (web || mayLeaveApp(request, "a navigation")) actionURLHandler_->handleActionURLRequest(request);
  return false;
}

void TVXWebAdView::webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& request) {
  // The touch check covers every scheme here, http and https included, since a new window does not
  // pass through the navigation decision.
  if (mayLeaveApp(request, "a new window")) actionURLHandler_->handleActionURLRequest(request);
}

bool TVXWebAdView::mayLeaveApp(const tvx::WebRequest& request, const char* what) {
  auto window = static_cast<uint64_t>(kLeaveAppTouchWindowSeconds * 1e9);
  // The limit is inclusive and in nanoseconds, so a window of 2 seconds would be 2,000,000,000.
  // Testing touched_ first keeps an unset touch time from looking recent shortly after boot.
  if (touched_ && tvx::Clock::shared().nanosecondsSinceBoot() - lastTouchNanoseconds_ <= window) return true;
  TVXPostErrorEvent(context(), "Refused %s to %@ without a recent touch on the ad.", what, request.url());
  return false;
}

// Touches.

bool TVXWebAdView::gestureRecognizerShouldReceiveTouch(tvx::GestureRecognizer&, const tvx::Touch&) {
  // Two records for two questions: the flag tells the navigation decision that a touch has
  // happened, and the time lets mayLeaveApp ask how recent it was. Both are set as the touch
  // arrives, before any navigation it causes.
  touched_ = true;
  lastTouchNanoseconds_ = tvx::Clock::shared().nanosecondsSinceBoot();
  return true;
}

bool TVXWebAdView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(tvx::GestureRecognizer&,
                                                                                        tvx::GestureRecognizer&) {
  // Lets this recognizer run beside the web view's own, so noting touches does not stop scrolling
  // or taps in the page.
  return true;
}

// Window moves, layout and the test-ad label.

void TVXWebAdView::willMoveToWindow(const std::shared_ptr<tvx::Window>& newWindow) {
  TVXView::willMoveToWindow(newWindow);
  auto webView = webViewController_->webView();
  if (newWindow) {
    // Reparenting is skipped when the web view is already here, so a move between windows leaves
    // it in place. Coming back from the placeholder it needs this view's bounds again.
    if (webView->superview() != sharedView()) {
      addSubview(webView);
      webView->setFrame(bounds());
    }
  } else if (placeholderViewEnabled_) {
    // Keeps the web view in a host while this view has no window. With the setting off it simply
    // stays a subview.
    TVXPlaceholderView()->addSubview(webView);
  }
  positionTestAdLabel();
}

void TVXWebAdView::layoutSubviews() {
  TVXView::layoutSubviews();
  auto webView = webViewController_->webView();
  // While the web view sits in the placeholder, its frame is left alone; willMoveToWindow sets it
  // on return.
  if (webView->superview() == sharedView()) webView->setFrame(bounds());
}

void TVXWebAdView::positionTestAdLabel() {
  auto webView = webViewController_ ? webViewController_->webView() : nullptr;
  if (!shouldRenderTestAdLabel_ || !webView) return;
  // The label is made once and lives inside the web view, so it moves with it. Later calls only
  // bring it back above subviews added since.
  if (!testAdLabel_) {
    testAdLabel_ = TVXTestAdLabelForRendering(webView, testAdLabelText_);
    webView->addSubview(testAdLabel_);
    TVXPositionViewInViewWithMargins(testAdLabel_, webView, TVXViewPositionTopCenter, 4, 0, 0, 0);
  }
  webView->bringSubviewToFront(testAdLabel_);
}
