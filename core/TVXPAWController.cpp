/*
 * Sets up publisher web views for signal messages, giving them all one shared script message
 * handler object. A marker associated with the user content controller records the setup, so a
 * repeated call, or another web view on the same content controller, returns before adding
 * anything.
 */
#include "core/TVXPAWController.h"

#include "core/TVXApplication.h"
#include "core/TVXPAWAppLevelSignalsController.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

// The key under which a registered user content controller holds the controller.
constexpr char kRegistrationKey[] = "TVXPAWController.registration";

}  // namespace

std::shared_ptr<TVXPAWController> TVXPAWController::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXPAWController>>(
      "signals.paw-controller", [] { return std::make_shared<TVXPAWController>(); });
  return cache->get();
}

TVXPAWController::TVXPAWController() : scriptMessageHandler_(std::make_shared<TVXPAWScriptMessageHandler>()) {}

void TVXPAWController::registerWebView(const std::shared_ptr<tvx::WebView>& webView) {
  TVX_CHECK_MAIN_THREAD();
  // Comes before the guards, so the early activities run even for a null web view, an older system
  // or a content controller that is already marked.
  if (tvx::setting(tvx::settings::PAWEarlyInit)) TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  if (!webView || !tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) return;
  auto userContentController = webView->configuration()->userContentController;
  if (!userContentController || userContentController->associatedObject(kRegistrationKey)) return;
  userContentController->setAssociatedObject(kRegistrationKey, shared_from_this());
  for (const std::string& name : TVXPAWSignalHandlerNames()) {
    // A name the app already uses stays the app's.
    if (!userContentController->hasHandlerNamed(name)) userContentController->addScriptMessageHandler(scriptMessageHandler_, name);
  }
  // Read only when a content controller is first marked: turning the setting on later does not
  // reach one registered before.
  if (tvx::setting(tvx::settings::PAWAppLevelSignalsEnabled)) {
    TVXPAWAppLevelSignalsController::sharedInstance()->registerWebView(webView);
  }
}
