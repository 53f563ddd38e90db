/*
 * A single shared handler listens for four creative actions from all senders, and each handler
 * method checks its own input before acting. sharedInstance() creates it and only then starts the
 * observers, which refer back to it weakly. Since no observer is tied to a sender, the methods
 * look at the notification's object themselves, either to find the event context or to decide
 * whether the action is permitted.
 */
#include "web/TVXStatelessActionHandler.h"

#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXPinger.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ResetHooks.h"
#include "signals/TVXUserPreferences.h"
#include "web/TVXJSContextController.h"

const char* const TVXActionParamURLString = "u";
const char* const TVXActionParamMessage = "string";
const char* const TVXActionParamEnabled = "enabled";
const char* const TVXActionParamEventID = "event_id";
const char* const TVXActionParamClickString = "click_string";
const char* const TVXActionParamArgs = "args";

namespace {
// Guards gInstance, which both sharedInstance() and the reset hook touch. After a reset the next
// sharedInstance() call builds a new handler with new observers.
std::mutex gMutex;
std::shared_ptr<TVXStatelessActionHandler> gInstance;
const bool kResetRegistered = tvx::registerResetHook("web.stateless_action_handler", [] {
  std::lock_guard<std::mutex> lock(gMutex);
  gInstance.reset();
});

// Whether the sender is the page of the SDK core context now in use.
bool isSDKCoreMessageSource(const tvx::ObjectRef& sender) {
  if (!sender) return false;
  TVXSDKCoreContextRef core = TVXJSContextController::sharedInstance()->SDKCoreContext();
  // Compares identity, not content: the sender must be the very object that the current core
  // context names as its message source. Without a core context nobody qualifies.
  return core && core->messageSource() == sender;
}
}  // namespace

std::string TVXStringByRemovingControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and the range checks
    // below would go wrong.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) continue;
    // C1 controls are U+0080..U+009F: 0xC2 followed by 0x80..0x9F in UTF-8, also when removed
    // bytes stood between the two.
    if (c >= 0x80 && c <= 0x9F && !out.empty() && static_cast<unsigned char>(out.back()) == 0xC2) {
      // Takes back the 0xC2 already written and skips the current byte. For C2 01 85 the 01 is
      // skipped first, so 85 still finds C2 at the end and both go. In "À" (C3 80) the 80 follows
      // C3 and is kept.
      out.pop_back();
      continue;
    }
    out.push_back(ch);
  }
  return out;
}

std::shared_ptr<TVXStatelessActionHandler> TVXStatelessActionHandler::sharedInstance() {
  (void)kResetRegistered;
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gInstance) {
    gInstance = std::make_shared<TVXStatelessActionHandler>();
    // Not done in the constructor, because shared_from_this() works only once a shared_ptr owns
    // the object.
    gInstance->startObserving();
  }
  return gInstance;
}

TVXStatelessActionHandler::TVXStatelessActionHandler()
    : observers_(std::make_shared<TVXObserverCollection>()),
      operationQueue_(tvx::OperationQueue::create("com.tavrix.stateless-actions", tvx::QoS::Utility)) {
  operationQueue_->setMaxConcurrentOperationCount(1);
}

void TVXStatelessActionHandler::startObserving() {
  std::weak_ptr<TVXStatelessActionHandler> weakSelf = std::static_pointer_cast<TVXStatelessActionHandler>(shared_from_this());
  // Registers one member function for one action from all senders. With a null queue the handler
  // runs on the posting thread.
  auto observe = [&](const char* name, tvx::OperationQueueRef queue, void (TVXStatelessActionHandler::*handler)(const tvx::Notification&)) {
    observers_->addObserverForName(name, TVXObserverCollection::allObjects(), std::move(queue),
                                   [weakSelf, handler](const tvx::Notification& n) {
                                     if (auto self = weakSelf.lock()) ((*self).*handler)(n);
                                   });
  };
  observe(TVXNotificationReceivedActionPingURL, nullptr, &TVXStatelessActionHandler::handlePingURLAction);
  observe(TVXNotificationReceivedActionLogMessage, operationQueue_, &TVXStatelessActionHandler::handleLogMessageAction);
  observe(TVXNotificationReceivedActionSetPAIDPersonalizationEnabled, nullptr,
          &TVXStatelessActionHandler::handleSetPAIDPersonalizationEnabledAction);
  observe(TVXNotificationReceivedActionResetPAID, nullptr, &TVXStatelessActionHandler::handleResetPAIDAction);
}

void TVXStatelessActionHandler::handlePingURLAction(const tvx::Notification& notification) {
  const tvx::Value urlString =
      TVXObjectForKeyIfIsKindOfClass(TVXActionParametersFromNotification(notification), TVXActionParamURLString, TVXClass::String);
  if (!urlString.isString()) return;
  std::optional<tvx::URL> url = TVXURLFromString(urlString.stringValue());
  if (!url) return;
  // Taken from the sender, so both the refusal below and the ping are reported under the ad that
  // asked.
  const TVXEventContextRef context = TVXEventContextForObject(notification.object);
  // Text that does not parse as a URL was dropped silently above; a valid URL with another scheme,
  // such as ftp or file, is reported as an error.
  if (!TVXIsURLSchemeEqualToString(url, "http") && !TVXIsURLSchemeEqualToString(url, "https")) {
    TVXPostErrorEvent(context, "Refusing to ping a URL that is not http or https: %@", url->absoluteString());
    return;
  }
  TVXPingURLUsingBackgroundTask(url, context);
}

void TVXStatelessActionHandler::handleLogMessageAction(const tvx::Notification& notification) {
  const tvx::Value message =
      TVXObjectForKeyIfIsKindOfClass(TVXActionParametersFromNotification(notification), TVXActionParamMessage, TVXClass::String);
  if (!message.isString()) return;
  tvx::consoleLog("<Tavrix> " + TVXStringByRemovingControlCharacters(message.stringValue()));
}

void TVXStatelessActionHandler::handleSetPAIDPersonalizationEnabledAction(const tvx::Notification& notification) {
  // Any page can send this action, so the sender is checked before the parameters are read.
  if (!isSDKCoreMessageSource(notification.object)) return;
  // A missing "enabled" reads as false, so the bare action switches the identifier off.
  const bool enabled = TVXBoolForKey(TVXActionParametersFromNotification(notification), TVXActionParamEnabled);
  TVXUserPreferences::sharedInstance()->setPAUIDEnabledByUser(enabled);
}

void TVXStatelessActionHandler::handleResetPAIDAction(const tvx::Notification& notification) {
  if (!isSDKCoreMessageSource(notification.object)) return;
  TVXUserPreferences::sharedInstance()->resetPAUID();
}
