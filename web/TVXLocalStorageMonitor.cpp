/*
 * Turns two kinds of page message into changes of one user-defaults suite. create() subscribes to
 * both on the main queue; the handlers take the notification's args text, parse it as JSON and
 * apply the result to the suite from creativeStorage(). Missing or empty args are ignored
 * silently, while text that does not parse to the expected container posts an error event and
 * changes nothing. The observers hold the monitor weakly, so the caller of create() has to keep
 * the returned pointer.
 */
#include "web/TVXLocalStorageMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXStatelessActionHandler.h"

namespace {
// The non-empty "args" string, or nullopt.
std::optional<std::string> argsText(const tvx::Notification& notification) {
  const tvx::Value args =
      TVXObjectForKeyIfIsKindOfClass(TVXActionParametersFromNotification(notification), TVXActionParamArgs, TVXClass::String);
  if (!args.isString() || args.stringValue().empty()) return std::nullopt;
  return args.stringValue();
}

// A null error still yields text, so the handlers can build their message without testing it
// first.
std::string errorText(const tvx::ErrorRef& error) { return error ? error->localizedDescription() : "(null)"; }
}  // namespace

std::shared_ptr<tvx::UserDefaults> TVXLocalStorageMonitor::creativeStorage() {
  return tvx::UserDefaults::create(TVXLocalStorageSuiteName);
}

std::shared_ptr<TVXLocalStorageMonitor> TVXLocalStorageMonitor::create(const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXLocalStorageMonitor> monitor(new TVXLocalStorageMonitor());
  monitor->messageSource_ = messageSource;
  // A null source gives a monitor that observes nothing; its public handlers can still be called
  // directly.
  if (!messageSource) return monitor;
  // The monitor owns observers_, which hold these callbacks: a strong capture would close a cycle
  // and keep the monitor alive for good.
  std::weak_ptr<TVXLocalStorageMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionWriteLocalStorageKeyValuePairs, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->writeKeyValuesPairsToLocalStorage(n);
                                          });
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionClearLocalStorageKeys, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->clearKeyValuePairsFromLocalStorage(n);
                                          });
  return monitor;
}

void TVXLocalStorageMonitor::writeKeyValuesPairsToLocalStorage(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const std::optional<std::string> args = argsText(notification);
  if (!args) return;
  tvx::ErrorRef error;
  const tvx::Value pairs = TVXJSONDeserializeDictionary(*args, &error);
  if (!pairs.isDictionary()) {
    TVXPostErrorEvent(TVXEventContextForObject(notification.object), "Error writing K/V pairs to NSUserDefaults. Error: %@",
                      errorText(error));
    return;
  }
  const auto storage = creativeStorage();
  // Merges into what is stored: {"a":1,"b":"x"} sets a and b, replacing earlier values, and leaves
  // a stored c alone.
  for (const auto& [key, value] : pairs.dictionaryValue()) storage->setObject(value, key);
}

void TVXLocalStorageMonitor::clearKeyValuePairsFromLocalStorage(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const std::optional<std::string> args = argsText(notification);
  if (!args) return;
  tvx::ErrorRef error;
  const tvx::Value keys = TVXJSONDeserializeArray(*args, &error);
  if (!keys.isArray()) {
    TVXPostErrorEvent(TVXEventContextForObject(notification.object), "Error clearing K/V pairs from NSUserDefaults. Error: %@",
                      errorText(error));
    return;
  }
  const auto storage = creativeStorage();
  for (const tvx::Value& key : keys.arrayValue()) {
    // Elements of other types are skipped without an error: ["a", 5, "b"] removes a and b.
    if (key.isString()) storage->removeObjectForKey(key.stringValue());
  }
}
