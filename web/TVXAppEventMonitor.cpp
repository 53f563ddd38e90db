/*
 * An action notification from the message source is reduced to its "name" and "info" strings and
 * posted again with the ad as its sender. The observer block holds the monitor weakly and runs on
 * the main queue, as handleAppEvent requires.
 */
#include "web/TVXAppEventMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXAppEventMonitor> TVXAppEventMonitor::create(const std::shared_ptr<TVXAdContent>& ad,
                                                               const tvx::ObjectRef& messageSource) {
  std::shared_ptr<TVXAppEventMonitor> monitor(new TVXAppEventMonitor(ad));
  if (!messageSource) return monitor;
  std::weak_ptr<TVXAppEventMonitor> weakSelf = monitor;
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionAppEvent, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& n) {
                                            if (auto self = weakSelf.lock()) self->handleAppEvent(n);
                                          });
  return monitor;
}

void TVXAppEventMonitor::handleAppEvent(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value parameters = TVXActionParametersFromNotification(notification);
  const tvx::Value name = TVXObjectForKeyIfIsKindOfClass(parameters, "name", TVXClass::String);
  // An action without a string name is dropped silently, with no error event. An empty string
  // still counts as a name and is passed on.
  if (!name.isString()) return;
  tvx::Dictionary userInfo;
  TVXMutableDictionarySetObjectForKey(userInfo, "name", name);
  // Unlike the name, a missing or non-string info does not stop the event.
  TVXMutableDictionarySetObjectForKey(userInfo, "info", TVXObjectForKeyIfIsKindOfClass(parameters, "info", TVXClass::String));
  TVXPostNotification(TVXMainThreadNotificationAdDidReceiveAppEvent, ad_.lock(), tvx::Value(std::move(userInfo)));
}
