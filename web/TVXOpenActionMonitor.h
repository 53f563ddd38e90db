// Carries out a creative's requests to leave the ad: open a landing page in the in-app browser
// or the system browser's view controller, open a URL outside the app (or, for App Store URLs,
// hand it to the in-app store monitor, after following the click URL's redirects when asked),
// ping a click URL, and compose a text message or a mail. Every open passes the ad's click
// protection first. Created on the main thread; every handler runs on the main thread, and the
// redirect probe completes on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

// Object: the ad; posted for a click action whose "sc" is true.
inline constexpr char TVXNotificationAdShouldCallClickDelegate[] = "com.tavrix.ad.adapter-click.did";
extern const char* const TVXActionParamOrientation;  // "o"

class TVXOpenActionMonitor : public tvx::Object {
 public:
  // The ad is held weakly, as are the message source (which sends the actions and the store
  // requests) and the ad view (whose touches feed the click signals). The store-kit
  // parameters give "tvx_url_patterns" (array of regular expressions) and
  // "tvx_match_redirect".
  static std::shared_ptr<TVXOpenActionMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                      const tvx::ObjectRef& messageSource,
                                                      const std::shared_ptr<tvx::View>& adView,
                                                      std::shared_ptr<TVXClickProtection> clickProtection,
                                                      const tvx::Value& storeKitParameters,
                                                      bool shouldCallNativeClickDelegate);

  // Main thread.
  void handlePingClickURLAction(const tvx::Notification& notification);
  void handleOpenApplicationAction(const tvx::Notification& notification);
  void handleOpenApplicationWithURL(const std::optional<tvx::URL>& url, const std::optional<tvx::URL>& navigationURL,
                                    const tvx::Notification& notification);
  void handleOpenBrowserAction(const tvx::Notification& notification);
  void handleOpenSafariAction(const tvx::Notification& notification);
  void openSafariViewControllerToURL(const tvx::URL& url, const tvx::Value& parameters);
  void handleSMSAction(const tvx::Notification& notification);
  void handleMailAction(const tvx::Notification& notification);

  bool URLRedirectInProgress() const { return URLRedirectInProgress_; }
  std::shared_ptr<tvx::View> adView() const { return adView_.lock(); }

 private:
  TVXOpenActionMonitor() = default;
  tvx::Value actionParametersWithNotification(const tvx::Notification& notification) const;
  TVXEventContextRef adContext() const;
  void postInAppStoreRequest(const std::optional<tvx::URL>& navigationURL, const std::optional<tvx::URL>& sourceURL);
  // The top view controller of the ad's root view controller provider, or null.
  tvx::ViewControllerRef topViewController() const;
  // The navigation URL when the compose action may go on (the ad exists and the gate allows it).
  std::optional<tvx::URL> composeNavigationURL(const tvx::Notification& notification, bool deviceCanSend);

  std::weak_ptr<TVXAdContent> ad_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::shared_ptr<TVXClickProtection> clickProtection_;
  std::weak_ptr<tvx::Object> messageSource_;
  std::vector<std::string> appStoreURLPatterns_;
  bool matchURLRedirects_ = false;
  bool URLRedirectInProgress_ = false;
  std::weak_ptr<tvx::View> adView_;
  bool shouldCallNativeClickDelegate_ = false;
};

// Installs the open action, App Store, deep link and signals monitors as the monitor recipes'
// open-monitor factories (done at start-up; tests that reset the factories call it again). Any
// thread.
void TVXInstallOpenMonitorFactories();
