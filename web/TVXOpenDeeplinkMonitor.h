// Opens other apps on a creative's request and tells it whether that worked: "open.deep_link"
// (answered with "openDeepLink"), "open.in_app_universal_link" (handed to the host app's scene
// or application delegate, answered with "openInAppUniversalLink") and `deeplink+` URLs (a
// primary app URL, a fallback, and tracking pings for each outcome). Created on the main
// thread; its actions run on the main operation queue and its answers leave from there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/URL.h"
#include "web/TVXWebAdView.h"

extern const char* const TVXOpenAppLinkURLEvent;          // "openDeepLink"
extern const char* const TVXOpenInAppUniversalLinkEvent;  // "openInAppUniversalLink"
extern const char* const TVXActionParamSuccess;           // "success"
extern const char* const TVXActionParamHandler;           // "handler"

// What a `deeplink+` URL asks for (its host must be "navigate"). Tracking URLs are only the
// http and https ones; a fallback of the "about" or "file" scheme is dropped.
struct TVXDeeplinkPlusLink {
  std::optional<tvx::URL> primaryURL;  // the first "primaryUrl" that is a URL
  std::vector<tvx::URL> primaryTrackingURLs;
  std::optional<tvx::URL> fallbackURL;
  std::vector<tvx::URL> fallbackTrackingURLs;
};
// nullopt when the host is not "navigate". Any thread.
std::optional<TVXDeeplinkPlusLink> TVXDeeplinkPlusLinkFromURL(const tvx::URL& url);

class TVXOpenDeeplinkMonitor : public tvx::Object {
 public:
  // Observes the three actions sent from `messageSource` (weak; it also gets the answers).
  static std::shared_ptr<TVXOpenDeeplinkMonitor> create(const std::shared_ptr<TVXAdContent>& ad,
                                                        const std::shared_ptr<TVXWebAdView>& webAdView,
                                                        const tvx::ObjectRef& messageSource,
                                                        std::shared_ptr<TVXClickProtection> clickProtection,
                                                        bool shouldCallNativeClickDelegate);

  // Main thread.
  void handleOpenDeeplinkAction(const tvx::Notification& notification);
  void handleDeeplinkPlusAction(const tvx::Notification& notification);
  void handleOpenInAppUniversalLinkAction(const tvx::Notification& notification);

 private:
  TVXOpenDeeplinkMonitor() = default;
  void answer(const char* event, tvx::Dictionary parameters);

  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdContent> ad_;
  std::shared_ptr<TVXClickProtection> clickProtection_;
  std::weak_ptr<tvx::Object> messageSource_;
  std::weak_ptr<TVXWebAdView> adView_;
  bool shouldCallNativeClickDelegate_ = false;
};
