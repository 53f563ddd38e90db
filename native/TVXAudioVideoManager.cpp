#include "native/TVXAudioVideoManager.h"

#include <cmath>

#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"

namespace {

// NaN is kept like any float; a second NaN is no change.
bool sameVolume(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

TVXAudioVideoManager::TVXAudioVideoManager(const tvx::ObjectRef& notificationSender)
    : lockQueue_(tvx::DispatchQueue::create("com.tavrix.morvik.n.audio-video-manager", tvx::DispatchQueue::Type::Serial,
                                            tvx::QoS::UserInitiated)),
      notificationSender_(notificationSender),
      hasNotificationSender_(notificationSender != nullptr) {}

std::shared_ptr<TVXAudioVideoManager> TVXAudioVideoManager::create(const tvx::ObjectRef& notificationSender) {
  auto manager = std::make_shared<TVXAudioVideoManager>(notificationSender);
  std::weak_ptr<TVXAudioVideoManager> weak = manager;
  auto markNotManaged = [weak] {
    if (auto self = weak.lock()) self->setAudioSessionIsApplicationManaged(false);
  };
  if (tvx::isMainThread()) {
    markNotManaged();
  } else {
    tvx::DispatchQueue::main()->async(markNotManaged);
  }
  return manager;
}

void TVXAudioVideoManager::setApplicationVolume(float volume) {
  std::weak_ptr<TVXAudioVideoManager> weak = tvx::sharedFrom(this);
  lockQueue_->async([weak, volume] {
    auto self = weak.lock();
    if (!self || sameVolume(self->applicationVolume_, volume)) return;
    self->applicationVolume_ = volume;
    self->postVolumeChange();
  });
}

float TVXAudioVideoManager::applicationVolume() const {
  return lockQueue_->sync([this] { return applicationVolume_; });
}

void TVXAudioVideoManager::setApplicationMuted(bool muted) {
  std::weak_ptr<TVXAudioVideoManager> weak = tvx::sharedFrom(this);
  lockQueue_->async([weak, muted] {
    auto self = weak.lock();
    if (!self || self->applicationMuted_ == muted) return;
    self->applicationMuted_ = muted;
    self->postVolumeChange();
  });
}

bool TVXAudioVideoManager::applicationMuted() const {
  return lockQueue_->sync([this] { return applicationMuted_; });
}

// On lockQueue_.
void TVXAudioVideoManager::postVolumeChange() {
  tvx::ObjectRef sender = hasNotificationSender_ ? notificationSender_.lock() : tvx::sharedFrom(this);
  if (!sender) return;
  tvx::DispatchQueue::global()->async(
      [sender] { TVXPostNotification(TVXNotificationApplicationVolumeDidChange, sender); });
}

void TVXAudioVideoManager::setAudioSessionIsApplicationManaged(bool managed) {
  TVXLogPublicAPIUsage("-[TVXAudioVideoManager setAudioSessionIsApplicationManaged:]", nullptr);
  audioSessionIsApplicationManaged_ = managed;
}

bool TVXAudioVideoManager::audioSessionIsApplicationManaged() const {
  return audioSessionIsApplicationManaged_;
}
