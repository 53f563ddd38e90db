/*
 * Tracks which presenters cover the screen and turns their separate comings and goings into one
 * begin, will-end and did-end per intermission. A presenter enters the active table on
 * will-present, moves to the deactivating table on will-dismiss and leaves it on did-dismiss; an
 * intermission lasts while either table has an entry. The shared instance posts from the
 * application object, an instance made for an ad posts from that ad. Only the shared one has a
 * state monitor, which keeps the device awake meanwhile and dismisses presenters when the app
 * returns to the foreground. Presenter events must arrive on the main thread.
 */
#include "formats/TVXIntermission.h"

#include <algorithm>

#include "foundation/TVXApplicationObject.h"
#include "foundation/TVXApplicationSeam.h"
#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXDeallocationMonitor.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/Application.h"
#include "web/TVXPresentation.h"

namespace {

constexpr char kAdWillLeaveApplication[] = "com.tavrix.mt.ad.application-leave.will";

// The cache object is never deleted, so its use during process exit does not depend on destruction
// order.
tvx::ResettableCache<std::shared_ptr<TVXIntermission>>& sharedCache() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXIntermission>>("formats.intermission", [] {
    return TVXIntermission::createWithAd(nullptr);
  });
  return *cache;
}

}  // namespace

// ---- TVXIntermission ---------------------------------------------------------------------------

std::shared_ptr<TVXIntermission> TVXIntermission::sharedInstance() { return sharedCache().get(); }

std::shared_ptr<TVXIntermission> TVXIntermission::createWithAd(const std::shared_ptr<TVXAdContent>& ad) {
  std::shared_ptr<TVXIntermissionStateMonitor> monitor;
  if (ad) {
    // Makes sure the shared intermission exists, and so observes, before one for an ad does. The
    // shared one is itself built through this method with a null ad and must not take this branch,
    // or its creation would ask for itself.
    sharedInstance();
  } else {
    monitor = TVXIntermissionStateMonitor::create();
  }
  std::shared_ptr<TVXIntermission> intermission(new TVXIntermission(ad, monitor));
  // Not done in the constructor, because the observers need a weak reference to this, which exists
  // only once a shared pointer owns the object.
  intermission->registerObservers();
  // The monitor refers back to the intermission only weakly, so the two do not keep each other
  // alive.
  if (monitor) monitor->setPresenterSource(intermission);
  return intermission;
}

// adKey_ keeps the ad's address after the ad has died. It is only compared, never followed, and a
// null value marks the shared instance.
TVXIntermission::TVXIntermission(const std::shared_ptr<TVXAdContent>& ad,
                                 std::shared_ptr<TVXIntermissionStateMonitor> stateMonitor)
    : stateMonitor_(std::move(stateMonitor)), contextSource_(ad), ad_(ad), adKey_(ad.get()) {}

void TVXIntermission::registerObservers() {
  observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXIntermission> weakSelf = tvx::weakFrom(this);
  auto any = TVXObserverCollection::allObjects();
  observers_->addObserverForName(TVXNotificationPresenterWillDismiss, any, nullptr, [weakSelf](const tvx::Notification& n) {
    if (auto self = weakSelf.lock(); self && n.object) self->presenterWillRelinquishScreen(n.object);
  });
  observers_->addObserverForName(TVXNotificationPresenterDidDismiss, any, nullptr, [weakSelf](const tvx::Notification& n) {
    if (auto self = weakSelf.lock(); self && n.object) self->presenterDidRelinquishScreen(n.object);
  });
  // Carries no presenter, as the object is already gone; the clean-up finds the dead entries
  // itself.
  observers_->addObserverForName(TVXNotificationPresenterDidDeallocate, any, tvx::OperationQueue::mainQueue(),
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->cleanUpDeallocatedParticipants();
                                 });
  // An intermission for an ad listens to that ad's presentations alone, the shared one to those of
  // any sender. The dismissal observers above are not narrowed, so their handlers sort out
  // presenters that are not in the tables.
  tvx::ObjectRef adSender = ad_.lock();
  observers_->addObserverForName(TVXNotificationAdWillPresent, adSender ? adSender : any, nullptr,
                                 [weakSelf](const tvx::Notification& n) {
                                   auto self = weakSelf.lock();
                                   if (!self) return;
                                   // The presenter named in the notification is what gets tracked;
                                   // without one the sender stands in for it. A sender that is not
                                   // ad content is recorded with format -1.
                                   tvx::ObjectRef presenter = n.userInfo[TVXPresenterUserInfoKeyPresenter].objectValue();
                                   if (!presenter) presenter = n.object;
                                   auto ad = std::dynamic_pointer_cast<TVXAdContent>(n.object);
                                   self->presenterWillPresentScreen(presenter, ad ? ad->adFormat() : -1);
                                 });
}

// Entries are matched by address. That holds because each presenter event prunes dead entries
// first, so a new object at a reused address cannot match an old entry.
bool TVXIntermission::contains(const Table& table, const tvx::Object* key) {
  return std::any_of(table.begin(), table.end(), [key](const Entry& e) { return e.key == key; });
}

void TVXIntermission::remove(Table& table, const tvx::Object* key) {
  table.erase(std::remove_if(table.begin(), table.end(), [key](const Entry& e) { return e.key == key; }), table.end());
}

// The address alone is not enough: once the ad has died, another object may be allocated at the
// same place.
bool TVXIntermission::isWatchedAd(const tvx::ObjectRef& presenter) const {
  return adKey_ && presenter.get() == adKey_ && !ad_.expired();
}

// Returns strong references, so the presenters outlive the caller's loop. Entries that have died
// or are not TVXPresenting are left out, so the list can be shorter than the table.
std::vector<TVXPresentingRef> TVXIntermission::activePresenters() {
  std::vector<TVXPresentingRef> presenters;
  for (const auto& entry : activePresenters_) {
    if (auto presenter = std::dynamic_pointer_cast<TVXPresenting>(entry.object.lock())) presenters.push_back(presenter);
  }
  return presenters;
}

void TVXIntermission::setDeactivationQueueSuspended(bool suspended) {
  if (stateMonitor_) stateMonitor_->setDeactivationQueueSuspended(suspended);
}

void TVXIntermission::notifyStateMonitor() {
  if (stateMonitor_) stateMonitor_->notifyIntermissionEvent();
}

void TVXIntermission::presenterWillPresentScreen(const tvx::ObjectRef& presenter, int64_t adFormat) {
  TVX_CHECK_MAIN_THREAD();
  cleanUpDeallocatedParticipants();
  if (!presenter) {
    TVXPostErrorEvent(nullptr, "Tried to register a nil presenter %@.", this);
    return;
  }
  if (stateMonitor_) {
    // Every intermission drops the presenter once it ends, also when it never left the screen.
    TVXAttachCompletionHandlerForObjectDeallocation(presenter, [] {
      tvx::DispatchQueue::main()->async(
          [] { TVXPostNotification(TVXNotificationPresenterDidDeallocate, tvx::applicationObject()); });
    });
  }
  activeAdFormats_.insert(adFormat);
  // Begins only from a fully idle state. If B presents while A is still being dismissed, the same
  // intermission goes on and no second begin is posted.
  if (activePresentersCount_ == 0 && deactivatingParticipantsCount_ == 0) {
    // Keeps the ad alive until didEnd() while something else presents it. When the ad is its own
    // presenter, a strong hold would keep its table entry from ever expiring, and its death could
    // no longer end the intermission.
    if (!isWatchedAd(presenter)) strongAd_ = ad_.lock();
    willBegin();
  }
  // A presenter announced twice is kept once; a second entry would upset the counts.
  if (!contains(activePresenters_, presenter.get())) activePresenters_.push_back({presenter.get(), presenter});
  activePresentersCount_ = activePresenters_.size();
  notifyStateMonitor();
}

void TVXIntermission::presenterWillRelinquishScreen(const tvx::ObjectRef& presenter) {
  TVX_CHECK_MAIN_THREAD();
  cleanUpDeallocatedParticipants();
  if (!presenter) {
    TVXPostErrorEvent(nullptr, "Will relinquish called on nil presenter %@.", this);
    return;
  }
  // Holds back further automatic dismissals while this one is under way;
  // presenterDidRelinquishScreen() releases them.
  setDeactivationQueueSuspended(true);
  if (contains(activePresenters_, presenter.get())) {
    remove(activePresenters_, presenter.get());
    activePresentersCount_ = activePresenters_.size();
    if (!contains(deactivatingParticipants_, presenter.get())) {
      deactivatingParticipants_.push_back({presenter.get(), presenter});
    }
    deactivatingParticipantsCount_ = deactivatingParticipants_.size();
    // With A and B active, A's dismissal leaves one active and stops here. B's brings the count to
    // zero and posts the will-end, with both still deactivating; the did-end waits for the second
    // did-dismiss.
    if (activePresentersCount_ > 0) return;
    willEnd();
    return;
  }
  // A presenter that is not active matters only if it is the watched ad itself, and then only
  // while no will-end has been posted.
  if (willEndPostedOnce_ || !isWatchedAd(presenter)) return;
  willEnd();
}

void TVXIntermission::presenterDidRelinquishScreen(const tvx::ObjectRef& presenter) {
  TVX_CHECK_MAIN_THREAD();
  cleanUpDeallocatedParticipants();
  if (!presenter) {
    TVXPostErrorEvent(nullptr, "Did relinquish called on nil presenter %@.", this);
    return;
  }
  // A did-dismiss without its will-dismiss is made up for here, so the presenter still passes
  // through the deactivating table and the will-end comes before the did-end.
  if (contains(activePresenters_, presenter.get())) presenterWillRelinquishScreen(presenter);
  if (contains(deactivatingParticipants_, presenter.get())) {
    remove(deactivatingParticipants_, presenter.get());
    deactivatingParticipantsCount_ = deactivatingParticipants_.size();
    if (activePresentersCount_ == 0 && deactivatingParticipantsCount_ == 0) didEnd();
  } else if (!didEndPostedOnce_ && isWatchedAd(presenter)) {
    // The watched ad was dismissed without being in the tables. Both ends are posted in order, and
    // the flags keep a repeated dismissal from posting them again.
    if (!willEndPostedOnce_) willEnd();
    didEnd();
  }
  if (deactivatingParticipantsCount_ == 0) setDeactivationQueueSuspended(false);
  notifyStateMonitor();
}

// Ends what dead presenters can no longer end themselves. Runs at the start of each presenter
// event, so that decisions there rest on live entries.
void TVXIntermission::cleanUpDeallocatedParticipants() {
  auto prune = [](Table& table) {
    table.erase(std::remove_if(table.begin(), table.end(), [](const Entry& e) { return e.object.expired(); }),
                table.end());
  };
  prune(activePresenters_);
  prune(deactivatingParticipants_);
  // The counts are updated after each change to the tables, so a table now smaller than its count
  // has lost an entry to deallocation and not to a dismissal.
  bool activeDied = activePresenters_.size() < activePresentersCount_;
  bool deactivatingDied = deactivatingParticipants_.size() < deactivatingParticipantsCount_;
  activePresentersCount_ = activePresenters_.size();
  deactivatingParticipantsCount_ = deactivatingParticipants_.size();
  if (!activeDied && !deactivatingDied) return;
  // If the only presenter dies, active goes from 1 to 0 with nothing deactivating, and both ends
  // are posted here. If another is still deactivating, only the will-end is, and that one's
  // did-dismiss brings the did-end.
  if (activeDied && activePresentersCount_ == 0) {
    willEnd();
    if (deactivatingParticipantsCount_ == 0) {
      setDeactivationQueueSuspended(false);
      didEnd();
    }
  } else if (deactivatingParticipantsCount_ == 0) {
    // Nothing is left in dismissal, so the queue may run again. The intermission is over only if
    // no presenter is active either; its will-end was posted when the last active one left.
    setDeactivationQueueSuspended(false);
    if (activePresentersCount_ == 0) didEnd();
  }
  notifyStateMonitor();
}

namespace {
void postFrom(const std::weak_ptr<tvx::Object>& source, bool shared, const char* name) {
  // An ad that has died cannot be a sender, so nothing is posted for it.
  tvx::ObjectRef object = shared ? tvx::applicationObject() : source.lock();
  if (object) TVXPostNotification(name, object);
}
}  // namespace

void TVXIntermission::willBegin() { postFrom(contextSource_, adKey_ == nullptr, TVXNotificationIntermissionWillBegin); }

void TVXIntermission::willEnd() {
  postFrom(contextSource_, adKey_ == nullptr, TVXNotificationIntermissionWillEnd);
  // Never reset, and set even when the ad was gone and nothing could be posted.
  willEndPostedOnce_ = true;
}

void TVXIntermission::didEnd() {
  // The ad may end with its hold released: keep it until this call returns.
  auto ad = std::move(strongAd_);
  // Cleared before posting, so an observer that starts a new intermission in response does not
  // have its format wiped.
  activeAdFormats_.clear();
  postFrom(contextSource_, adKey_ == nullptr, TVXNotificationIntermissionDidEnd);
  didEndPostedOnce_ = true;
}

// ---- TVXIntermissionStateMonitor ---------------------------------------------------------------

std::shared_ptr<TVXIntermissionStateMonitor> TVXIntermissionStateMonitor::create() {
  std::shared_ptr<TVXIntermissionStateMonitor> monitor(new TVXIntermissionStateMonitor());
  monitor->deactivationQueue_ = tvx::OperationQueue::create("com.tavrix.morvik.n.intermission-deactivation");
  // One dismissal at a time: suspending the queue during a dismissal can hold back the next only
  // if that has not started yet.
  monitor->deactivationQueue_->setMaxConcurrentOperationCount(1);
  monitor->registerObservers();
  return monitor;
}

void TVXIntermissionStateMonitor::registerObservers() {
  observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXIntermissionStateMonitor> weakSelf = tvx::weakFrom(this);
  auto any = TVXObserverCollection::allObjects();
  // Remembers that an ad is sending the user out of the app; the next return to the foreground
  // uses the mark up.
  observers_->addObserverForName(kAdWillLeaveApplication, any, nullptr, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->applicationBackgroundedDueToAdAction_ = true;
  });
  // Without multiple scenes the app-wide event is used, with a null scene meaning that presenters
  // are not filtered by scene. The scene observers below are then not registered, so the idle
  // timer follows only the presenter events.
  if (!tvx::applicationSupportsMultipleScenes()) {
    TVXApplicationStateEvents::sharedInstance();
    observers_->addObserverForName(TVXNotificationApplicationWillEnterForeground, any, tvx::OperationQueue::mainQueue(),
                                   [weakSelf](const tvx::Notification&) {
                                     if (auto self = weakSelf.lock()) self->sceneWillEnterForeground(nullptr);
                                   });
    return;
  }
  observers_->addObserverForName(tvx::kSceneWillEnterForegroundNotification, any, nullptr,
                                 [weakSelf](const tvx::Notification& n) {
                                   auto self = weakSelf.lock();
                                   if (!self) return;
                                   auto scene = std::dynamic_pointer_cast<tvx::WindowScene>(n.object);
                                   if (!scene) {
                                     TVXPostErrorEvent(nullptr, "Received invalid scene when entering the foreground. Scene: %@",
                                                       n.object);
                                     return;
                                   }
                                   self->sceneWillEnterForeground(scene);
                                 });
  observers_->addObserverForName(tvx::kSceneDidEnterBackgroundNotification, any, nullptr,
                                 [weakSelf](const tvx::Notification&) {
                                   if (auto self = weakSelf.lock()) self->checkWhetherIntermissionDeactivated();
                                 });
  observers_->addObserverForName(tvx::kSceneDidActivateNotification, any, nullptr, [weakSelf](const tvx::Notification&) {
    if (auto self = weakSelf.lock()) self->checkWhetherIntermissionActivated();
  });
}

void TVXIntermissionStateMonitor::saveApplicationState() {
  // A second save would take the monitor's own setting for the app's: with the timer originally
  // enabled it would record "disabled", and the restore would leave the screen awake for good.
  if (applicationStateIntermissionControlled_) return;
  auto app = tvx::Application::sharedApplication();
  idleTimerWasOriginallyDisabled_ = app->isIdleTimerDisabled();
  app->setIdleTimerDisabled(true);
  applicationStateIntermissionControlled_ = true;
}

void TVXIntermissionStateMonitor::restoreApplicationState() {
  if (!applicationStateIntermissionControlled_) return;
  tvx::Application::sharedApplication()->setIdleTimerDisabled(idleTimerWasOriginallyDisabled_);
  applicationStateIntermissionControlled_ = false;
}

// Looks only at whether there are active presenters, not at whether their scenes are in the
// foreground; the scene events refine that. An intermission that is gone counts as having none.
void TVXIntermissionStateMonitor::notifyIntermissionEvent() {
  auto source = presenterSource_.lock();
  if (source && !source->activePresenters().empty()) {
    saveApplicationState();
  } else {
    restoreApplicationState();
  }
}

// One presenter in a foreground scene is enough, so sending one of several scenes to the
// background does not by itself release the idle timer.
bool TVXIntermissionStateMonitor::intermissionActive() {
  auto source = presenterSource_.lock();
  if (!source) return false;
  for (const auto& presenter : source->activePresenters()) {
    if (TVXSceneInForeground(presenter->windowScene())) return true;
  }
  return false;
}

void TVXIntermissionStateMonitor::checkWhetherIntermissionDeactivated() {
  if (!intermissionActive()) restoreApplicationState();
}

void TVXIntermissionStateMonitor::checkWhetherIntermissionActivated() {
  if (intermissionActive()) saveApplicationState();
}

void TVXIntermissionStateMonitor::setDeactivationQueueSuspended(bool suspended) {
  deactivationQueue_->setSuspended(suspended);
}

void TVXIntermissionStateMonitor::sceneWillEnterForeground(const std::shared_ptr<tvx::WindowScene>& scene) {
  TVX_CHECK_MAIN_THREAD();
  // The mark covers one return only. Coming back from an ad's click leaves the presenters up
  // unless the setting asks for their dismissal.
  if (applicationBackgroundedDueToAdAction_) {
    applicationBackgroundedDueToAdAction_ = false;
    if (!tvx::setting(tvx::settings::ShouldDismissPresentersAfterClickEvent)) return;
  }
  auto source = presenterSource_.lock();
  if (!source) return;
  for (const auto& presenter : source->activePresenters()) {
    if (scene && presenter->windowScene() != scene) continue;
    if (!presenter->shouldDismissOnApplicationEnteringForeground()) continue;
    std::weak_ptr<TVXPresenting> weakPresenter = presenter;
    std::weak_ptr<TVXPresenterSource> weakSource = source;
    // Queued rather than dismissed in this loop, so that with A and B up, A's will-dismiss can
    // suspend the queue and B waits until A is gone. Weak references keep a waiting operation from
    // prolonging either object's life.
    deactivationQueue_->addOperation([weakPresenter, weakSource] {
      // Waits for the main thread, so the operation is not finished, and the next not started,
      // before the dismissal call has returned.
      tvx::DispatchQueue::main()->sync([&] {
        auto presenter = weakPresenter.lock();
        auto source = weakSource.lock();
        if (!presenter || !source) return;
        auto active = source->activePresenters();
        // The operation may have waited through another dismissal, during which this presenter may
        // have left the screen by itself.
        if (std::find(active.begin(), active.end(), presenter) == active.end()) return;
        TVXDismissPresenter(presenter);
      });
    });
  }
}
