// Decides, for one banner ad, whether its refresh may run now: the ad is visible, its creative
// has not paused refresh, and no ad has taken the screen. Each change of that answer is posted
// with the ad as object: TVXNotificationAdRefreshDidResume or TVXNotificationAdRefreshDidPause
// (formats/TVXRefreshTimer.h), which the banner's refresh timer follows. The three flags change
// only on the monitor's serial observation queue, which takes each input as it is posted and
// runs it in place on the posting thread when idle (the main thread for a banner's own inputs);
// a change and its post are one block there, so the posts go out in the order of the changes.
// Create and call on any thread; an input posted by an observer of the monitor's own post runs
// after the change in progress.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"

class TVXRefreshMonitor : public tvx::Object {
 public:
  // Holds the ad weakly. The message source (the creative's web ad view, or nil) is where the
  // creative's refresh actions come from.
  static std::shared_ptr<TVXRefreshMonitor> create(const tvx::ObjectRef& ad, const tvx::ObjectRef& messageSource);

  // The ad's visibility change: user info "visible" (NO when absent).
  void handleVisibilityNotification(const tvx::Notification& notification);
  // An intermission of the application begins (YES) or ends (NO).
  void handleIntermissionEvent(bool isIntermissionOngoing);
  // The creative's refresh action: "parameters"."action" "pause" or "resume"; any other value
  // posts an error event on the ad's context and changes nothing.
  void handleRefreshAction(const tvx::Notification& notification);
  // Posts resumed or paused for the current flags (nothing once the ad is gone).
  void updateRefreshActivity();

  explicit TVXRefreshMonitor(const tvx::ObjectRef& ad);  // create() only

 private:
  void observe(const tvx::ObjectRef& messageSource);
  // Sets the flag on the observation queue (in place when the queue is idle); a change, or a
  // null flag, updates the refresh activity.
  void setFlagOnObservationQueue(bool TVXRefreshMonitor::*flag, bool value);
  void updateRefreshActivityOnQueue();

  tvx::DispatchQueueRef observationQueue_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<tvx::Object> ad_;
  // Observation queue.
  bool isEnabled_ = true;  // the creative has not paused refresh
  bool isVisible_ = false;
  bool isIntermissionOngoing_ = false;
};

// Installs the refresh monitor into the banner monitor recipe (measurement/TVXMonitorRecipes.h).
// Done once at load time; a test reset of the recipe factories removes it, so tests that
// render banners through the recipe install it again. Any thread.
void TVXInstallRefreshMonitorFactory();

namespace tvx {

// A creative's refresh action, read from its notification's user info.
enum class RefreshAction { Pause, Resume, Invalid };
// "pause" or "resume" exactly, as the "parameters" dictionary's "action" string; anything else
// (another kind, another string, missing) is invalid.
RefreshAction refreshActionFromUserInfo(const Value& userInfo);

}  // namespace tvx
