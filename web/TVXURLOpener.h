// The only road by which a URL leaves the app for the system's opener: TVXOpenURLForAdInternal
// announces that the ad leaves the application and asks the system, always asynchronously on
// the main operation queue; TVXOpenURLFromClickEvent records the click first. Also the choice
// of the Safari view controller class for a URL. Any thread; completions run on the main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// Object: the ad; no user info.
inline constexpr char TVXMainThreadNotificationAdWillLeaveApplication[] = "com.tavrix.mt.ad.application-leave.will";

// Posts the will-leave notification (when there is an ad), then asks the system on the main
// operation queue. A refusal posts "Failed to open URL using UIApplication. URL %@"; the
// completion (may be empty) gets the system's answer.
void TVXOpenURLForAdInternal(const tvx::URL& url, const tvx::ObjectRef& ad, const tvx::Value& options,
                             std::function<void(bool)> completion);
// Records the click (TVXDidClickURLFromAd), then opens the URL outside the app.
void TVXOpenURLFromClickEvent(const std::optional<tvx::URL>& url, const tvx::ObjectRef& ad, const tvx::Value& parameters);
// The registered Safari view controller class when the URL's scheme is one of the setting
// tvxs:safariviewcontroller_supported_schemes (case-insensitive; an entry that is no string
// posts an error event and is skipped), else nullopt. Nil URL: nullopt.
std::optional<tvx::ClassRegistry::Entry> TVXSFSafariViewControllerClass(const std::optional<tvx::URL>& url);

// The action's "parameters" dictionary (null when it has none); with
// `shouldCallNativeClickDelegate`, a new dictionary {"nc": true} with the parameters merged in
// (their own values win).
tvx::Value TVXOpenActionParameters(const tvx::Notification& notification, bool shouldCallNativeClickDelegate);
// The URL under the key of the action's user info ("url", "src_url") when it holds one.
std::optional<tvx::URL> TVXActionUserInfoURL(const tvx::Notification& notification, const char* key);
// Whether the URL's scheme is "about" or "file" (case-insensitive): pages of no app, never
// opened for a creative.
bool TVXIsLocalOnlyURL(const std::optional<tvx::URL>& url);

class TVXURLOpener : public tvx::Object {
 public:
  static std::shared_ptr<TVXURLOpener> sharedInstance();

  // No options, no completion.
  void openURL(const tvx::URL& url, const tvx::ObjectRef& ad);
  // http and https open only as universal links of an installed app; other schemes normally.
  void openDeepLinkURL(const tvx::URL& url, const tvx::ObjectRef& ad, std::function<void(bool)> completionHandler);
};
