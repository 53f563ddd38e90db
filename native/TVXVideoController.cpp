/*
 * Passes the app's playback commands to the video of the ad on show, and that video's
 * notifications back to the app's delegate. Commands are queued on the state's serial queue and
 * look up the bound video when they run; bind() swaps the video and its observers on the same
 * queue. Notifications arrive on the main queue, where the current delegate is looked up and
 * called. The delegate has its own mutex, so reading it does not wait for queued commands.
 */
#include "TavrixMobileAds/TVXVideoController.h"

#include "native/TVXVideoControllerState.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXReporting.h"
#include "native/TVXAdVideoController.h"
#include "platform/foundation/OperationQueue.h"

namespace {

void logUse(const char* name) { TVXLogPublicAPIUsage(tvx::formatString("%s", name), nullptr); }

}  // namespace

std::shared_ptr<TVXVideoController> TVXVideoController::create() { return std::make_shared<TVXVideoController>(); }

TVXVideoController::TVXVideoController() : state_(std::make_shared<tvx::VideoControllerState>()) {}

TVXVideoController::~TVXVideoController() = default;

namespace tvx {

// The queue has to be serial: it keeps commands in call order, and it is the only guard of the
// bound video and the observer collection.
VideoControllerState::VideoControllerState()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.video-controller", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)) {}

// Since sync waits its turn, commands issued earlier still reach the old video: after play() and
// then bind(controller, nullptr), the play is delivered first. The old objects are moved into
// locals because a destructor that read the controller from inside the block would wait on the
// queue it is running on.
void VideoControllerState::bind(const std::shared_ptr<TVXVideoController>& controller,
                                const std::shared_ptr<TVXAdVideoController>& video) {
  if (!controller) return;
  auto state = controller->state_;
  std::shared_ptr<TVXObserverCollection> previous;
  std::shared_ptr<TVXAdVideoController> previousVideo;
  state->lockQueue_->sync([&] {
    previous = std::move(state->collection_);
    previousVideo = std::move(state->internalVideoController_);
    state->collection_ = std::make_shared<TVXObserverCollection>();
    state->internalVideoController_ = video;
    if (video) state->observe(controller, video);
  });
  // The previous binding's observers and video end outside the queue.
}

// Returns a shared pointer, so the caller's video stays alive even if another binding replaces it
// right afterwards.
std::shared_ptr<TVXAdVideoController> VideoControllerState::boundVideo(const TVXVideoController& controller) {
  auto state = controller.state_;
  return state->lockQueue_->sync([&] { return state->internalVideoController_; });
}

// Runs on the lock queue, inside bind(), and needs the new collection_ to be in place already.
void VideoControllerState::observe(const std::shared_ptr<TVXVideoController>& owner,
                                   const std::shared_ptr<TVXAdVideoController>& controller) {
  struct Entry {
    const char* notification;
    const char* selector;
    const char* logged;
    void (TVXVideoControllerDelegate::*method)(const std::shared_ptr<TVXVideoController>&);
  };
  // Static, because the observer blocks keep references to the rows after this function has
  // returned. The start event must stay first: the catch-up below delivers kEntries[0].
  static const Entry kEntries[] = {
      {TVXNotificationVideoStartedPlaying, "videoControllerDidPlayVideo:",
       "-[TVXVideoController videoControllerDidPlayVideo:]", &TVXVideoControllerDelegate::videoControllerDidPlayVideo},
      {TVXNotificationVideoPaused, "videoControllerDidPauseVideo:", "-[TVXVideoController videoControllerDidPauseVideo:]",
       &TVXVideoControllerDelegate::videoControllerDidPauseVideo},
      {TVXNotificationVideoEnded, "videoControllerDidEndVideoPlayback:",
       "-[TVXVideoController videoControllerDidEndVideoPlayback:]", &TVXVideoControllerDelegate::videoControllerDidEndVideoPlayback},
      {TVXNotificationVideoMuted, "videoControllerDidMuteVideo:", "-[TVXVideoController videoControllerDidMuteVideo:]",
       &TVXVideoControllerDelegate::videoControllerDidMuteVideo},
      {TVXNotificationVideoUnmuted, "videoControllerDidUnmuteVideo:", "-[TVXVideoController videoControllerDidUnmuteVideo:]",
       &TVXVideoControllerDelegate::videoControllerDidUnmuteVideo},
  };
  // Weak, because the controller owns the state, which owns the observers; a strong pointer in
  // their blocks would keep the controller alive through itself.
  std::weak_ptr<TVXVideoController> weakSelf = owner;
  // The delegate is looked up at delivery, so one set after the binding is heard too. A callback
  // it does not implement is neither logged nor called.
  auto deliver = [weakSelf](const Entry& entry) {
    auto self = weakSelf.lock();
    if (!self) return;
    auto delegate = self->delegate();
    if (!delegate || !delegate->respondsToSelector(entry.selector)) return;
    logUse(entry.logged);
    ((*delegate).*(entry.method))(self);
  };
  // A video that plays already (it started before this binding, as one that plays at once does)
  // is heard as played, once, while this binding lasts. Read before the observers exist, so that
  // a start seen by them is not heard twice.
  const int64_t playback = controller->videoPlaybackState();
  for (const Entry& entry : kEntries) {
    collection_->addObserverForName(entry.notification, controller, tvx::OperationQueue::mainQueue(),
                                    [deliver, &entry](const tvx::Notification&) { deliver(entry); });
  }
  if (playback == TVXVideoPlaybackStatePlaying || playback == TVXVideoPlaybackStatePlayingAlt) {
    // The collection serves as the mark of this binding. A later bind() releases it, so an event
    // still waiting in the main queue finds nothing to lock and is dropped.
    std::weak_ptr<TVXObserverCollection> binding = collection_;
    tvx::OperationQueue::mainQueue()->addOperation([deliver, binding] {
      if (binding.lock()) deliver(kEntries[0]);
    });
  }
}

}  // namespace tvx

void TVXVideoController::play() {
  logUse("-[TVXVideoController play]");
  // Captures the state instead of the controller, so a queued command still runs if the app lets
  // go of the controller. With no video bound at that moment, the command is dropped.
  state_->lockQueue_->async([state = state_] {
    if (state->internalVideoController_) state->internalVideoController_->play();
  });
}

void TVXVideoController::pause() {
  logUse("-[TVXVideoController pause]");
  state_->lockQueue_->async([state = state_] {
    if (state->internalVideoController_) state->internalVideoController_->pause();
  });
}

void TVXVideoController::stop() {
  logUse("-[TVXVideoController stop]");
  state_->lockQueue_->async([state = state_] {
    if (state->internalVideoController_) state->internalVideoController_->stop();
  });
}

void TVXVideoController::setMute(bool muted) {
  logUse("-[TVXVideoController setMute:]");
  state_->lockQueue_->async([state = state_, muted] {
    if (state->internalVideoController_) state->internalVideoController_->setMute(muted);
  });
}

// Waits for the commands queued before it, and answers false while nothing is bound.
bool TVXVideoController::isMuted() const {
  auto state = state_;
  return state->lockQueue_->sync(
      [&] { return state->internalVideoController_ ? state->internalVideoController_->isMuted() : false; });
}

bool TVXVideoController::customControlsEnabled() const {
  logUse("-[TVXVideoController customControlsEnabled]");
  auto state = state_;
  return state->lockQueue_->sync(
      [&] { return state->internalVideoController_ ? state->internalVideoController_->customControlsEnabled() : false; });
}

// Only the lookup uses the lock queue here; the video itself is asked on the caller's thread.
bool TVXVideoController::clickToExpandEnabled() const {
  logUse("-[TVXVideoController clickToExpandEnabled]");
  auto controller = tvx::VideoControllerState::boundVideo(*this);
  return controller ? controller->clickToExpandEnabled() : false;
}

// Held weakly, so the app must keep its delegate alive; once it is gone, delegate() returns null
// and events are skipped.
void TVXVideoController::setDelegate(const std::shared_ptr<TVXVideoControllerDelegate>& delegate) {
  std::lock_guard lock(state_->delegateMutex_);
  state_->delegate_ = delegate;
}

std::shared_ptr<TVXVideoControllerDelegate> TVXVideoController::delegate() const {
  std::lock_guard lock(state_->delegateMutex_);
  return state_->delegate_.lock();
}
