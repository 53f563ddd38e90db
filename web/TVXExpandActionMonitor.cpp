/*
 * Takes an ad from inline to full screen and back. Both expand handlers end in
 * createAndPresentExpandable, which checks whether the ad may expand, stores the controller,
 * presents it and, once the presentation has completed, observes its dismissal; expandDidEnd then
 * restores the inline view and clears the state. A non-null expandableViewController_ is the mark
 * of a running expansion. A two-part expansion also gives its controller a further expand monitor,
 * which listens to the new view instead of the inline one.
 */
#include "web/TVXExpandActionMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXURLUtilities.h"
#include "foundation/TVXWindowHelpers.h"
#include "measurement/TVXAdVerificationMonitor.h"
#include "measurement/TVXMonitorRecipes.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXSettings.h"
#include "web/TVXClosePresenterActionMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXMRAIDActionMonitor.h"
#include "web/TVXOrientationMonitor.h"
#include "web/TVXPresentation.h"
#include "web/TVXPresentationMonitor.h"
#include "web/TVXSwappableView.h"
#include "web/TVXWebAdView.h"

namespace {

// A missing key, a value that is not a string and an empty string all give nullopt, so callers
// treat them alike.
std::optional<tvx::URL> urlForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value string = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!string.isString() || string.stringValue().empty()) return std::nullopt;
  return TVXURLFromString(string.stringValue());
}

// The two-part expansion loads only web pages; any other scheme could reach local files or app
// links from a full-screen view that the creative controls.
bool isWebURL(const std::optional<tvx::URL>& url) {
  if (!url) return false;
  std::string scheme = url->scheme();
  // Schemes are compared without regard to case, so "HTTPS" passes. The cast to unsigned char is
  // needed because std::tolower is undefined for negative values.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

}  // namespace

bool TVXShouldAllowOpenActionForNotification(const std::shared_ptr<TVXClickProtection>& clickProtection,
                                             const tvx::Notification& notification) {
  return TVXShouldAllowOpenAction(clickProtection, urlForKey(notification.userInfo, TVXActionUserInfoKeyNavigationURL),
                                  urlForKey(notification.userInfo, TVXActionUserInfoKeySourceURL));
}

// Leaves swappableView_ empty. A monitor with this configuration therefore ignores one-part
// expands, since handleOnePartExpandAction returns without a swappable view, but still handles
// two-part ones.
std::shared_ptr<TVXExpandActionMonitorConfiguration> TVXExpandActionMonitorConfiguration::createWithPresenter(
    const std::shared_ptr<TVXFullScreenAdViewController>& presenter, const tvx::ViewRef& referenceView,
    bool customCloseBlocked, std::shared_ptr<TVXClickProtection> clickProtection, tvx::Dictionary storeKitParameters) {
  std::shared_ptr<TVXExpandActionMonitorConfiguration> c(new TVXExpandActionMonitorConfiguration());
  c->presenter_ = presenter;
  c->referenceView_ = referenceView;
  c->customCloseBlocked_ = customCloseBlocked;
  c->clickProtection_ = std::move(clickProtection);
  c->storeKitParameters_ = std::move(storeKitParameters);
  return c;
}

// Leaves presenter_ empty, so presenter() returns null for an inline ad.
std::shared_ptr<TVXExpandActionMonitorConfiguration> TVXExpandActionMonitorConfiguration::createWithSwappableView(
    const std::shared_ptr<TVXSwappableView>& swappableView, const tvx::ViewRef& referenceView, bool customCloseBlocked,
    std::shared_ptr<TVXClickProtection> clickProtection, tvx::Dictionary storeKitParameters) {
  std::shared_ptr<TVXExpandActionMonitorConfiguration> c(new TVXExpandActionMonitorConfiguration());
  c->swappableView_ = swappableView;
  c->referenceView_ = referenceView;
  c->customCloseBlocked_ = customCloseBlocked;
  c->clickProtection_ = std::move(clickProtection);
  c->storeKitParameters_ = std::move(storeKitParameters);
  return c;
}

std::shared_ptr<TVXExpandActionMonitor> TVXExpandActionMonitor::create(
    const std::shared_ptr<TVXAdContent>& ad, const std::shared_ptr<TVXWebAdView>& webAdView,
    const tvx::ObjectRef& messageSource, std::shared_ptr<TVXExpandActionMonitorConfiguration> configuration) {
  std::shared_ptr<TVXExpandActionMonitor> monitor(new TVXExpandActionMonitor());
  monitor->ad_ = ad;
  monitor->adView_ = webAdView;
  monitor->messageSource_ = messageSource;
  monitor->configuration_ = std::move(configuration);
  // The monitor owns the observer collection, so its blocks capture it weakly and do not keep it
  // alive.
  std::weak_ptr<TVXExpandActionMonitor> weak = monitor;
  // Both handlers require the main thread, so delivery is tied to the main queue whatever thread
  // posts the action.
  auto main = tvx::OperationQueue::mainQueue();
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionOpenOnePartExpand, messageSource, main,
                                          [weak](const tvx::Notification& n) {
                                            if (auto self = weak.lock()) self->handleOnePartExpandAction(n);
                                          });
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionOpenTwoPartExpand, messageSource, main,
                                          [weak](const tvx::Notification& n) {
                                            if (auto self = weak.lock()) self->handleTwoPartExpandActionWithNote(n);
                                          });
  return monitor;
}

void TVXExpandActionMonitor::postExpandBlocked(const std::string& description) {
  TVXPostNotification(TVXNotificationMRAIDExpandBlocked, messageSource_.lock(),
                      tvx::Value::dictionary({{TVXEventContextInfoKeyError,
                                               tvx::Value(TVXErrorWithInternalCodeAndDescription(22, description))}}));
}

// Every refusal comes before the controller is created, so a false result leaves no state behind
// and the caller only has to undo its own steps. A missing ad, view or top view controller fails
// silently; the other refusals post the blocked notification with their reason.
bool TVXExpandActionMonitor::createAndPresentExpandable(const std::shared_ptr<TVXWebAdView>& view,
                                                        const TVXEventContextRef& context,
                                                        const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto ad = ad_.lock();
  if (!ad || !view) return false;
  // A second expansion would replace the one on screen and lose track of it.
  if (expandableViewController_) {
    postExpandBlocked("The ad is already expanded.");
    return false;
  }
  if (!TVXShouldAllowOpenActionForNotification(configuration_->clickProtection(), notification)) {
    postExpandBlocked("Expanding an ad is not allowed until the user interacts with the ad.");
    return false;
  }
  auto top = ad->rootViewControllerProvider() ? ad->rootViewControllerProvider()->topViewController() : nullptr;
  if (!top) return false;
  tvx::InterfaceOrientationMask mask = TVXOrientationMaskFromNotification(notification);
  if (!TVXApplicationSupportsOrientations(mask)) {
    postExpandBlocked(tvx::formatString(
        "Application does not support requested orientations. Supported orientation mask: %lu. Requested orientation mask: %lu",
        static_cast<unsigned long>(TVXMainWindowSupportedInterfaceOrientations()), static_cast<unsigned long>(mask)));
    return false;
  }
  auto controller = TVXFullScreenAdViewController::create(view, context);
  // Stored before the presentation starts, so a second expand that arrives while this one is still
  // being presented is refused.
  expandableViewController_ = controller;
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  bool customClose = TVXBoolForKey(parameters, "custom_close");
  auto source = messageSource_.lock();
  // When custom close is blocked the button keeps its image, and the notification goes out only if
  // the creative asked for its own.
  if (!configuration_->customCloseBlocked()) {
    controller->closeButton()->setUseCustomCloseImage(customClose);
  } else if (customClose) {
    TVXPostNotification(TVXNotificationCustomCloseBlocked, source);
  }
  controller->setSupportedInterfaceOrientations(mask);
  // The controller holds these monitors, so they last as long as the full-screen presentation
  // needs them.
  controller->addMonitor(TVXClosePresenterActionMonitor::create(controller, view));
  controller->addMonitor(TVXCustomCloseActionMonitor::create(controller->closeButton(), view,
                                                             configuration_->customCloseBlocked()));
  tvx::Value userInfo = tvx::Value::dictionary({{TVXPresenterNotificationKey, tvx::Value(tvx::ObjectRef(controller))}});
  TVXPostNotification(TVXMainThreadNotificationAdWillExpand, source, userInfo);
  std::weak_ptr<TVXExpandActionMonitor> weak = std::static_pointer_cast<TVXExpandActionMonitor>(shared_from_this());
  std::weak_ptr<TVXFullScreenAdViewController> weakController = controller;
  std::weak_ptr<tvx::Object> weakSource = source;
  TVXPresentFromViewControllerWithCompletionHandler(controller, top, ad, [weak, weakController, weakSource, userInfo] {
    auto self = weak.lock();
    auto presented = weakController.lock();
    // Posted before the check below, so listeners learn of the finished presentation even if this
    // monitor has gone meanwhile.
    TVXPostNotification(TVXMainThreadNotificationAdDidExpand, weakSource.lock(), userInfo);
    // Observes only the controller that is still the current one; if the expansion has already
    // ended, the member is null or holds another.
    if (!self || !presented || self->expandableViewController_ != presented) return;
    self->expandableObservers_ = std::make_shared<TVXObserverCollection>();
    // This observer leads to expandDidEnd, which frees the monitor for the next expansion. Without
    // it expandableViewController_ would stay set and later expands would be refused.
    self->expandableObservers_->addObserverForName(TVXNotificationPresenterDidDismiss, presented, nullptr,
                                                   [weak](const tvx::Notification&) {
                                                     if (auto monitor = weak.lock()) monitor->expandDidEnd();
                                                   });
  });
  view->dispatchSDKEvent("expanding", std::nullopt);
  TVXDidClickURLFromAd(std::nullopt, ad, parameters);
  // Hands over the web view inside the ad view, not the ad view itself; without one, nothing is
  // posted.
  if (auto webView = view->webViewController() ? view->webViewController()->webView() : nullptr) {
    TVXPostNotification(TVXNotificationAdVerificationTrackExpandView, ad,
                        tvx::Value::dictionary({{"newMonitoredView", tvx::Value(tvx::ObjectRef(webView))},
                                                {TVXPresenterNotificationKey, tvx::Value(tvx::ObjectRef(controller))}}));
  }
  return true;
}

void TVXExpandActionMonitor::handleOnePartExpandAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  auto view = adView_.lock();
  auto swappable = configuration_->swappableView();
  auto ad = ad_.lock();
  if (!view || !swappable || !ad) return;
  // Checked here as well, before the swap. If the refusal came from createAndPresentExpandable,
  // the failure path below would call restoreSwappedView and take the view back from the expansion
  // that is still on screen.
  if (expandableViewController_) {
    postExpandBlocked("The ad is already expanded.");
    return;
  }
  // The snapshot has to be taken first, because creating the full-screen controller adds the view
  // to its own container.
  swappable->swapViewForImage();
  // A refused expansion puts the live view back in the banner in place of the image.
  if (!createAndPresentExpandable(view, ad->context(), notification)) swappable->restoreSwappedView();
}

// Builds a second web ad view with its own configuration and context, presents it through the
// shared path, attaches its monitors and only then loads the content.
void TVXExpandActionMonitor::handleTwoPartExpandActionWithNote(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  tvx::Value html = TVXObjectForKeyIfIsKindOfClass(parameters, "html", TVXClass::String);
  std::optional<tvx::URL> url = urlForKey(parameters, "u");
  std::optional<tvx::URL> baseURL = urlForKey(parameters, "baseurl");
  auto ad = ad_.lock();
  const bool hasHTML = html.isString() && !html.stringValue().empty();
  // A URL (or, for HTML, a base URL) that is no web address is refused like a missing one.
  const bool usable = url ? isWebURL(url) : hasHTML && (!baseURL || isWebURL(baseURL));
  if (!usable) {
    // The error is reported even when the ad has gone, then with a null context.
    TVXPostErrorEvent(ad ? ad->context() : nullptr,
                      "Cannot expand. URL and HTML are either empty or not provided in opener dictionary: %@", parameters);
    return;
  }
  if (!ad) return;
  auto settings = TVXSettings::sharedInstance();
  auto configuration = std::make_shared<TVXWebViewConfiguration>(
      settings->dictionaryForKey(TVXSettingsKeyExpandedWebViewConfiguration));
  configuration->setMRAIDURLString(settings->stringForKey(TVXSettingsKeyExpandedBannerMRAIDURLString));
  if (auto own = adView_.lock()) {
    const auto& agent = own->configuration()->customUserAgent();
    // The new view uses the inline view's custom user agent if there is one; otherwise the
    // configuration keeps its own.
    if (agent && !agent->empty()) configuration->setCustomUserAgent(agent);
  }
  auto context = TVXEventContext::createWithParent(ad->context(), TVXEventContextComponentExpandable);
  // The 1 by 1 frame is only a placeholder: the full-screen controller sets the view to its own
  // bounds before it appears.
  auto view = TVXWebAdView::create(tvx::Rect(0, 0, 1, 1), configuration, context);
  view->setAccessibilityIdentifier("expandActionWebAdView");
  // Nothing has been loaded at this point, so a refused expansion fetches no content.
  if (!createAndPresentExpandable(view, context, notification)) return;
  auto controller = expandableViewController_;
  controller->addMonitor(TVXOrientationMonitor::create(view, controller));
  // Describes the expanded ad to its own monitors: same protection and close rules, but with the
  // new controller as presenter and no swappable view.
  auto expandedConfiguration = TVXExpandActionMonitorConfiguration::createWithPresenter(
      controller, configuration_->referenceView(), configuration_->customCloseBlocked(),
      configuration_->clickProtection(), configuration_->storeKitParameters());
  TVXAttachOpenMonitors(*controller, ad, view, view, configuration_->clickProtection(),
                        tvx::Value(configuration_->storeKitParameters()), false);
  // Takes the new view as both ad view and message source, so it reacts to actions from the
  // expanded creative, not from the inline one.
  controller->addMonitor(TVXExpandActionMonitor::create(ad, view, view, expandedConfiguration));
  controller->addMonitor(TVXFullScreenPropertiesActionMonitor::create(controller, view));
  controller->addMonitor(TVXPresentationMonitor::create(view, controller));
  TVXAttachMRAIDAndVisibilityChangeMonitors(*controller, ad, ad, view, expandedConfiguration, controller);
  // Loading comes last so that the monitors above are already observing when the creative sends
  // its first action. As in the check above, the URL wins over the HTML.
  if (url) {
    view->loadURL(url->absoluteString(), nullptr);
  } else {
    view->loadHTMLString(html.stringValue(), baseURL ? baseURL->absoluteString() : std::string(), nullptr);
  }
}

void TVXExpandActionMonitor::expandDidEnd() {
  TVX_CHECK_MAIN_THREAD();
  // Reached after both kinds of expansion, so this also runs when no swap came before it.
  if (auto swappable = configuration_->swappableView()) swappable->restoreSwappedView();
  expandableObservers_.reset();
  // The member is emptied before the notification goes out, so a listener may start a new
  // expansion at once, while the local pointer keeps the old controller alive for the user info.
  auto controller = std::move(expandableViewController_);
  expandableViewController_.reset();
  TVXPostNotification(TVXMainThreadNotificationAdExpandDidEnd, messageSource_.lock(),
                      tvx::Value::dictionary({{TVXPresenterNotificationKey, tvx::Value(tvx::ObjectRef(controller))}}));
}
