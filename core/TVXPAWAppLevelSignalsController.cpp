/*
 * Publishes app-level signals (allowed experiment IDs, bundle identifier, app version and SDK
 * version) to the JavaScript globals of publisher web views. The signals are gathered, encoded,
 * placed into a script template and evaluated in the page. Two events start this: a message posted
 * by the user script that registerWebView installs, and a notification that the experiment IDs
 * changed. The web view work belongs on the main thread, which the methods check.
 */
#include "core/TVXPAWAppLevelSignalsController.h"

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplication.h"
#include "core/TVXSDKCoreContext.h"
#include "foundation/TVXBase64.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "signals/TVXRequestParameters.h"

namespace {

// The built-in template; a script from the server is never run in publisher pages.
const std::string& builtInTemplate() {
  static const std::string script = TVXSettingsDefaults()[TVXSettingsKeyPAWAppLevelSignalsScript].stringValue();
  return script;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: "aXb" with X to XX gives "aXXb" and stops. `from` must not be empty, or the loop
// would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

tvx::Dictionary TVXPAWAppLevelSignals() {
  tvx::Array active = TVXSettingsExperimentIDs();
  tvx::Array allowed;
  // Keeps the order of the allow list: active 1, 2, 3 and allowed 3, 5 give just 3.
  for (const tvx::Value& id : tvx::setting(tvx::settings::PAWAppLevelSignalsExperimentIDsAllowList)) {
    if (std::find(active.begin(), active.end(), id) != active.end()) allowed.push_back(id);
  }
  tvx::Dictionary signals;
  if (!allowed.empty()) {
    tvx::ErrorRef error;
    auto json = TVXJSONSerialize(tvx::Value(allowed), &error);
    if (json) {
      // Stored as JSON text, not as an array, because the Base64 step below keeps string values
      // only. With no allowed ID the key is left out.
      TVXMutableDictionarySetObjectForKey(signals, TVXParameterExperimentIDs, tvx::Value(*json));
    } else {
      TVXPostErrorEvent(nullptr, "Failed to serialize JSON object from app level eids. Error: %@", error);
    }
  }
  auto application = TVXApplication::sharedInstance();
  TVXMutableDictionarySetObjectForKey(signals, TVXParameterMainBundleIdentifier, tvx::Value(application->mainBundleIdentifier()));
  TVXMutableDictionarySetObjectForKey(signals, TVXParameterAppVersionNumber, tvx::Value(application->version()));
  TVXMutableDictionarySetObjectForKey(signals, TVXParameterSDKVersion, tvx::Value(TVXSDKVersionString));
  return signals;
}

tvx::Dictionary TVXPAWAppLevelSignalsBase64Encoded() {
  tvx::Dictionary encoded;
  for (const auto& [key, value] : TVXPAWAppLevelSignals()) {
    // Values of other types are dropped, not converted.
    if (value.isString()) encoded[key] = TVXBase64EncodedStringForString(value.stringValue());
  }
  return encoded;
}

// Encodes the whole dictionary once more, so values that come from
// TVXPAWAppLevelSignalsBase64Encoded() are in Base64 twice. Returns nothing if the JSON step
// fails, and the caller then runs no script.
std::optional<std::string> TVXPAWJavaScriptAppLevelSignalUserScriptSnippet(const tvx::Dictionary& signals) {
  tvx::ErrorRef error;
  auto json = TVXJSONSerialize(tvx::Value(signals), &error);
  if (!json) {
    TVXPostErrorEvent(nullptr, "Error converting to app level signals to JSON. Error:%@", error);
    return std::nullopt;
  }
  // Base64 text holds only quote-safe characters, so it stands in the template's string as is.
  return replaceAll(builtInTemplate(), tvx::kSettingsAppLevelSignalsPlaceholder, TVXBase64EncodedStringForString(*json));
}

void TVXPAWAppLevelSignalsUpdateGlobals(const std::shared_ptr<tvx::WebView>& webView,
                                        const std::shared_ptr<tvx::WebFrameHandle>& frame) {
  TVX_CHECK_MAIN_THREAD();
  if (!webView) return;
  auto script = TVXPAWJavaScriptAppLevelSignalUserScriptSnippet(TVXPAWAppLevelSignalsBase64Encoded());
  // WKWebView's call that takes a frame and a content world exists from iOS 14 on, so older
  // systems get no update.
  if (!script || !tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) return;
  webView->evaluateJavaScript(
      *script,
      [](const tvx::Value&, const tvx::ErrorRef& error) {
        if (error) TVXPostErrorEvent(nullptr, "Error when trying to update webview's globals: %@", error);
      },
      frame, tvx::ContentWorld::Page);
}

// The message is empty since its arrival alone is the request for signals. The name is pasted in
// as a property name, so it must be a valid JavaScript identifier.
std::string TVXPAWAppLevelSignalUserScript(const std::string& handlerName) {
  return "window.webkit.messageHandlers." + handlerName + ".postMessage({})";
}

std::shared_ptr<TVXPAWAppLevelSignalsController> TVXPAWAppLevelSignalsController::sharedInstance() {
  // Allocated once and never deleted, so the cache stays usable while other statics are destroyed
  // at exit.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXPAWAppLevelSignalsController>>(
      "signals.paw-app-level-signals", [] { return create(); });
  return cache->get();
}

TVXPAWAppLevelSignalsController::TVXPAWAppLevelSignalsController() : observers_(std::make_shared<TVXObserverCollection>()) {}

// The observer is added here and not in the constructor, as a weak pointer can be taken only once
// a shared_ptr owns the object. It is weak because the controller owns the collection that holds
// the block; a strong one would keep both alive forever.
std::shared_ptr<TVXPAWAppLevelSignalsController> TVXPAWAppLevelSignalsController::create() {
  auto controller = std::make_shared<TVXPAWAppLevelSignalsController>();
  std::weak_ptr<TVXPAWAppLevelSignalsController> weakController = controller;
  controller->observers_->addObserverForName(TVXNotificationDidUpdateSDKCoreExperimentIDs, TVXObserverCollection::allObjects(),
                                             nullptr, [weakController](const tvx::Notification&) {
                                               // The notification may come on another thread, while
                                               // the refresh must run on main.
                                               tvx::DispatchQueue::main()->async([weakController] {
                                                 if (auto self = weakController.lock()) self->refreshWebViewGlobals();
                                               });
                                             });
  return controller;
}

void TVXPAWAppLevelSignalsController::registerWebView(const std::shared_ptr<tvx::WebView>& webView) {
  TVX_CHECK_MAIN_THREAD();
  if (!webView) return;
  // Set before the early return below, so registering a web view again makes it the target of
  // later refreshes. One web view is remembered at a time, and it is not kept alive.
  weakWebView_ = webView;
  auto userContentController = webView->configuration()->userContentController;
  // Web views can share a user content controller, and WebKit raises an exception when a handler
  // name is added twice.
  if (!userContentController || userContentController->hasHandlerNamed(TVXPAWAppLevelSignalHandlerName)) return;
  userContentController->addUserScript(
      {TVXPAWAppLevelSignalUserScript(TVXPAWAppLevelSignalHandlerName), tvx::UserScriptInjectionTime::AtDocumentStart, true});
  userContentController->addScriptMessageHandler(std::static_pointer_cast<TVXPAWAppLevelSignalsController>(shared_from_this()),
                                                 TVXPAWAppLevelSignalHandlerName);
}

void TVXPAWAppLevelSignalsController::refreshWebViewGlobals() {
  TVX_CHECK_MAIN_THREAD();
  // A web view that is gone locks to null, which the called function ignores.
  TVXPAWAppLevelSignalsUpdateGlobals(weakWebView_.lock(), nullptr);
}

void TVXPAWAppLevelSignalsController::userContentControllerDidReceiveScriptMessage(
    const std::shared_ptr<tvx::UserContentController>&, const tvx::ScriptMessage& message) {
  TVX_CHECK_MAIN_THREAD();
  // Answers the web view and frame that sent the message, which need not be the one registered
  // last.
  if (auto webView = message.webView.lock()) TVXPAWAppLevelSignalsUpdateGlobals(webView, message.frameInfo.handle);
}
