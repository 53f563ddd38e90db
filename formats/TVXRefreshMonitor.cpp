/*
 * Turns visibility, intermission and creative-action notifications into a single refresh-paused or
 * refresh-resumed post for one ad. Each input handler reduces its notification to one bool flag
 * and hands it to setFlagOnObservationQueue, which stores it on the serial queue and, in the same
 * block, has updateRefreshActivityOnQueue combine the three flags and post the result. The flags
 * are therefore read and written only on that queue. The factory installed at the end lets the
 * banner recipe create monitors without naming this class.
 */
#include "formats/TVXRefreshMonitor.h"

#include "formats/TVXIntermission.h"
#include "formats/TVXRefreshTimer.h"
#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXReporting.h"
#include "measurement/TVXMeasurementNotifications.h"
#include "measurement/TVXMonitorRecipes.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

constexpr char kActionKey[] = "action";

// Gives null when the ad is null or is not an event context source, so an error can still be
// reported for such an ad, just without a context.
TVXEventContextRef contextOf(const tvx::ObjectRef& ad) {
  auto source = std::dynamic_pointer_cast<TVXEventContextSource>(ad);
  return source ? source->context() : nullptr;
}

}  // namespace

// The comparison is exact and case-sensitive: {"parameters": {"action": "pause"}} gives Pause,
// while "Pause" gives Invalid.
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
  // Observing waits until make_shared has returned because the handlers capture a weak reference
  // to the monitor, which needs an owning shared pointer to exist.
  monitor->observe(messageSource);
  return monitor;
}

TVXRefreshMonitor::TVXRefreshMonitor(const tvx::ObjectRef& ad)
    : observationQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.refresh-monitor", tvx::DispatchQueue::Type::Serial,
                                                       tvx::QoS::Utility)),
      observers_(std::make_shared<TVXObserverCollection>()),
      ad_(ad) {}

void TVXRefreshMonitor::observe(const tvx::ObjectRef& messageSource) {
  // The monitor owns the observer collection, so a strong capture in these blocks could keep the
  // monitor alive through its own observers.
  std::weak_ptr<TVXRefreshMonitor> weak = tvx::weakFrom(this);
  // Received on the posting thread and handled through the observation queue in place: the
  // banner's inputs come from the main thread, where a queued operation would wake a worker for
  // each of them.
  const tvx::OperationQueueRef postingThread;
  observers_->addObserverForName(TVXNotificationAdVisibilityDidChange, ad_.lock(), postingThread, [weak](const tvx::Notification& n) {
    if (auto self = weak.lock()) self->handleVisibilityNotification(n);
  });
  // Intermissions are observed on the application object rather than on the ad, so one caused by
  // another ad counts here too.
  tvx::ObjectRef application = tvx::applicationObject();
  observers_->addObserverForName(TVXNotificationIntermissionWillBegin, application, postingThread, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleIntermissionEvent(true);
  });
  observers_->addObserverForName(TVXNotificationIntermissionDidEnd, application, postingThread, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->handleIntermissionEvent(false);
  });
  // Without a message source nothing is observed for refresh actions, and isEnabled_ keeps its
  // initial true unless handleRefreshAction is called directly.
  if (messageSource) {
    observers_->addObserverForName(TVXNotificationReceivedActionRefresh, messageSource, postingThread,
                                   [weak](const tvx::Notification& n) {
                                     if (auto self = weak.lock()) self->handleRefreshAction(n);
                                   });
  }
}

// An equal value ends the block without a post, so a repeated "visible" is silent. A changed flag
// posts even when the combined answer stays the same: an intermission that begins while the ad is
// hidden posts a pause again. A null flag skips the comparison and goes straight to the post.
void TVXRefreshMonitor::setFlagOnObservationQueue(bool TVXRefreshMonitor::*flag, bool value) {
  std::weak_ptr<TVXRefreshMonitor> weak = tvx::weakFrom(this);
  auto block = [weak, flag, value] {
    auto self = weak.lock();
    if (!self) return;
    if (flag) {
      if (self.get()->*flag == value) return;
      self.get()->*flag = value;
    }
    self->updateRefreshActivityOnQueue();
  };
  // An input posted from the queue itself (by an observer of the monitor's own post) goes
  // behind the change in progress.
  if (observationQueue_->isCurrent()) {
    // A sync call here would wait for the block that is making it and deadlock. The new value is
    // thus not yet stored when this call returns.
    observationQueue_->async(block);
  } else {
    observationQueue_->sync(block);
  }
}

void TVXRefreshMonitor::handleVisibilityNotification(const tvx::Notification& notification) {
  setFlagOnObservationQueue(&TVXRefreshMonitor::isVisible_, TVXBoolForKey(notification.userInfo, TVXViewVisibilityKeyVisible));
}

void TVXRefreshMonitor::handleIntermissionEvent(bool isIntermissionOngoing) {
  setFlagOnObservationQueue(&TVXRefreshMonitor::isIntermissionOngoing_, isIntermissionOngoing);
}

void TVXRefreshMonitor::handleRefreshAction(const tvx::Notification& notification) {
  auto ad = ad_.lock();
  if (!ad) return;
  tvx::RefreshAction action = tvx::refreshActionFromUserInfo(notification.userInfo);
  if (action == tvx::RefreshAction::Invalid) {
    // The value is read again without a kind check, so the error shows what the creative really
    // sent, such as a number.
    tvx::Value value = TVXActionParametersFromNotification(notification)[kActionKey];
    TVXPostErrorEvent(contextOf(ad), "Invalid refresh action. %@", value);
    return;
  }
  // Invalid has already returned, so a false result here can only mean Pause.
  setFlagOnObservationQueue(&TVXRefreshMonitor::isEnabled_, action == tvx::RefreshAction::Resume);
}

void TVXRefreshMonitor::updateRefreshActivity() {
  setFlagOnObservationQueue(nullptr, false);
}

// The post is made inside the queue's block, which is why an observer that feeds the monitor again
// in place meets the isCurrent branch of setFlagOnObservationQueue.
void TVXRefreshMonitor::updateRefreshActivityOnQueue() {
  TVX_CHECK_ON_QUEUE(observationQueue_);
  auto ad = ad_.lock();
  if (!ad) return;
  // Visible and enabled during an intermission gives true && true && !true, a pause. A new monitor
  // has isVisible_ false, so it cannot post a resume before a visibility change arrives.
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
// The comma expression runs the installer during static initialization and then yields true. C++
// does not order such initializers across source files, so the installer must not rely on another
// file's globals being constructed already.
const bool kFactoryInstalled = (TVXInstallRefreshMonitorFactory(), true);
}  // namespace
