// Decides, for one banner ad, whether its refresh may run now: the ad is visible, its creative
// has not paused refresh, and no ad has taken the screen. Each change of that answer is posted
// with the ad as object: TVXNotificationAdRefreshDidResume or TVXNotificationAdRefreshDidPause
// (formats/TVXRefreshTimer.h), which the banner's refresh timer follows. The inputs are handled
// on the thread that posts them, one at a time: a change and its post happen under the monitor's
// lock, so the posts go out in the order of the changes, each on the thread of the input that
// made it (the main thread for a banner's own inputs). Create and call on any thread.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/TVXObserverCollection.h"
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

  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<tvx::Object> ad_;
  // Held across a change and its post; recursive, so that an observer of the post may feed the
  // monitor again on its thread.
  std::recursive_mutex mutex_;
  // Guarded by mutex_.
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
