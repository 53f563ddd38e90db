/*
 * Shows web content over a native ad in a view that stays hidden until it is told to appear.
 * Notifications from the native ad context trigger loading, showing and hiding, and a loaded
 * page's messages travel back to that context as calls to its sendMessageToNativeJs function. The
 * parameters of a load are kept until it finishes, when their id becomes the overlay's identifier
 * and is attached to outgoing messages. The document URL recorded at load time decides which
 * navigations stay inside the overlay. Instances have to come from the factory, since observing
 * needs a shared pointer to the finished view.
 */
#include "native_ads/TVXOverlayView.h"

#include <cctype>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXViewLayout.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeRenderingUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "web/TVXURLOpener.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

// A value of the wrong type counts as missing, while an empty string counts as present.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// The actual arguments sit one level down in the user info. The result need not be a dictionary,
// so code that writes to it has to check first.
tvx::Value parametersOf(const tvx::Value& userInfo) {
  return TVXObjectForKeyIfIsKindOfClass(userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
}

// URL schemes are case-insensitive, so "HTTPS" has to match "https" in the navigation check. The
// cast to unsigned char is needed because tolower is undefined for negative values. A missing URL
// gives an empty scheme, which matches none of those compared.
std::string lowercaseScheme(const std::optional<tvx::URL>& url) {
  std::string scheme = url ? url->scheme() : std::string();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

std::shared_ptr<TVXOverlayView> TVXOverlayView::create(TVXEventContextRef context,
                                                       const std::shared_ptr<TVXNativeAdContext>& nativeAdContext,
                                                       std::string messageType) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXOverlayView(std::move(context), nativeAdContext, std::move(messageType)));
  // These two steps need a shared pointer to the view, which does not exist yet inside the
  // constructor. The handler takes a weak one, so the view does not keep itself alive through its
  // own member.
  view->actionURLHandler_ = std::make_shared<TVXActionURLHandler>(std::weak_ptr<tvx::Object>(view));
  view->observeNativeAdContext();
  return view;
}

TVXOverlayView::TVXOverlayView(TVXEventContextRef context, const std::shared_ptr<TVXNativeAdContext>& nativeAdContext,
                               std::string messageType)
    : tvx::View(tvx::Rect()),
      nativeAdContext_(nativeAdContext),
      nativeAdContextObservers_(std::make_shared<TVXObserverCollection>()),
      context_(std::move(context)),
      HTMLLoadedMessageType_(std::move(messageType)) {
  // Loading does not reveal the view; it stays hidden until the show notification arrives.
  setHidden(true);
}

TVXOverlayView::~TVXOverlayView() {
  nativeAdContextObservers_.reset();
  overlayViewObservers_.reset();
}

// Subscribes to this one context, so several overlays with different contexts do not react to each
// other. If the context is already gone nothing is observed, and content can then come only from a
// direct request load.
void TVXOverlayView::observeNativeAdContext() {
  auto nativeAdContext = nativeAdContext_.lock();
  if (!nativeAdContext) return;
  // The observer blocks are owned by the view through its collection, so a strong capture would
  // form a cycle. A block that runs after the view has died does nothing.
  std::weak_ptr<TVXOverlayView> weak = self();
  auto mainQueue = tvx::OperationQueue::mainQueue();
  nativeAdContextObservers_->addObserverForName(TVXNotificationNativeJSLoadOverlayWebView, nativeAdContext, mainQueue,
                                                [weak](const tvx::Notification& notification) {
                                                  if (auto self = weak.lock()) self->handleLoadOverlayWebViewWithUserInfo(notification.userInfo);
                                                });
  nativeAdContextObservers_->addObserverForName(TVXNotificationNativeJSShowOverlayView, nativeAdContext, mainQueue,
                                                [weak](const tvx::Notification&) {
                                                  if (auto self = weak.lock()) self->handleShowOverlayView();
                                                });
  nativeAdContextObservers_->addObserverForName(TVXNotificationOverlayHideOverlayView, nativeAdContext, mainQueue,
                                                [weak](const tvx::Notification&) {
                                                  if (auto self = weak.lock()) self->handleHideOverlayView();
                                                });
}

// Also clears the document URL, so a caller that rebuilds the web view has to set the URL
// afterwards. It is harmless when there is no web view yet.
void TVXOverlayView::removeOverlaySubview() {
  overlayViewObservers_.reset();
  if (overlayWebViewController_) {
    if (auto webView = overlayWebViewController_->webView()) webView->removeFromSuperview();
  }
  overlayWebViewController_.reset();
  documentURL_.reset();
}

void TVXOverlayView::addOverlaySubview() {
  TVX_CHECK_MAIN_THREAD();
  // Drops the previous web view and its observers first, so at most one web view is attached and a
  // hide message is not handled twice.
  removeOverlaySubview();
  auto configuration = TVXWebViewConfiguration::fromSetting(tvx::settings::NativeOverlayWebViewConfiguration.name);
  overlayWebViewController_ =
      TVXWebViewController::create(tvx::Rect(), context_, configuration, std::static_pointer_cast<TVXWebViewControllerDelegate>(self()));
  auto webView = overlayWebViewController_->webView();
  webView->scrollView().bounces = false;
  // A clear background lets the ad show through wherever the page itself paints nothing.
  webView->setBackgroundColor(tvx::Color{0, 0, 0, 0});
  webView->setHidden(false);
  webView->setAccessibilityIdentifier("overlayWebView");
  // Must be off before the fill constraints are added, or the constraints derived from the web
  // view's empty initial frame would conflict with them.
  webView->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(webView);
  TVXFillSuperview(webView);

  // These observers listen for messages sent with this overlay as the object, unlike the earlier
  // ones tied to the ad context. They live as long as the web view does.
  overlayViewObservers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXOverlayView> weak = self();
  auto mainQueue = tvx::OperationQueue::mainQueue();
  for (const char* name : {TVXNotificationOverlayHideOverlayView, TVXNotificationOverlayHideValidator}) {
    overlayViewObservers_->addObserverForName(name, self(), mainQueue, [weak](const tvx::Notification&) {
      if (auto self = weak.lock()) self->handleHideOverlayView();
    });
  }
  overlayViewObservers_->addObserverForName(TVXNotificationOverlayWebViewSendMessageToNativeJS, self(), mainQueue,
                                            [weak](const tvx::Notification& notification) {
                                              if (auto self = weak.lock()) self->handleSendMessageToNativeJSWithUserInfo(notification.userInfo);
                                            });
}

void TVXOverlayView::handleLoadOverlayWebViewWithUserInfo(const tvx::Value& userInfo) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value parameters = parametersOf(userInfo);
  std::optional<std::string> html = stringForKey(parameters, "overlayHtml");
  std::string baseURL = TVXNativeHTMLBaseURLString(stringForKey(parameters, "baseUrl"));
  // Checked before anything is touched, so a bad message leaves the current overlay content in
  // place.
  if (!html) {
    TVXPostErrorEvent(context_, "Ignoring overlay view load. Missing or invalid argument. %@", parameters);
    return;
  }
  // HTML loads reuse an existing web view, whereas a request load always builds a new one.
  if (!overlayWebViewController_) addOverlaySubview();
  // Set after the web view is created, since that step clears it, and before the load starts, so
  // the navigation check can recognise the overlay's own document.
  documentURL_ = tvx::URL::parse(baseURL);
  loadOverlayUserInfo_ = parameters;
  overlayWebViewController_->loadHTMLString(*html, baseURL);
}

void TVXOverlayView::loadOverlayWebViewWithRequest(const tvx::WebRequest& request, const tvx::Value& userInfo) {
  TVX_CHECK_MAIN_THREAD();
  // Comes first because it resets the document URL that the next line fills in.
  addOverlaySubview();
  documentURL_ = tvx::URL::parse(request.url());
  loadOverlayUserInfo_ = parametersOf(userInfo);
  overlayWebViewController_->loadRequest(request);
}

void TVXOverlayView::handleShowOverlayView() {
  // Posted before the flag changes, so an observer that runs during the post still finds the view
  // hidden. Hiding follows the same order.
  TVXPostNotification(TVXNotificationOverlayViewVisible, self());
  setHidden(false);
}

void TVXOverlayView::handleHideOverlayView() {
  TVXPostNotification(TVXNotificationOverlayViewHidden, self());
  setHidden(true);
}

void TVXOverlayView::handleSendMessageToNativeJSWithUserInfo(const tvx::Value& userInfo) {
  tvx::Value parameters = parametersOf(userInfo);
  // A message without usable parameters is still forwarded, as an empty dictionary that can take
  // the id below.
  if (!parameters.isDictionary()) parameters = tvx::Value(tvx::Dictionary());
  // An id string supplied by the page wins. With the identifier "a", empty parameters become {id:
  // "a"}, while {id: "b"} stays as it is.
  if (!stringForKey(parameters, "id") && overlayIdentifier_) parameters.set("id", *overlayIdentifier_);
  sendToNativeAdContext(parameters);
}

void TVXOverlayView::sendToNativeAdContext(const tvx::Value& parameters) {
  // The context is held weakly, so once it is gone messages are dropped silently.
  if (auto nativeAdContext = nativeAdContext_.lock()) nativeAdContext->asyncEvaluateFunction("sendMessageToNativeJs", parameters);
}

void TVXOverlayView::webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) {
  // The id has to be read before the stored parameters are cleared on the next line. Until this
  // point, messages from the page still carry the identifier of the previous load.
  overlayIdentifier_ = stringForKey(loadOverlayUserInfo_, "id");
  loadOverlayUserInfo_ = tvx::Value();
  tvx::Value message = tvx::Value::dictionary({{"messageType", HTMLLoadedMessageType_}});
  if (overlayIdentifier_) message.set("id", *overlayIdentifier_);
  sendToNativeAdContext(message);
}

void TVXOverlayView::webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&, const tvx::ErrorRef& error) {
  webViewDidFailWithError(error);
}

void TVXOverlayView::webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) {
  // A dead content process is treated like a failed load, so it ends in the same reporting and
  // cleanup.
  webViewDidFailWithError(TVXErrorWithInternalCodeAndDescription(22, "Web content process terminated."));
}

// Forgets the identifier, so later messages are not credited to an overlay that failed. The web
// view stays attached, and a missing error object is reported with empty text.
void TVXOverlayView::webViewDidFailWithError(const tvx::ErrorRef& error) {
  TVXPostErrorEvent(context_, "Failed to load overlay view load. %@", error ? error->localizedDescription() : std::string());
  overlayIdentifier_.reset();
  loadOverlayUserInfo_ = tvx::Value();
}

void TVXOverlayView::webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest&) {
  TVXPostErrorEvent(context_, "Creating new web views from overlay views not supported.");
}

// Returns true to let the web view load the request itself. The checks run in order: empty URLs,
// message URLs, subframes, the overlay's own document, and finally links leading elsewhere.
bool TVXOverlayView::webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&, const tvx::WebRequest& request,
                                                                 tvx::NavigationType) {
  if (request.url().empty()) return false;
  auto url = tvx::URL::parse(request.url());
  std::string scheme = lowercaseScheme(url);
  // Comes before the frame test, so subframes can send messages too. Such a URL is a command for
  // the handler and must not be loaded as a page.
  if (scheme == TVXVMSGScheme) {
    actionURLHandler_->handleActionURLRequest(request);
    return false;
  }
  // A request without a main document URL is treated as main frame, which puts it through the
  // stricter checks below.
  bool mainFrame = request.mainDocumentURL.empty() || request.mainDocumentURL == request.url();
  if (!mainFrame) return true;
  // Fragments are ignored so that a jump from "page" to "page#top" stays in the overlay instead of
  // being opened outside.
  if (url && documentURL_ && TVXURLsAreEqualIgnoringFragment(url, documentURL_)) return true;
  if (url && (scheme == "http" || scheme == "https")) {
    // Another web page is handed to the URL opener and refused here, so following a link does not
    // replace the overlay's content.
    TVXOpenURLForAdInternal(*url, nullptr, tvx::Value(), nullptr);
  } else {
    TVXPostErrorEvent(context_, "Refused a navigation of the overlay to %@.", request.url());
  }
  return false;
}
