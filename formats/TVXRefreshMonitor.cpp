#include "formats/TVXRefreshMonitor.h"

#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshTimer.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMonitorRecipes.h"

namespace {

constexpr char kActionKey[] = "action";

TVXEventContextRef contextOf(const tvx::ObjectRef& ad) {
  auto source = std::dynamic_pointer_cast<TVXEventContextSource>(ad);
  return source ? source->context() : nullptr;
}

}  // namespace

tvx::RefreshAction tvx::refreshActionFromUserInfo(const Value& userInfo) {
  Value parameters = TVXObjectForKeyIfIsKindOfClass(userInfo, TVXActionUserInfoKeyParameters, TVXClass::Dictionary);
  Value action = TVXObjectForKeyIfIsKindOfClass(parameters, kActionKey, TVXClass::String);
  if (!action.isString()) return RefreshAction::Invalid;
  if (action.stringValue() == "pause") return RefreshAction::Pause;
  if (action.stringValue() == "resume") return RefreshAction::Resume;
  return RefreshAction::Invalid;
}

std::shared_ptr<TVXRefreshMonitor> TVXRefreshMonitor::create(const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource) {
  auto monitor = std::make_shared<TVXRefreshMonitor>(ad);
  monitor->observe(messageSource);
  return monitor;
}

TVXRefreshMonitor::TVXRefreshMonitor(const tvx::ObjectRef& ad) : observers_(std::make_shared<TVXObserverCollection>()), ad_(ad) {}

void TVXRefreshMonitor::observe(const tvx::ObjectRef& messageSource) {
  std::weak_ptr<TVXRefreshMonitor> weak = tvx::weakFrom(this);
  // On the posting thread: each input is a few flag checks, and the banner's inputs come from the
  // main thread, where a queued operation would wake a worker for every one.
  const tvx::OperationQueueRef queue;
  observers_->addObserverForName(TVXNotificationAdVisibilityDidChange, ad_.lock(), queue, [weak](const tvx::Notification& n) {
    if (auto self = weak.lock()) self->handleVisibilityNotification(n);
  });
  tvx::ObjectRef application = tvx::applicationObject();
  observers_->addObserverForName(TVXNotificationIntermissionWillBegin, application, queue, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleIntermissionEvent(true);
  });
  observers_->addObserverForName(TVXNotificationIntermissionDidEnd, application, queue, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleIntermissionEvent(false);
  });
  if (messageSource) {
    observers_->addObserverForName(TVXNotificationReceivedActionRefresh, messageSource, queue, [weak](const tvx::Notification& n) {
      if (auto self = weak.lock()) self->handleRefreshAction(n);
    });
  }
}

void TVXRefreshMonitor::handleVisibilityNotification(const tvx::Notification& notification) {
  bool visible = TVXBoolForKey(notification.userInfo, TVXViewVisibilityKeyVisible);
  std::lock_guard lock(mutex_);
  if (visible == isVisible_) return;
  isVisible_ = visible;
  updateRefreshActivity();
}

void TVXRefreshMonitor::handleIntermissionEvent(bool isIntermissionOngoing) {
  std::lock_guard lock(mutex_);
  if (isIntermissionOngoing == isIntermissionOngoing_) return;
  isIntermissionOngoing_ = isIntermissionOngoing;
  updateRefreshActivity();
}

void TVXRefreshMonitor::handleRefreshAction(const tvx::Notification& notification) {
  auto ad = ad_.lock();
  if (!ad) return;
  tvx::RefreshAction action = tvx::refreshActionFromUserInfo(notification.userInfo);
  if (action == tvx::RefreshAction::Invalid) {
    tvx::Value value = TVXActionParametersFromNotification(notification)[kActionKey];
    TVXPostErrorEvent(contextOf(ad), "Invalid refresh action. %@", value);
    return;
  }
  bool enabled = action == tvx::RefreshAction::Resume;
  std::lock_guard lock(mutex_);
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  updateRefreshActivity();
}

void TVXRefreshMonitor::updateRefreshActivity() {
  std::lock_guard lock(mutex_);
  auto ad = ad_.lock();
  if (!ad) return;
  bool resumed = isVisible_ && isEnabled_ && !isIntermissionOngoing_;
  TVXPostNotification(resumed ? TVXNotificationAdRefreshDidResume : TVXNotificationAdRefreshDidPause, ad);
}

void TVXInstallRefreshMonitorFactory() {
  TVXRecipeMonitorFactories factories;
  factories.refreshMonitor = [](const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource) -> tvx::ObjectRef {
    return TVXRefreshMonitor::create(ad, messageSource);
  };
  TVXInstallRecipeMonitorFactories(factories);
}

namespace {
const bool kFactoryInstalled = (TVXInstallRefreshMonitorFactory(), true);
}  // namespace
