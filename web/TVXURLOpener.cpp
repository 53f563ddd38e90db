/*
 * Sends URLs to the system's opener and helps callers read URLs and parameters out of action
 * notifications. Clicks are recorded first and then go through the shared opener; plain and
 * deep-link opening differ in their options and completion and meet in TVXOpenURLForAdInternal. A
 * constant set at static initialization registers the click entry point, so code that knows just
 * the hook can reach it.
 */
#include "web/TVXURLOpener.h"

#include <mutex>

#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXClickProtection.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/safari/SafariViewController.h"
#include "platform/uikit/Application.h"
#include "web/TVXClickURLOpener.h"

namespace {
// The in-app browser and the store monitor send their clicks that leave the app through here.
void openFromClickEvent(const tvx::URL& url, const tvx::ObjectRef& ad, const tvx::Value& parameters) {
  TVXOpenURLFromClickEvent(url, ad, parameters);
}
// The comma expression calls the setter for its effect and then yields true as the constant's
// value.
const bool kClickURLOpenerInstalled = (tvx::setClickURLOpener(&openFromClickEvent), true);
}  // namespace

void TVXOpenURLForAdInternal(const tvx::URL& url, const tvx::ObjectRef& ad, const tvx::Value& options,
                             std::function<void(bool)> completion) {
  // The URL is captured by value because the answer arrives after this function has returned. A
  // failure is reported before the caller's completion runs.
  auto wrapped = [url, completion = std::move(completion)](bool success) {
    if (!success) TVXPostErrorEvent(nullptr, "Failed to open URL using UIApplication. URL %@", url.absoluteString());
    if (completion) completion(success);
  };
  // Posted before the open is queued, so the announcement precedes the request even when the
  // caller is already on the main thread.
  if (ad) TVXPostNotification(TVXMainThreadNotificationAdWillLeaveApplication, ad);
  tvx::OperationQueue::mainQueue()->addOperation([url, options, wrapped = std::move(wrapped)]() mutable {
    tvx::Application::sharedApplication()->openURL(url, options, std::move(wrapped));
  });
}

void TVXOpenURLFromClickEvent(const std::optional<tvx::URL>& url, const tvx::ObjectRef& ad, const tvx::Value& parameters) {
  // The click is recorded even when there is no URL; just the opening depends on one.
  TVXDidClickURLFromAd(url, ad, parameters);
  if (url) TVXURLOpener::sharedInstance()->openURL(*url, ad);
}

std::optional<tvx::ClassRegistry::Entry> TVXSFSafariViewControllerClass(const std::optional<tvx::URL>& url) {
  if (!url) return std::nullopt;
  for (const tvx::Value& scheme : tvx::setting(tvx::settings::SafariViewControllerSupportedSchemes)) {
    if (!scheme.isString()) {
      TVXPostErrorEvent(nullptr, "Invalid scheme in TVXSettingsKeySafariViewControllerSupportedSchemes %@", scheme);
      continue;
    }
    if (TVXIsURLSchemeEqualToString(url, scheme.stringValue())) {
      // The first matching scheme ends the search, and the result is then whatever the registry
      // holds under that name.
      return tvx::ClassRegistry::shared().lookup(tvx::kSafariViewControllerClassName);
    }
  }
  return std::nullopt;
}

std::shared_ptr<TVXURLOpener> TVXURLOpener::sharedInstance() {
  (void)kClickURLOpenerInstalled;
  static const auto instance = std::make_shared<TVXURLOpener>();
  return instance;
}

void TVXURLOpener::openURL(const tvx::URL& url, const tvx::ObjectRef& ad) {
  TVXOpenURLForAdInternal(url, ad, tvx::Value(tvx::Dictionary{}), nullptr);
}

void TVXURLOpener::openDeepLinkURL(const tvx::URL& url, const tvx::ObjectRef& ad, std::function<void(bool)> completionHandler) {
  tvx::Dictionary options;
  if (TVXIsURLSchemeEqualToString(url, "http") || TVXIsURLSchemeEqualToString(url, "https")) {
    // With this option the system answers false instead of falling back to the browser when no app
    // claims the link, so the completion handler can try something else.
    options[tvx::kApplicationOpenURLOptionUniversalLinksOnly] = true;
  }
  TVXOpenURLForAdInternal(url, ad, tvx::Value(std::move(options)), std::move(completionHandler));
}

tvx::Value TVXOpenActionParameters(const tvx::Notification& notification, bool shouldCallNativeClickDelegate) {
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  if (!shouldCallNativeClickDelegate) return parameters;
  // The default goes in first so that the merge can override it: parameters {"nc": false} keep
  // false, and parameters that are no dictionary leave just the default.
  tvx::Dictionary merged{{TVXActionParamSendNativeClickCallback, true}};
  if (parameters.isDictionary()) TVXMutableDictionaryMergeWithDictionary(merged, parameters.dictionaryValue());
  return tvx::Value(std::move(merged));
}

std::optional<tvx::URL> TVXActionUserInfoURL(const tvx::Notification& notification, const char* key) {
  const tvx::Value value = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, key, TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return tvx::URL::parse(value.stringValue());
}

bool TVXIsLocalOnlyURL(const std::optional<tvx::URL>& url) {
  return TVXIsURLSchemeEqualToString(url, "about") || TVXIsURLSchemeEqualToString(url, "file");
}
