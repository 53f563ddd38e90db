/*
 * Drives one web view through the load of a search page and turns what the page does into delegate
 * calls. loadRequest() checks the request and starts the page. Navigations then pass through
 * webViewControllerShouldStartLoadWithRequest(), which cancels messages and tapped links and lets
 * other loads go on. Messages resize the web view or end in failWithError(), while a tapped link
 * reaches the delegate with a click signal added. These paths share adState_, which decides
 * whether a height is announced as a received ad.
 */
#include "formats/TVXDynamicHeightSearchBannerView.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TVXRequestConfiguration.h"
#include "core/TVXApplication.h"
#include "formats/TVXDynamicHeightSearchRequest.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "interaction_signals/InteractionSignals.h"
#include "interaction_signals/TVXGestureRecognizer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

constexpr char kRequestClassName[] = "TVXDynamicHeightSearchRequest";

// The size check has to come first: a string_view need not end in a null character, so
// strncasecmp() could read past a text shorter than the prefix.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// The leading number of the text, as the platform's string-to-float reads it; 0 without one.
double leadingNumber(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  // Parsing stops at the first character that does not fit, so "40px" gives 40. "nan" and "inf"
  // are read as numbers too, which is why the caller tests the result again.
  double value = std::strtod(start, &end);
  return end == start ? 0 : value;
}

}  // namespace

namespace tvx {

SearchPageMessage searchPageMessageForURLString(std::string_view urlString) {
  SearchPageMessage message;
  if (!startsWithIgnoringCase(urlString, "vmsg://")) return message;
  std::string_view name = urlString.substr(7);
  using Kind = SearchPageMessage::Kind;
  // Names are compared as prefixes because a query may follow directly, as in
  // "adResized?height=120".
  if (startsWithIgnoringCase(name, "adResized")) {
    message.kind = Kind::AdResized;
    auto height = TVXURLParameterValueForKey(URL::parse(urlString), "height");
    double value = height ? leadingNumber(*height) : 0;
    // The height goes straight into a frame, so nan, inf and negative numbers become 0: "12.5"
    // stays 12.5, "-5" gives 0.
    message.height = std::isfinite(value) && value > 0 ? value : 0;
  } else if (startsWithIgnoringCase(name, "noAdLoaded")) {
    message.kind = Kind::NoAdLoaded;
  } else if (startsWithIgnoringCase(name, "scriptLoadFailed")) {
    message.kind = Kind::ScriptLoadFailed;
  } else {
    // An unknown name is still a message, so the navigation gets cancelled instead of being loaded
    // as a page.
    message.kind = Kind::OtherMessage;
  }
  return message;
}

}  // namespace tvx

// Works in two steps because setUp() hands out shared pointers to the view through sharedView(),
// so the object must have been adopted first.
std::shared_ptr<TVXDynamicHeightSearchBannerView> TVXDynamicHeightSearchBannerView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXDynamicHeightSearchBannerView(frame));
  view->setUp();
  return view;
}

TVXDynamicHeightSearchBannerView::TVXDynamicHeightSearchBannerView(const tvx::Rect& frame) : tvx::View(frame) {}

void TVXDynamicHeightSearchBannerView::setUp() {
  auto self = std::static_pointer_cast<TVXDynamicHeightSearchBannerView>(sharedView());
  auto configuration = TVXWebViewConfiguration::fromSetting(tvx::settings::SearchAdsWebViewConfiguration.name);
  configuration->setContentKind(TVXWebViewContentKind::AdContent);
  adWebView_ = TVXWebViewController::create(tvx::Rect(), TVXEventContext::rootContext(), configuration,
                                            std::static_pointer_cast<TVXWebViewControllerDelegate>(self));
  auto webView = adWebView_->webView();
  // Takes the full width but no height, so the page stays unseen until a height is set.
  webView->setFrame(tvx::Rect(0, 0, bounds().size.width, 0));
  webView->scrollView().scrollEnabled = false;
  addSubview(webView);
  gestureRecognizer_ = tvx::adoptMainThreadObject(new TVXGestureRecognizer());
  gestureRecognizer_->setDelegate(std::static_pointer_cast<tvx::GestureRecognizerDelegate>(self));
  addGestureRecognizer(gestureRecognizer_);
  // setWebViewHeight() can make the web view taller than this view; clipping hides the overhang
  // until the owner enlarges the view.
  setClipsToBounds(true);
}

TVXDynamicHeightSearchBannerView::~TVXDynamicHeightSearchBannerView() {
  if (adWebView_ && adWebView_->webView()) adWebView_->webView()->stopLoading();
}

// Both refusals return before adState_ or the web view is touched, so a page already on show stays
// as it is.
void TVXDynamicHeightSearchBannerView::loadRequest(const std::shared_ptr<TVXRequest>& request) {
  TVX_CHECK_MAIN_THREAD();
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  auto configuration = TVXMobileAds::sharedInstance()->requestConfiguration();
  // A tag that was never set counts as not child-directed.
  if (configuration && configuration->tagForChildDirectedTreatment().value_or(false)) {
    failLaterWithMessage("Child directed treatment is not supported for request type: %@");
    return;
  }
  // The cast also gives null for a null request, so that case ends in the same error as a wrong
  // type.
  auto search = std::dynamic_pointer_cast<TVXDynamicHeightSearchRequest>(request);
  if (!search) {
    failLaterWithMessage("Unexpected request type while expecting a request of type: %@");
    return;
  }
  // Leaving ShowingAds here lets the first positive height of the new page send
  // bannerViewDidReceiveAd again.
  adState_ = TVXSearchAdState::Loading;
  auto url = search->JLXDynamicHeightSearchRequestURLWithAdUnitID(adUnitID_);
  if (!url) {
    failWithError(TVXErrorWithRequestCodeAndDescription(0, "The search page's URL could not be made."));
    return;
  }
  adWebView_->loadRequest(tvx::WebRequest(url->absoluteString()));
}

// Fills the single %@ of the format with the request class name, logs the text and reports it as
// error 12. Unlike failWithError(), it leaves the state and the height alone.
void TVXDynamicHeightSearchBannerView::failLaterWithMessage(const char* format) {
  std::string message = tvx::formatString(format, kRequestClassName);
  tvx::consoleLog("<Tavrix> " + message);
  tvx::ErrorRef error = TVXErrorWithRequestCodeAndDescription(12, message);
  // The queued block must not keep the view alive; if the view is gone by then, nothing is
  // reported.
  std::weak_ptr<TVXDynamicHeightSearchBannerView> weak = std::static_pointer_cast<TVXDynamicHeightSearchBannerView>(sharedView());
  tvx::DispatchQueue::main()->async([weak, error] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->bannerViewDidFailToReceiveAdWithError(*self, error);
  });
}

tvx::Size TVXDynamicHeightSearchBannerView::currentAdSize() const { return adWebView_->webView()->bounds().size; }

void TVXDynamicHeightSearchBannerView::setFrame(const tvx::Rect& frame) {
  tvx::View::setFrame(frame);
  if (!adWebView_) return;  // during construction
  auto webView = adWebView_->webView();
  // Only the width follows the view: a 320x120 web view becomes 200x120 when the view is set to
  // 200x90.
  webView->setFrame(tvx::Rect(0, 0, frame.size.width, webView->bounds().size.height));
}

// Leaves this view's own frame alone; the owner is told the wanted size and decides on the layout.
void TVXDynamicHeightSearchBannerView::setWebViewHeight(double height) {
  auto webView = adWebView_->webView();
  tvx::Rect frame = webView->frame();
  frame.size.height = height;
  webView->setFrame(frame);
}

// Navigations.

bool TVXDynamicHeightSearchBannerView::webViewControllerShouldStartLoadWithRequest(const TVXWebViewControllerRef&,
                                                                                  const tvx::WebRequest& request,
                                                                                  tvx::NavigationType type) {
  TVX_CHECK_MAIN_THREAD();
  using Kind = tvx::SearchPageMessage::Kind;
  // Messages are sorted out before the navigation type is looked at, so a tapped `vmsg` link never
  // becomes a landing page.
  tvx::SearchPageMessage message = tvx::searchPageMessageForURLString(request.url());
  switch (message.kind) {
    case Kind::AdResized:
      adResized(message.height);
      return false;
    case Kind::NoAdLoaded:
      failWithError(TVXErrorWithRequestCodeAndDescription(1, "No ads are available"));
      return false;
    case Kind::ScriptLoadFailed:
      failWithError(TVXErrorWithRequestCodeAndDescription(2, "Failed to load resources over the network"));
      return false;
    case Kind::OtherMessage:
      return false;
    case Kind::NotAMessage:
      break;
  }
  // The page's own navigations, including the load begun by loadRequest(), continue in the web
  // view.
  if (type != tvx::NavigationType::LinkActivated) return true;
  if (auto url = request.parsedURL()) handleUserDidTapAdDestinationURL(*url);
  return false;
}

// Heights of 120, 180 and 0 after a load give one "received" call and three size calls. The later
// 0 collapses the web view but leaves the state at ShowingAds.
void TVXDynamicHeightSearchBannerView::adResized(double height) {
  auto self = std::static_pointer_cast<TVXDynamicHeightSearchBannerView>(sharedView());
  // Only a page with something to show counts as showing ads.
  if (height > 0 && adState_ != TVXSearchAdState::ShowingAds) {
    adState_ = TVXSearchAdState::ShowingAds;
    // During this call the web view still has its old height; the new size follows in the next
    // call.
    if (auto delegate = this->delegate()) delegate->bannerViewDidReceiveAd(*self);
  }
  // Must precede the size call, because currentAdSize() reads the web view's bounds.
  setWebViewHeight(height);
  if (auto delegate = this->delegate()) delegate->bannerViewDidUpdateDesiredContentSize(*self, currentAdSize());
}

void TVXDynamicHeightSearchBannerView::webViewControllerDidFailLoadWithError(const TVXWebViewControllerRef&,
                                                                            const tvx::ErrorRef& error) {
  // Cancelled loads are dropped without changing state or height unless the setting asks for them.
  // A null error does not count as cancelled and is passed on.
  bool cancelled = error && error->domain() == tvx::kURLErrorDomain && error->code() == tvx::kURLErrorCancelled;
  if (cancelled && !tvx::setting(tvx::settings::RespectWebViewURLCancelledErrors)) return;
  failWithError(error);
}

// State and height change before the delegate hears anything, so it finds Failed and a height of 0
// in both calls.
void TVXDynamicHeightSearchBannerView::failWithError(const tvx::ErrorRef& error) {
  auto self = std::static_pointer_cast<TVXDynamicHeightSearchBannerView>(sharedView());
  adState_ = TVXSearchAdState::Failed;
  setWebViewHeight(0);
  if (auto delegate = this->delegate()) delegate->bannerViewDidUpdateDesiredContentSize(*self, currentAdSize());
  // The delegate is fetched again because the size call may have replaced or released it.
  if (auto delegate = this->delegate()) delegate->bannerViewDidFailToReceiveAdWithError(*self, error);
}

void TVXDynamicHeightSearchBannerView::webViewControllerOpenNewTabWithRequest(const TVXWebViewControllerRef&,
                                                                             const tvx::WebRequest&) {
  TVXPostErrorEvent(adWebView_ ? adWebView_->context() : nullptr, "Creating new web views from search ads not supported.");
}

// Starts from the tapped URL and replaces it only when a usable signal was added, so a signal
// problem costs an error event but not the tap.
void TVXDynamicHeightSearchBannerView::handleUserDidTapAdDestinationURL(const tvx::URL& url) {
  std::string ai = TVXURLParameterValueForKey(url, "ai").value_or("");
  std::string signal;
  bool made = tvx::setting(tvx::settings::GestureSignalsViewAPIsEnabled) ? tvx_gmcs2(&ai, &signal, sharedView())
                                                                         : tvx_gmcs(&ai, &signal);
  tvx::URL landing = url;
  if (made) {
    size_t equals = signal.find('=');
    // Accepts exactly one '=' with text on both sides: "a=b" passes, while "=b", "a=" and "a=b=c"
    // do not.
    bool pair = equals != std::string::npos && equals > 0 && equals + 1 < signal.size() &&
                signal.find('=', equals + 1) == std::string::npos;
    std::optional<tvx::URL> withSignal;
    if (pair) {
      withSignal = TVXURLByAddingQueryParameters(url, tvx::Dictionary{{signal.substr(0, equals), signal.substr(equals + 1)}});
    }
    if (withSignal) {
      landing = *withSignal;
    } else {
      // Reached for a malformed pair and also when the parameter could not be added to the URL.
      TVXPostErrorEvent(adWebView_->context(), "Invalid internal system value encountered.");
    }
  } else {
    TVXPostErrorEvent(adWebView_->context(), "Unable to collect internal system value.");
  }
  auto self = std::static_pointer_cast<TVXDynamicHeightSearchBannerView>(sharedView());
  if (auto delegate = this->delegate()) delegate->bannerViewDidReceiveLandingPageURL(*self, landing);
}

bool TVXDynamicHeightSearchBannerView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    tvx::GestureRecognizer& recognizer, tvx::GestureRecognizer&) {
  // Only the recognizer that asks is examined; the other one may be of any type.
  return dynamic_cast<TVXGestureRecognizer*>(&recognizer) != nullptr;
}
