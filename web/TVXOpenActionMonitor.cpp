/*
 * Listens for the open actions that an ad's message source posts and turns each into a browser, an
 * app or store opening, a compose sheet or a click ping. create registers the observers, and a
 * notification then runs through a handler that reads its URL and parameters. Handlers that open
 * something consult the click protection first, then present from the top view controller; the web
 * routes fall back to TVXOpenURLFromClickEvent when they cannot present. The ad, its view and the
 * message source are held weakly, so handlers lock them on use and must cope with their being
 * gone.
 */
#include "web/TVXOpenActionMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXWindowHelpers.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/safari/SafariViewController.h"
#include "platform/uikit/MailComposeViewController.h"
#include "platform/uikit/MessageComposeViewController.h"
#include "signals/TVXGestureSignals.h"
#include "web/TVXBrowserViewController.h"
#include "web/TVXComposeViewControllerDelegate.h"
#include "web/TVXPresentation.h"
#include "web/TVXStatelessActionHandler.h"
#include "web/TVXURLOpener.h"
#include "web/TVXWebAdView.h"

const char* const TVXActionParamOrientation = "o";

namespace {

// Empty when the parameter is missing or is no string; the callers treat that the same as a URL
// that does not parse.
std::optional<tvx::URL> urlParameter(const tvx::Value& parameters) {
  const tvx::Value string = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamURLString, TVXClass::String);
  return string.isString() ? TVXURLFromString(string.stringValue()) : std::nullopt;
}

// The in-app browser, loading the URL.
TVXPresentingRef makeInAppBrowser(const std::shared_ptr<TVXAdContent>& ad, tvx::InterfaceOrientationMask mask,
                                  const tvx::URL& url, const std::optional<tvx::URL>& referringURL) {
  // Loading starts before the browser is presented, so the page is already on its way while the
  // presentation animates.
  auto browser = TVXBrowserViewController::create(ad, mask);
  browser->loadURLReferringURL(url, referringURL);
  return browser;
}

}  // namespace

std::shared_ptr<TVXOpenActionMonitor> TVXOpenActionMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                   const tvx::ObjectRef& messageSource,
                                                                   const std::shared_ptr<tvx::View>& adView,
                                                                   std::shared_ptr<TVXClickProtection> clickProtection,
                                                                   const tvx::Value& storeKitParameters,
                                                                   bool shouldCallNativeClickDelegate) {
  std::shared_ptr<TVXOpenActionMonitor> monitor(new TVXOpenActionMonitor());
  monitor->ad_ = ad;
  monitor->clickProtection_ = std::move(clickProtection);
  monitor->messageSource_ = messageSource;
  monitor->adView_ = adView;
  monitor->shouldCallNativeClickDelegate_ = shouldCallNativeClickDelegate;
  // Entries that are not strings are skipped. If no pattern remains, handleOpenApplicationWithURL
  // never looks for a store link and opens the click URL directly.
  const tvx::Value patterns = TVXObjectForKeyIfIsKindOfClass(storeKitParameters, "tvx_url_patterns", TVXClass::Array);
  for (const tvx::Value& pattern : patterns.arrayValue()) {
    if (pattern.isString()) monitor->appStoreURLPatterns_.push_back(pattern.stringValue());
  }
  // Has an effect only when there are patterns, since the test for an empty list comes first in
  // handleOpenApplicationWithURL.
  monitor->matchURLRedirects_ = TVXBoolForKey(storeKitParameters, "tvx_match_redirect");

  // The monitor owns the observers and they own their blocks, so capturing the monitor strongly
  // would keep it alive for good.
  std::weak_ptr<TVXOpenActionMonitor> weakSelf = monitor;
  // The outer lambda captures by reference and is used only inside create. The block it registers
  // outlives create, so that one copies the weak pointer and the handler.
  auto observe = [&](const char* name, void (TVXOpenActionMonitor::*handler)(const tvx::Notification&)) {
    monitor->observers_->addObserverForName(name, messageSource, tvx::OperationQueue::mainQueue(),
                                            [weakSelf, handler](const tvx::Notification& n) {
                                              if (auto self = weakSelf.lock()) ((*self).*handler)(n);
                                            });
  };
  // Without a message source none of the action observers are registered; the monitor then only
  // follows the ad's view.
  if (messageSource) {
    observe(TVXNotificationReceivedActionOpenBrowser, &TVXOpenActionMonitor::handleOpenBrowserAction);
    // Video opens share the browser handler, so a change there affects both actions.
    observe(TVXNotificationReceivedActionOpenVideo, &TVXOpenActionMonitor::handleOpenBrowserAction);
    observe(TVXNotificationReceivedActionOpenApp, &TVXOpenActionMonitor::handleOpenApplicationAction);
    observe(TVXNotificationReceivedActionOpenInlineBrowser, &TVXOpenActionMonitor::handleOpenSafariAction);
    observe(TVXNotificationReceivedActionPingClickURL, &TVXOpenActionMonitor::handlePingClickURLAction);
    observe(TVXNotificationSMSActionURLReceived, &TVXOpenActionMonitor::handleSMSAction);
    observe(TVXNotificationMailActionURLReceived, &TVXOpenActionMonitor::handleMailAction);
    // This action carries no separate click URL: the navigation URL serves both as the address to
    // open and as the one the click protection judges.
    monitor->observers_->addObserverForName(TVXNotificationActionURLReceived, messageSource, tvx::OperationQueue::mainQueue(),
                                            [weakSelf](const tvx::Notification& n) {
                                              auto self = weakSelf.lock();
                                              if (!self) return;
                                              auto url = TVXActionUserInfoURL(n, TVXActionUserInfoKeyNavigationURL);
                                              self->handleOpenApplicationWithURL(url, url, n);
                                            });
  }
  if (ad) {
    monitor->observers_->addObserverForName(TVXNotificationNativeAdDidTrackView, ad, nullptr, [weakSelf](const tvx::Notification& n) {
      // Keeps adView_ on the view that was tracked last, because the click URLs are built with it.
      // If the lookup yields no view, the earlier one is cleared.
      if (auto self = weakSelf.lock()) self->adView_ = TVXObjectForKeyIfIsKindOfClass<tvx::View>(n.userInfo, "view");
    });
  }
  return monitor;
}

tvx::Value TVXOpenActionMonitor::actionParametersWithNotification(const tvx::Notification& notification) const {
  return TVXOpenActionParameters(notification, shouldCallNativeClickDelegate_);
}

TVXEventContextRef TVXOpenActionMonitor::adContext() const {
  auto ad = ad_.lock();
  // Falls back to the root context when the ad is gone or has none, so a ping always has a context
  // to run under.
  return ad && ad->context() ? ad->context() : TVXEventContext::rootContext();
}

tvx::ViewControllerRef TVXOpenActionMonitor::topViewController() const {
  auto ad = ad_.lock();
  // A null result is an expected outcome. The browser and Safari paths then use
  // TVXOpenURLFromClickEvent, while the SMS and mail handlers do nothing.
  if (!ad || !ad->rootViewControllerProvider()) return nullptr;
  return ad->rootViewControllerProvider()->topViewController();
}

void TVXOpenActionMonitor::handlePingClickURLAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto ad = ad_.lock();
  const TVXEventContextRef context = TVXEventContextForObject(notification.object);
  const tvx::Value parameters = TVXActionParametersFromNotification(notification);
  // Independent of the URL below: the publisher's click callback is sent even when there is no
  // address to ping.
  if (TVXBoolForKey(parameters, TVXActionParamSendPublisherClickCallback)) {
    TVXPostNotification(TVXNotificationAdShouldCallClickDelegate, ad);
  }
  if (auto url = urlParameter(parameters)) {
    TVXPingURLUsingBackgroundTask(TVXGestureClickURLWithURL(url, adView_.lock(), ad_.lock()), context);
  }
}

void TVXOpenActionMonitor::handleOpenApplicationAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<tvx::URL> url = urlParameter(actionParametersWithNotification(notification));
  // A missing URL ends here without an error event. The navigation URL observer passes its URL on
  // untested, so there handleOpenApplicationWithURL reports the missing value.
  if (!url) return;
  handleOpenApplicationWithURL(url, TVXActionUserInfoURL(notification, TVXActionUserInfoKeyNavigationURL), notification);
}

void TVXOpenActionMonitor::postInAppStoreRequest(const std::optional<tvx::URL>& navigationURL,
                                                 const std::optional<tvx::URL>& sourceURL) {
  tvx::Dictionary userInfo;
  // URLs travel as strings, and an absent one leaves its key out of the dictionary instead of
  // storing an empty value.
  if (navigationURL) userInfo[TVXActionUserInfoKeyNavigationURL] = navigationURL->absoluteString();
  if (sourceURL) userInfo[TVXActionUserInfoKeySourceURL] = sourceURL->absoluteString();
  TVXPostNotification(TVXNotificationReceivedActionOpenInAppStore, messageSource_.lock(), tvx::Value(std::move(userInfo)));
}

void TVXOpenActionMonitor::handleOpenApplicationWithURL(const std::optional<tvx::URL>& url,
                                                        const std::optional<tvx::URL>& navigationURL,
                                                        const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  // While a redirect is being followed, a second open is dropped, but only if the setting asks for
  // it; otherwise both go on side by side.
  if (URLRedirectInProgress_ && tvx::setting(tvx::settings::BlockConcurrentOpenActions)) return;
  auto ad = ad_.lock();
  if (!url) {
    TVXPostErrorEvent(TVXEventContextForObject(ad), "Cannot open application with nil click URL.");
    return;
  }
  const std::optional<tvx::URL> sourceURL = TVXActionUserInfoURL(notification, TVXActionUserInfoKeySourceURL);
  // Asked before the click URL is built, so a refused action neither pings nor opens anything.
  if (!TVXShouldAllowOpenAction(clickProtection_, navigationURL, sourceURL)) return;
  const std::optional<tvx::URL> clickURL = TVXGestureClickURLWithURL(url, adView_.lock(), ad_.lock());
  const tvx::Value parameters = actionParametersWithNotification(notification);

  // The store route posts a notification on behalf of the message source, so it needs that source
  // as well as a pattern to match.
  if (appStoreURLPatterns_.empty() || !messageSource_.lock()) {
    TVXOpenURLFromClickEvent(clickURL, ad, parameters);
    return;
  }
  if (TVXURLMatchesAnyURLPatterns(clickURL, appStoreURLPatterns_)) {
    // The in-app store takes the place of opening the click URL, so the URL has to be pinged
    // separately or the click would never reach its server.
    TVXPingURLUsingBackgroundTask(clickURL, adContext());
    postInAppStoreRequest(navigationURL, sourceURL);
    return;
  }
  if (!matchURLRedirects_) {
    TVXOpenURLFromClickEvent(clickURL, ad, parameters);
    return;
  }
  // Set before the ping starts and cleared first thing in its callback, so it spans the whole wait
  // for the redirects.
  URLRedirectInProgress_ = true;
  std::weak_ptr<TVXOpenActionMonitor> weakSelf = tvx::sharedFrom(this);
  TVXPinger::sharedInstance()->pingURL(
      clickURL, adContext(), tvx::DispatchQueue::main(),
      [weakSelf, clickURL, navigationURL, sourceURL, ad, parameters](const std::optional<tvx::URL>& finalURL,
                                                                      const tvx::ErrorRef& error) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->URLRedirectInProgress_ = false;
        std::optional<tvx::URL> landed = finalURL;
        // A ping can fail precisely because the redirects led to an address a web request cannot
        // load, such as a link with an app store scheme. The failing URL from the error is then
        // the place where the chain stopped, and it is matched like a normal landing.
        if (error) {
          const tvx::Value failing = TVXObjectForKeyIfIsKindOfClass(error->userInfo(), tvx::kErrorFailingURLStringKey, TVXClass::String);
          landed = tvx::URL::parse(failing.stringValue());
        }
        if (TVXURLMatchesAnyURLPatterns(landed, self->appStoreURLPatterns_)) {
          self->postInAppStoreRequest(navigationURL, sourceURL);
          return;
        }
        // Opening the landing address avoids requesting the click URL a second time. The click URL
        // is used only when no landing address is known.
        TVXOpenURLFromClickEvent(landed ? landed : clickURL, ad, parameters);
      });
}

void TVXOpenActionMonitor::handleOpenBrowserAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  if (!TVXShouldAllowOpenAction(clickProtection_, TVXActionUserInfoURL(notification, TVXActionUserInfoKeyNavigationURL),
                                TVXActionUserInfoURL(notification, TVXActionUserInfoKeySourceURL))) {
    return;
  }
  auto ad = ad_.lock();
  const tvx::Value parameters = actionParametersWithNotification(notification);
  std::optional<tvx::URL> url = urlParameter(parameters);
  if (!url) {
    TVXPostErrorEvent(TVXEventContextForObject(ad), "Cannot open browser with nil click URL.");
    return;
  }
  if (tvx::setting(tvx::settings::AppendSpamSignalsToBrowserClicks)) url = TVXGestureClickURLWithURL(url, adView_.lock(), ad_.lock());
  // The rewrite above returns an optional, so the URL has to be tested again before it is
  // dereferenced below.
  if (!url) return;
  // Decided before the orientation mask is read, so the mask limits only the in-app browser and
  // not Safari's view controller.
  if (tvx::setting(tvx::settings::ShowLandingPageInSafariViewController) && TVXSFSafariViewControllerClass(url)) {
    openSafariViewControllerToURL(*url, parameters);
    return;
  }
  const tvx::InterfaceOrientationMask mask = TVXOrientationMaskFromNotification(notification);
  // An unsupported mask ends the action with an error event; it does not fall back to opening the
  // URL another way.
  if (!TVXApplicationSupportsOrientations(mask)) {
    TVXPostErrorEvent(TVXEventContextForObject(ad), "Cannot open browser. Application does not support provided orientations. %lu",
                      static_cast<unsigned long>(mask));
    return;
  }
  auto top = topViewController();
  std::optional<tvx::URL> referringURL;
  // Only a web ad view with a live web view can supply a referring page. For another sender the
  // browser loads without one.
  if (auto sender = std::dynamic_pointer_cast<TVXWebAdView>(notification.object)) {
    if (auto webView = sender->webViewController() ? sender->webViewController()->webView() : nullptr) {
      referringURL = tvx::URL::parse(webView->URL());
    }
  }
  // With no view controller to present from, no browser is made and the URL goes to
  // TVXOpenURLFromClickEvent instead.
  TVXPresentingRef browser = top ? makeInAppBrowser(ad, mask, *url, referringURL) : nullptr;
  if (!browser) {
    TVXOpenURLFromClickEvent(url, ad, parameters);
    return;
  }
  TVXPresentFromViewControllerWithCompletionHandler(browser, top, ad, nullptr);
  // Needed on this path because presenting the browser does not pass through
  // TVXOpenURLFromClickEvent, which takes the same URL, ad and parameters in the fallback.
  TVXDidClickURLFromAd(url, ad, parameters);
}

void TVXOpenActionMonitor::handleOpenSafariAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  if (!TVXShouldAllowOpenAction(clickProtection_, TVXActionUserInfoURL(notification, TVXActionUserInfoKeyNavigationURL),
                                TVXActionUserInfoURL(notification, TVXActionUserInfoKeySourceURL))) {
    return;
  }
  const tvx::Value parameters = actionParametersWithNotification(notification);
  std::optional<tvx::URL> url = urlParameter(parameters);
  if (!url) {
    TVXPostErrorEvent(TVXEventContextForObject(ad_.lock()), "Cannot open safari with nil click URL.");
    return;
  }
  // Has its own setting, separate from the one for browser clicks, so signals can be added to one
  // kind of click and not the other.
  if (tvx::setting(tvx::settings::AppendSpamSignalsToSVCClicks)) url = TVXGestureClickURLWithURL(url, adView_.lock(), ad_.lock());
  if (url) openSafariViewControllerToURL(*url, parameters);
}

// Takes the URL as final: both callers have already added the signals where their setting asks for
// it, and doing so here would add them twice.
void TVXOpenActionMonitor::openSafariViewControllerToURL(const tvx::URL& url, const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  auto ad = ad_.lock();
  auto top = topViewController();
  // The class is tested here even though the browser handler has done so, because
  // handleOpenSafariAction comes here without that test.
  tvx::ViewControllerRef safari = top && TVXSFSafariViewControllerClass(url) ? tvx::SafariViewController::create(url) : nullptr;
  if (!safari) {
    TVXOpenURLFromClickEvent(url, ad, parameters);
    return;
  }
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(safari, top, ad, nullptr);
  TVXDidClickURLFromAd(url, ad, parameters);
}

std::optional<tvx::URL> TVXOpenActionMonitor::composeNavigationURL(const tvx::Notification& notification, bool deviceCanSend) {
  std::optional<tvx::URL> navigationURL = TVXActionUserInfoURL(notification, TVXActionUserInfoKeyNavigationURL);
  const std::optional<tvx::URL> sourceURL = TVXActionUserInfoURL(notification, TVXActionUserInfoKeySourceURL);
  // The click protection stands last, and short-circuiting means it is not consulted for a sheet
  // that could not be shown anyway, for instance on a device that cannot send.
  if (!navigationURL || !ad_.lock() || !deviceCanSend || !TVXShouldAllowOpenAction(clickProtection_, navigationURL, sourceURL)) {
    return std::nullopt;
  }
  return navigationURL;
}

void TVXOpenActionMonitor::handleSMSAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<tvx::URL> url = composeNavigationURL(notification, tvx::MessageComposeViewController::canSendText());
  // Folds two failures into one test: with no URL the controller is not looked up, so a null top
  // covers both and the action ends silently.
  auto top = url ? topViewController() : nullptr;
  if (!top) return;
  const TVXSMSComposeFields fields = TVXSMSComposeFieldsFromURL(*url);
  auto sheet = tvx::MessageComposeViewController::create();
  // The sheet does not retain its delegate, so a shared instance is used; an object local to this
  // handler would be gone before the user finishes.
  sheet->setMessageComposeDelegate(TVXComposeViewControllerDelegate::sharedInstance());
  sheet->setRecipients(fields.recipients);
  sheet->setBody(fields.body);
  sheet->setSubject(fields.subject);
  auto ad = ad_.lock();
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, top, ad, nullptr);
  // The click is reported with the URL that filled the sheet, and once the sheet is presented,
  // whether or not the user goes on to send the message.
  TVXDidClickURLFromAd(url, ad, actionParametersWithNotification(notification));
}

void TVXOpenActionMonitor::handleMailAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  // Follows the same steps as the SMS handler, with the mail capability as the condition; keep the
  // two in step when changing the order.
  std::optional<tvx::URL> url = composeNavigationURL(notification, tvx::MailComposeViewController::canSendMail());
  auto top = url ? topViewController() : nullptr;
  if (!top) return;
  const TVXMailComposeFields fields = TVXMailComposeFieldsFromURL(*url);
  auto sheet = tvx::MailComposeViewController::create();
  sheet->setMailComposeDelegate(TVXComposeViewControllerDelegate::sharedInstance());
  sheet->setToRecipients(fields.to);
  sheet->setCcRecipients(fields.cc);
  sheet->setBccRecipients(fields.bcc);
  sheet->setSubject(fields.subject);
  // The false marks the body as plain text, so markup in the URL's body field is shown literally
  // and not rendered as HTML.
  sheet->setMessageBody(fields.body, false);
  auto ad = ad_.lock();
  TVXPresentViewControllerFromViewControllerWithCompletionHandler(sheet, top, ad, nullptr);
  TVXDidClickURLFromAd(url, ad, actionParametersWithNotification(notification));
}
