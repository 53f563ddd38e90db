/*
 * Turns link requests that a creative sends as notifications into opens by the system opener,
 * hand-overs to a UIKit delegate, or click-opens with tracking pings. Creation ties three handlers
 * to one message source on the main queue; each handler takes the ad from a weak reference when it
 * runs, reads the request and then acts. Two of them share one path for answering the page and use
 * it for refusals as well as successes, while the third sends no answer. In the two that answer, a
 * click is reported only after the open or hand-over has succeeded.
 */
#include "web/TVXOpenDeeplinkMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXJavascriptEvaluating.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/UserActivity.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "signals/TVXDevice.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXStatelessActionHandler.h"
#include "web/TVXURLOpener.h"

const char* const TVXOpenAppLinkURLEvent = "openDeepLink";
const char* const TVXOpenInAppUniversalLinkEvent = "openInAppUniversalLink";
const char* const TVXActionParamSuccess = "success";
const char* const TVXActionParamHandler = "handler";

namespace {

bool isWebURL(const tvx::URL& url) {
  return TVXIsURLSchemeEqualToString(url, "http") || TVXIsURLSchemeEqualToString(url, "https");
}

// Filters value by value, so an ftp tracking URL is dropped without affecting its http and https
// neighbours. An absent key counts as an empty list.
std::vector<tvx::URL> trackingURLs(const tvx::URL& url, std::string_view key) {
  std::vector<tvx::URL> out;
  for (const tvx::URL& tracking : TVXURLsFromStrings(TVXURLParameterValuesForKey(url, key).value_or(std::vector<std::string>{}))) {
    if (isWebURL(tracking)) out.push_back(tracking);
  }
  return out;
}

// Looks at the first value only: if that one does not parse, later values of the same key are not
// tried.
std::optional<tvx::URL> firstURL(const tvx::URL& url, std::string_view key) {
  auto values = TVXURLParameterValuesForKey(url, key);
  if (!values || values->empty()) return std::nullopt;
  return tvx::URL::parse((*values)[0]);
}

}  // namespace

// A link without a usable primary URL is still returned. That lets the handler tell a foreign
// host, which it ignores, from a broken link, which it reports as an error.
std::optional<TVXDeeplinkPlusLink> TVXDeeplinkPlusLinkFromURL(const tvx::URL& url) {
  if (url.host().value_or("") != "navigate") return std::nullopt;
  TVXDeeplinkPlusLink link;
  link.primaryURL = firstURL(url, "primaryUrl");
  link.primaryTrackingURLs = trackingURLs(url, "primaryTrackingUrl");
  link.fallbackURL = firstURL(url, "fallbackUrl");
  // Only the URL goes; the fallback's tracking URLs stay in the link and are still pinged when the
  // primary cannot be opened.
  if (TVXIsLocalOnlyURL(link.fallbackURL)) link.fallbackURL.reset();
  link.fallbackTrackingURLs = trackingURLs(url, "fallbackTrackingUrl");
  return link;
}

std::shared_ptr<TVXOpenDeeplinkMonitor> TVXOpenDeeplinkMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                                       const std::shared_ptr<TVXWebAdView>& webAdView,
                                                                       const tvx::ObjectRef& messageSource,
                                                                       std::shared_ptr<TVXClickProtection> clickProtection,
                                                                       bool shouldCallNativeClickDelegate) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<TVXOpenDeeplinkMonitor> monitor(new TVXOpenDeeplinkMonitor());
  monitor->ad_ = ad;
  monitor->adView_ = webAdView;
  monitor->messageSource_ = messageSource;
  monitor->clickProtection_ = std::move(clickProtection);
  monitor->shouldCallNativeClickDelegate_ = shouldCallNativeClickDelegate;
  // Without a source the monitor is still returned, but it observes nothing and its answers go
  // nowhere.
  if (!messageSource) return monitor;
  // The monitor owns observers_, which holds these callbacks, so a strong capture would keep the
  // monitor alive through itself.
  std::weak_ptr<TVXOpenDeeplinkMonitor> weakSelf = monitor;
  auto observe = [&](const char* name, void (TVXOpenDeeplinkMonitor::*handler)(const tvx::Notification&)) {
    // The main queue is needed because each handler begins with a main-thread check, whatever
    // thread the notification was posted on.
    monitor->observers_->addObserverForName(name, messageSource, tvx::OperationQueue::mainQueue(),
                                            [weakSelf, handler](const tvx::Notification& n) {
                                              if (auto self = weakSelf.lock()) ((*self).*handler)(n);
                                            });
  };
  observe(TVXNotificationReceivedActionOpenDeepLink, &TVXOpenDeeplinkMonitor::handleOpenDeeplinkAction);
  observe(TVXNotificationDeeplinkPlusActionURLReceived, &TVXOpenDeeplinkMonitor::handleDeeplinkPlusAction);
  observe(TVXNotificationReceivedActionOpenInAppUniversalLink, &TVXOpenDeeplinkMonitor::handleOpenInAppUniversalLinkAction);
  return monitor;
}

void TVXOpenDeeplinkMonitor::answer(const char* event, tvx::Dictionary parameters) {
  // The answer is dropped silently when the source is gone or cannot evaluate JavaScript.
  if (auto source = std::dynamic_pointer_cast<TVXJavascriptEvaluating>(messageSource_.lock())) {
    source->asyncEvaluateFunction(event, tvx::Value(std::move(parameters)));
  }
}

// Each way out of this handler leads to one reply. Malformed input is refused first, then click
// protection decides, then local schemes are turned away, and only what is left reaches the
// opener.
void TVXOpenDeeplinkMonitor::handleOpenDeeplinkAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto ad = ad_.lock();
  const TVXEventContextRef context = TVXEventContextForObject(ad);
  const tvx::Value parameters = TVXOpenActionParameters(notification, shouldCallNativeClickDelegate_);
  const tvx::Value urlString = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamURLString, TVXClass::String);
  const tvx::Value eventID = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamEventID, TVXClass::String);
  const std::string key = urlString.isString() ? urlString.stringValue() : "invalid_url";
  const std::string identifier = eventID.stringValue();
  // The key and identifier are copied because the completion below may run after this function has
  // returned. If the monitor has been destroyed by then, no answer is sent.
  auto reply = [weakSelf = std::weak_ptr<TVXOpenDeeplinkMonitor>(std::static_pointer_cast<TVXOpenDeeplinkMonitor>(shared_from_this())),
                key, identifier](bool opened) {
    if (auto self = weakSelf.lock()) {
      self->answer(TVXOpenAppLinkURLEvent, tvx::Dictionary{{key, opened}, {TVXActionParamEventID, identifier}});
    }
  };

  std::optional<tvx::URL> url = urlString.isString() ? TVXURLFromString(urlString.stringValue()) : std::nullopt;
  // A missing event ID fails the request even when the URL is good.
  if (!url || !eventID.isString()) {
    TVXPostErrorEvent(context, "Cannot open deeplink. Invalid URL or event ID provided in parameters: URL: %@, EventID: %@",
                      urlString, eventID);
    reply(false);
    return;
  }
  if (!TVXShouldAllowOpenAction(clickProtection_, TVXActionUserInfoURL(notification, TVXActionUserInfoKeyNavigationURL),
                                TVXActionUserInfoURL(notification, TVXActionUserInfoKeySourceURL))) {
    reply(false);
    return;
  }
  if (TVXIsLocalOnlyURL(url)) {
    reply(false);
    return;
  }
  // The completion keeps the ad and the parameters until it runs.
  TVXURLOpener::sharedInstance()->openDeepLinkURL(*url, ad, [url, ad, parameters, reply](bool opened) {
    // A failed open is answered with false and leaves no click.
    if (opened) TVXDidClickURLFromAd(url, ad, parameters);
    reply(opened);
  });
}

void TVXOpenDeeplinkMonitor::handleDeeplinkPlusAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  // The pings are sent under the sender's context, while the error below is posted under the ad's.
  const TVXEventContextRef senderContext = TVXEventContextForObject(notification.object);
  std::optional<tvx::URL> deeplinkURL = TVXActionUserInfoURL(notification, TVXActionUserInfoKeyNavigationURL);
  if (!deeplinkURL || !tvx::setting(tvx::settings::DeeplinkPlusEnabled)) return;
  std::optional<TVXDeeplinkPlusLink> link = TVXDeeplinkPlusLinkFromURL(*deeplinkURL);
  if (!link) return;
  auto ad = ad_.lock();
  if (!link->primaryURL) {
    TVXPostErrorEvent(TVXEventContextForObject(ad), "Deeplink+ URL received with invalid primary URL: %@",
                      deeplinkURL->absoluteString());
    return;
  }
  const std::string primary = link->primaryURL->absoluteString();
  // The check comes before any open because it also decides which tracking list is pinged. On iOS
  // a custom scheme must be listed in LSApplicationQueriesSchemes to pass it, so an installed app
  // with an unlisted scheme takes the fallback branch.
  const bool canOpen = TVXDevice::sharedInstance()->canOpenURLStrings({primary})[primary];
  const std::optional<tvx::URL>& target = canOpen ? link->primaryURL : link->fallbackURL;
  for (const tvx::URL& tracking : canOpen ? link->primaryTrackingURLs : link->fallbackTrackingURLs) {
    TVXPingURLUsingBackgroundTask(tracking, senderContext);
  }
  if (target) TVXOpenURLFromClickEvent(target, ad, TVXOpenActionParameters(notification, shouldCallNativeClickDelegate_));
}

void TVXOpenDeeplinkMonitor::handleOpenInAppUniversalLinkAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto ad = ad_.lock();
  const tvx::Value parameters = TVXOpenActionParameters(notification, shouldCallNativeClickDelegate_);
  const tvx::Value urlString = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamURLString, TVXClass::String);
  const tvx::Value eventID = TVXObjectForKeyIfIsKindOfClass(parameters, TVXActionParamEventID, TVXClass::String);
  // Capturing by reference works because each call happens before this function returns; this
  // lambda must not be stored or handed to a delegate.
  auto reply = [&](bool success, const char* handler) {
    answer(TVXOpenInAppUniversalLinkEvent, tvx::Dictionary{{TVXActionParamSuccess, success},
                                                           {TVXActionParamEventID, eventID.stringValue()},
                                                           {TVXActionParamHandler, handler}});
  };
  std::optional<tvx::URL> url = urlString.isString() ? TVXURLFromString(urlString.stringValue()) : std::nullopt;
  if (!url || !eventID.isString()) {
    TVXPostErrorEvent(TVXEventContextForObject(ad),
                      "Cannot open in app universal link. Invalid URL or event ID provided in parameters: URL: %@, EventID: %@",
                      urlString, eventID);
    reply(false, "none");
    return;
  }
  // A browsing activity carries only web pages.
  auto activity = std::make_shared<tvx::UserActivity>(tvx::kUserActivityTypeBrowsingWeb);
  if (!activity->setWebpageURL(url)) {
    reply(false, "none");
    return;
  }
  auto adView = adView_.lock();
  auto window = adView ? adView->window() : nullptr;
  std::shared_ptr<tvx::Scene> scene = window ? window->windowScene() : nullptr;
  // A missing view, window, scene or delegate, or a delegate that does not implement the method,
  // falls through to the application delegate.
  if (auto delegate = scene ? scene->delegate() : nullptr; delegate && delegate->respondsToSelector("scene:continueUserActivity:")) {
    delegate->sceneContinueUserActivity(scene, activity);
    // The scene method returns no verdict, so handing the activity over counts as success.
    TVXDidClickURLFromAd(url, ad, parameters);
    reply(true, "scene");
    return;
  }
  auto application = tvx::Application::sharedApplication();
  auto appDelegate = application->delegate();
  if (appDelegate && appDelegate->respondsToSelector("application:continueUserActivity:restorationHandler:")) {
    // The application delegate does return a verdict. A refusal is answered with false but still
    // names "application", which tells it apart from having nobody to ask.
    const bool continued =
        appDelegate->applicationContinueUserActivityRestorationHandler(*application, activity, [](const std::vector<tvx::ObjectRef>&) {});
    if (continued) TVXDidClickURLFromAd(url, ad, parameters);
    reply(continued, "application");
    return;
  }
  reply(false, "none");
}
