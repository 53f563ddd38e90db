#include "TavrixMobileAds/TVXVideoController.h"

#include "foundation/TVXDispatch.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXReporting.h"
#include "native/TVXAdVideoController.h"
#include "platform/foundation/OperationQueue.h"

namespace {

void logUse(const char* name) { TVXLogPublicAPIUsage(tvx::formatString("%s", name), nullptr); }

}  // namespace

std::shared_ptr<TVXVideoController> TVXVideoController::create() { return std::make_shared<TVXVideoController>(); }

TVXVideoController::TVXVideoController()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.video-controller", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)) {}

TVXVideoController::~TVXVideoController() = default;

void TVXVideoController::setInternalVideoController(const std::shared_ptr<TVXAdVideoController>& controller) {
  std::shared_ptr<TVXObserverCollection> previous;
  std::shared_ptr<TVXAdVideoController> previousController;
  lockQueue_->sync([&] {
    previous = std::move(collection_);
    previousController = std::move(internalVideoController_);
    collection_ = std::make_shared<TVXObserverCollection>();
    internalVideoController_ = controller;
    if (controller) observe(controller);
  });
  // The previous binding's observers and controller end outside the queue.
}

std::shared_ptr<TVXAdVideoController> TVXVideoController::internalVideoController() const {
  return lockQueue_->sync([this] { return internalVideoController_; });
}

void TVXVideoController::observe(const std::shared_ptr<TVXAdVideoController>& controller) {
  struct Entry {
    const char* notification;
    const char* selector;
    const char* logged;
    void (TVXVideoControllerDelegate::*method)(const std::shared_ptr<TVXVideoController>&);
  };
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
  std::weak_ptr<TVXVideoController> weakSelf = tvx::weakFrom(this);
  for (const Entry& entry : kEntries) {
    collection_->addObserverForName(entry.notification, controller, tvx::OperationQueue::mainQueue(),
                                    [weakSelf, &entry](const tvx::Notification&) {
                                      auto self = weakSelf.lock();
                                      if (!self) return;
                                      auto delegate = self->delegate();
                                      if (!delegate || !delegate->respondsToSelector(entry.selector)) return;
                                      logUse(entry.logged);
                                      ((*delegate).*(entry.method))(self);
                                    });
  }
}

void TVXVideoController::play() {
  logUse("-[TVXVideoController play]");
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->internalVideoController_) self->internalVideoController_->play();
  });
}

void TVXVideoController::pause() {
  logUse("-[TVXVideoController pause]");
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->internalVideoController_) self->internalVideoController_->pause();
  });
}

void TVXVideoController::stop() {
  logUse("-[TVXVideoController stop]");
  lockQueue_->async([self = tvx::sharedFrom(this)] {
    if (self->internalVideoController_) self->internalVideoController_->stop();
  });
}

void TVXVideoController::setMute(bool muted) {
  logUse("-[TVXVideoController setMute:]");
  lockQueue_->async([self = tvx::sharedFrom(this), muted] {
    if (self->internalVideoController_) self->internalVideoController_->setMute(muted);
  });
}

bool TVXVideoController::isMuted() const {
  return lockQueue_->sync([this] { return internalVideoController_ ? internalVideoController_->isMuted() : false; });
}

bool TVXVideoController::customControlsEnabled() const {
  logUse("-[TVXVideoController customControlsEnabled]");
  return lockQueue_->sync(
      [this] { return internalVideoController_ ? internalVideoController_->customControlsEnabled() : false; });
}

bool TVXVideoController::clickToExpandEnabled() const {
  logUse("-[TVXVideoController clickToExpandEnabled]");
  auto controller = internalVideoController();
  return controller ? controller->clickToExpandEnabled() : false;
}

void TVXVideoController::setDelegate(const std::shared_ptr<TVXVideoControllerDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = delegate;
}

std::shared_ptr<TVXVideoControllerDelegate> TVXVideoController::delegate() const {
  std::lock_guard lock(delegateMutex_);
  return delegate_.lock();
}
