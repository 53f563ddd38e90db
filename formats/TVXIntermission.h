// The time during which something of the SDK covers the app. An intermission counts the
// presenters that take and give back the screen and announces will-begin (the first arrives),
// will-end (the last active one starts to leave) and did-end (the last one is gone), sent from
// its context source (the ad, or the application object for the shared instance). The shared
// instance watches every presenter of the process and owns the state monitor; a per-ad instance
// watches the presenters of its ad. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "foundation/TVXAdContent.h"
#include "foundation/TVXIntermissionNotifications.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXPresenting.h"

class TVXIntermissionStateMonitor;

class TVXIntermission : public tvx::Object, public TVXPresenterSource {
 public:
  // Made once per process (a test reset drops it).
  static std::shared_ptr<TVXIntermission> sharedInstance();
  // One per rendered ad (added to the ad as a monitor); makes sure the shared one exists.
  static std::shared_ptr<TVXIntermission> createWithAd(const std::shared_ptr<TVXAdContent>& ad);

  // Presenters holding the screen now.
  std::vector<TVXPresentingRef> activePresenters() override;
  bool active() const { return !activeAdFormats_.empty(); }
  const std::set<int64_t>& activeAdFormats() const { return activeAdFormats_; }
  const std::shared_ptr<TVXIntermissionStateMonitor>& stateMonitor() const { return stateMonitor_; }

  // The three moments; public for the notifications' observers.
  void presenterWillPresentScreen(const tvx::ObjectRef& presenter, int64_t adFormat);
  void presenterWillRelinquishScreen(const tvx::ObjectRef& presenter);
  void presenterDidRelinquishScreen(const tvx::ObjectRef& presenter);
  // Drops presenters that ended without leaving, and ends the intermission when they were the last.
  void cleanUpDeallocatedParticipants();

  std::string description() const override { return "<TVXIntermission>"; }

 private:
  TVXIntermission(const std::shared_ptr<TVXAdContent>& ad, std::shared_ptr<TVXIntermissionStateMonitor> stateMonitor);
  void registerObservers();
  void willBegin();
  void willEnd();
  void didEnd();
  void notifyStateMonitor();
  void setDeactivationQueueSuspended(bool suspended);
  bool isWatchedAd(const tvx::ObjectRef& presenter) const;

  // Weak entries, keyed by the object's address.
  struct Entry {
    const tvx::Object* key;
    std::weak_ptr<tvx::Object> object;
  };
  using Table = std::vector<Entry>;
  static bool contains(const Table& table, const tvx::Object* key);
  static void remove(Table& table, const tvx::Object* key);

  Table activePresenters_;
  Table deactivatingParticipants_;
  uint64_t activePresentersCount_ = 0;
  uint64_t deactivatingParticipantsCount_ = 0;
  std::shared_ptr<TVXIntermissionStateMonitor> stateMonitor_;
  std::shared_ptr<TVXObserverCollection> observers_;
  std::weak_ptr<tvx::Object> contextSource_;
  std::weak_ptr<TVXAdContent> ad_;
  const tvx::Object* adKey_ = nullptr;
  std::shared_ptr<TVXAdContent> strongAd_;
  std::set<int64_t> activeAdFormats_;
  bool willEndPostedOnce_ = false;
  bool didEndPostedOnce_ = false;
};

// Keeps the device awake while an SDK screen is shown, and dismisses presenters that should
// not survive the app's return from the background. Main thread only; its deactivation queue
// runs one operation at a time, each waiting on the main queue for its check and dismissal.
class TVXIntermissionStateMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXIntermissionStateMonitor> create();

  void setPresenterSource(const std::shared_ptr<TVXPresenterSource>& source) { presenterSource_ = source; }
  // Saves (and disables) the idle timer while the source has active presenters, else restores it.
  void notifyIntermissionEvent();
  void saveApplicationState();
  void restoreApplicationState();
  bool intermissionActive();
  void checkWhetherIntermissionDeactivated();
  void checkWhetherIntermissionActivated();
  void setDeactivationQueueSuspended(bool suspended);
  // Queues the dismissal of each active presenter (of the scene, when given) whose rule says so.
  void sceneWillEnterForeground(const std::shared_ptr<tvx::WindowScene>& scene);

  const tvx::OperationQueueRef& deactivationQueue() const { return deactivationQueue_; }

 private:
  TVXIntermissionStateMonitor() = default;
  void registerObservers();

  std::shared_ptr<TVXObserverCollection> observers_;
  bool idleTimerWasOriginallyDisabled_ = false;
  tvx::OperationQueueRef deactivationQueue_;
  bool applicationBackgroundedDueToAdAction_ = false;
  bool applicationStateIntermissionControlled_ = false;
  std::weak_ptr<TVXPresenterSource> presenterSource_;
};
