/*
 * Runs the in-app browser: it ties a web view to the header and footer and decides where each
 * navigation goes. Page state flows one way, from the web view's observer and load callbacks into
 * refreshHeader(), updateProgressBar() and the footer buttons; touches flow back through the
 * handlers set in viewDidLoad(). Navigation requests are sorted by TVXBrowserNavigationForURL()
 * and then load here, leave through openURL(), go to the action handler or stop. The web view
 * exists from setUp() on, but the header and footer only once the view is loaded, so code that may
 * run earlier reaches them through browserView().
 */
#include "web/TVXBrowserViewController.h"

#include <algorithm>
#include <cctype>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXViewLayout.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/ActivityViewController.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/MainThreadObject.h"
#include "settings/TVXSettingsDefaults.h"
#include "web/TVXClickURLOpener.h"
#include "web/TVXPresentation.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Actions that change the user's ad preferences; they belong to the SDK core script alone.
bool isPreferenceAction(const std::string& notificationName) {
  return notificationName == TVXNotificationReceivedActionSetPAIDPersonalizationEnabled ||
         notificationName == TVXNotificationReceivedActionResetPAID;
}

}  // namespace

TVXBrowserNavigation TVXBrowserNavigationForURL(std::string_view urlString, bool handleClicks) {
  auto url = tvx::URL::parse(urlString);
  const std::string scheme = url ? lowercased(url->scheme()) : std::string();
  if (scheme == TVXVMSGScheme) return TVXBrowserNavigation::Action;
  if (scheme == "about" || scheme == "http" || scheme == "https") return TVXBrowserNavigation::Load;
  if (scheme.empty() || !handleClicks) return TVXBrowserNavigation::Refuse;
  return TVXBrowserNavigation::OpenOutside;
}

std::shared_ptr<TVXBrowserViewController> TVXBrowserViewController::create(
    const std::shared_ptr<TVXAdContent>& ad, tvx::InterfaceOrientationMask supportedInterfaceOrientations) {
  TVX_CHECK_MAIN_THREAD();
  auto browser = tvx::adoptMainThreadObject(new TVXBrowserViewController(ad, supportedInterfaceOrientations));
  browser->setUp();
  return browser;
}

// The ad is held weakly, so an open browser does not keep it alive. The event context is taken now
// and kept on its own, because it is still needed for error events once the ad is gone.
TVXBrowserViewController::TVXBrowserViewController(const std::shared_ptr<TVXAdContent>& ad, tvx::InterfaceOrientationMask mask)
    : ad_(ad), context_(TVXEventContextForObject(ad)), supportedInterfaceOrientations_(mask) {}

// An observer id of 0 means none was added, as when setUp() never ran.
TVXBrowserViewController::~TVXBrowserViewController() {
  if (webViewController_ && webViewObserver_) webViewController_->webView()->removeObserver(webViewObserver_);
}

// Runs after construction because the delegate and the action handler need a weak reference to an
// object that already has its shared owner. observeWebView() comes last, as it needs the web view
// made here.
void TVXBrowserViewController::setUp() {
  auto self = tvx::sharedFrom(this);
  auto configuration = TVXWebViewConfiguration::fromSetting(TVXSettingsKeyBrowserWebViewConfiguration);
  webViewController_ = TVXWebViewController::create(tvx::Rect(), context_, configuration,
                                                    std::weak_ptr<TVXWebViewControllerDelegate>(self));
  webViewController_->webView()->setAllowsBackForwardNavigationGestures(true);
  std::string viewportScript = tvx::setting(tvx::settings::WebViewZoomableViewportScript);
  if (!viewportScript.empty()) webViewController_->addUserScript(viewportScript, 1, true);
  actionURLHandler_ = std::make_shared<TVXActionURLHandler>(std::weak_ptr<tvx::Object>(self));
  setModalPresentationStyle(static_cast<tvx::ModalPresentationStyle>(tvx::setting(tvx::settings::BrowserPresentationStyle)));
  observeWebView();
}

// Updates are passed to the main queue, so the browser may be gone when one runs; it is looked up
// again inside the inner block. The block takes a copy of the key but reads the value from the web
// view when it runs, so a late update shows the current state, not an old one.
void TVXBrowserViewController::observeWebView() {
  std::weak_ptr<TVXBrowserViewController> weakSelf = tvx::weakFrom(this);
  webViewObserver_ = webViewController_->webView()->addObserver([weakSelf](const std::string& key) {
    TVXDispatchAsyncSafeMainQueue([weakSelf, key] {
      auto self = weakSelf.lock();
      if (!self) return;
      const auto& webView = self->webViewController_->webView();
      if (key == "estimatedProgress") {
        self->updateProgressBar();
      } else if (key == "canGoBack") {
        self->browserView()->footerView()->setBackButtonEnabled(webView->canGoBack());
      } else if (key == "canGoForward") {
        self->browserView()->footerView()->setForwardButtonEnabled(webView->canGoForward());
      } else if (key == "loading") {
        // A stopped load ends without a delegate call; the header follows the web view itself.
        self->refreshHeader();
      }
    });
  });
}

// The call to view() is there for its side effect: it makes the platform run loadView(), which
// sets browserView_.
std::shared_ptr<TVXBrowserView> TVXBrowserViewController::browserView() {
  view();
  return browserView_;
}

// The base class goes first because it makes the root view that viewIfLoaded() returns below.
void TVXBrowserViewController::loadView() {
  tvx::ViewController::loadView();
  const auto& webView = webViewController_->webView();
  browserView_ = TVXBrowserView::create(webView);
  webView->scrollView().contentInsetAdjustmentBehavior = 3;
  auto root = viewIfLoaded();
  root->addSubview(browserView_);
  TVXFillSuperview(browserView_);
  root->setBackgroundColor(tvx::Color::whiteColor());
}

// By now loadView() has set browserView_, which the handler set-up uses directly.
void TVXBrowserViewController::viewDidLoad() { setWebViewUserInterfaceHandlers(); }

void TVXBrowserViewController::viewDidDisappear(bool) { webViewController_->webView()->stopLoading(); }

void TVXBrowserViewController::loadURLReferringURL(const std::optional<tvx::URL>& url,
                                                   const std::optional<tvx::URL>& referringURL) {
  TVX_CHECK_MAIN_THREAD();
  if (!url) return;
  tvx::WebRequest request(url->absoluteString());
  if (referringURL) {
    // Only the host: the creative's page may carry its own data in the path and query.
    request.setValueForHTTPHeaderField(referringURL->host().value_or(""), "Referer");
  }
  webViewController_->loadRequest(request);
}

// The block holds the ad weakly and the URL by copy, but not the browser, so the click still opens
// if the browser closes first.
void TVXBrowserViewController::openURL(const tvx::URL& url) {
  std::weak_ptr<TVXAdContent> weakAd = ad_;
  tvx::DispatchQueue::main()->async([weakAd, url] {
    auto ad = weakAd.lock();
    if (!ad) return;
    tvx::openURLFromClickEvent(url, ad, tvx::Value::dictionary({{TVXNotificationUserInfoKeySkipClickDelegateCallback, true}}));
  });
}

// A URL that does not parse or has no host gives an empty title, so the last page's host does not
// linger.
void TVXBrowserViewController::refreshHeader() {
  const auto& webView = webViewController_->webView();
  auto header = browserView()->headerView();
  auto url = tvx::URL::parse(webView->URL());
  header->setNavigationBarTitle(url ? url->host().value_or("") : "");
  header->setNavigationPageLoadState(webView->isLoading());
}

// The bar animates only forwards. Going from 0.3 to 0.6 slides; a new load that reports 0.1 after
// 0.9 jumps back at once. At 1 the bar slides to the end and is emptied when that animation
// completes, ready for the next load.
void TVXBrowserViewController::updateProgressBar() {
  auto header = browserView()->headerView();
  const float progress = static_cast<float>(webViewController_->webView()->estimatedProgress());
  const float current = header->progressBarValue();
  if (progress < 1) {
    header->setProgressBarToValue(progress, current < progress, nullptr);
    return;
  }
  std::weak_ptr<TVXBrowserViewController> weakSelf = tvx::weakFrom(this);
  header->setProgressBarToValue(1, true, [weakSelf] {
    if (auto self = weakSelf.lock()) self->browserView()->headerView()->resetProgressBar();
  });
}

// The handlers end up owned by this controller through its views, so each one captures it weakly;
// a strong capture would keep the browser alive for good. withWebView() wraps a plain function so
// that it gets the web view at the time of the touch and does nothing once the browser is gone.
void TVXBrowserViewController::setWebViewUserInterfaceHandlers() {
  std::weak_ptr<TVXBrowserViewController> weakSelf = tvx::weakFrom(this);
  auto withWebView = [weakSelf](void (*action)(tvx::WebView&)) {
    return [weakSelf, action] {
      if (auto self = weakSelf.lock()) action(*self->webViewController_->webView());
    };
  };
  auto header = browserView_->headerView();
  auto footer = browserView_->footerView();
  header->setDoneButtonHandler([weakSelf] {
    if (auto self = weakSelf.lock()) TVXDismissPresenter(self);
  });
  // This handler and the three after it check the web view's own state again, since the buttons
  // are updated by queued blocks and may lag behind it.
  header->setRefreshButtonHandler(withWebView([](tvx::WebView& webView) {
    if (!webView.isLoading()) webView.reload();
  }));
  header->setStopButtonHandler(withWebView([](tvx::WebView& webView) {
    if (webView.isLoading()) webView.stopLoading();
  }));
  footer->setBackButtonHandler(withWebView([](tvx::WebView& webView) {
    if (webView.canGoBack()) webView.goBack();
  }));
  footer->setForwardButtonHandler(withWebView([](tvx::WebView& webView) {
    if (webView.canGoForward()) webView.goForward();
  }));
  footer->setShareButtonHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->share();
  });
}

// A page URL that does not parse leaves the item list empty, and the sheet is still shown. In
// popover style the sheet needs an anchor view, as the platform refuses to present a popover
// without one; the Share button serves as that.
void TVXBrowserViewController::share() {
  tvx::Array items;
  auto url = tvx::URL::parse(webViewController_->webView()->URL());
  if (url) items.push_back(url->absoluteString());
  auto sheet = tvx::ActivityViewController::create(std::move(items));
  if (sheet->modalPresentationStyle() == tvx::ModalPresentationStyle::Popover) {
    sheet->setPopoverSourceView(browserView_->footerView()->shareButton());
  }
  presentViewController(sheet, true);
}

// With nothing presented the cast gives null, so the answer is true; a share sheet does not hold
// the browser open either.
bool TVXBrowserViewController::shouldDismissOnApplicationEnteringForeground() {
  return !std::dynamic_pointer_cast<tvx::AlertController>(presentedViewController());
}

void TVXBrowserViewController::presentFromViewController(const tvx::ViewControllerRef& controller,
                                                         std::function<void()> completion) {
  TVXSafePresentViewController(tvx::sharedFrom(this), controller, std::move(completion));
}

void TVXBrowserViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
  TVXSafeDismissViewController(tvx::sharedFrom(this), std::move(completion));
}

std::shared_ptr<tvx::WindowScene> TVXBrowserViewController::windowScene() {
  return TVXWindowSceneForViewController(tvx::sharedFrom(this));
}

void TVXBrowserViewController::webViewControllerDidStartLoad(const TVXWebViewControllerRef&) { refreshHeader(); }

void TVXBrowserViewController::webViewControllerDidFinishLoad(const TVXWebViewControllerRef&) { refreshHeader(); }

void TVXBrowserViewController::webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&, const tvx::ErrorRef&) {
  refreshHeader();
}

// With its content process gone the web view has no live page, so the browser closes itself
// instead of staying up blank.
void TVXBrowserViewController::webViewControllerWebContentProcessDidTerminate(const TVXWebViewControllerRef&) {
  relinquishScreenWithCompletion(nullptr);
}

// No second web view is made for a new window. Its URL is opened outside, and one that is relative
// or does not parse is dropped.
void TVXBrowserViewController::webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&,
                                                                     const tvx::WebRequest& request) {
  if (auto url = tvx::URL::parse(request.url()); url && url->isAbsolute()) openURL(*url);
}

// Returning false cancels the load, so the current page stays while an action or an outside link
// is handled.
bool TVXBrowserViewController::webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&,
                                                                          const tvx::WebRequest& request, tvx::NavigationType) {
  switch (TVXBrowserNavigationForURL(request.url(), tvx::setting(tvx::settings::HandleInAppBrowserClicks))) {
    case TVXBrowserNavigation::Action:
      handleLandingPageAction(request);
      return false;
    case TVXBrowserNavigation::Load:
      return true;
    case TVXBrowserNavigation::OpenOutside:
      // The dereference holds because OpenOutside is returned only for a non-empty scheme, which
      // comes only from a URL that parsed.
      openURL(*tvx::URL::parse(request.url()));
      return false;
    case TVXBrowserNavigation::Refuse:
      return false;
  }
  return false;
}

// The action's name is resolved before the handler sees the request, so a preference action ends
// here with an error event. Other requests, including those whose URL gives no name, are passed on
// to the handler.
void TVXBrowserViewController::handleLandingPageAction(const tvx::WebRequest& request) {
  auto url = TVXURLFromString(request.url());
  if (url) {
    auto name = TVXNotificationNameFromVMSGURL(*url, TVXDictionaryFromURLQueryParameters(url, false));
    if (name && isPreferenceAction(*name)) {
      TVXPostErrorEvent(context_, "Landing pages cannot change ad preferences. URL: %@", url->absoluteString());
      return;
    }
  }
  actionURLHandler_->handleActionURLRequest(request);
}
