// The app-wide arbiter of ad audio: the application volume and mute state that ads follow, and
// whether the app manages the audio session itself. One per process, made by the SDK's public
// entry object. Volume and mute may be set and read on any thread (reads see every set made
// before them on the same thread); a change is announced once, from a global queue, with
// "com.tavrix.application.volume-changed.did". Creation may happen on any thread.
#pragma once

#include <atomic>
#include <memory>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"

inline constexpr char TVXNotificationApplicationVolumeDidChange[] = "com.tavrix.application.volume-changed.did";

class TVXAudioVideoManager : public tvx::Object {
 public:
  // `notificationSender` is the object the volume notifications carry (the SDK's application
  // object); without one the manager itself. Marks the audio session as not app-managed through
  // the public setter, on the main queue (at once when called there).
  static std::shared_ptr<TVXAudioVideoManager> create(const tvx::ObjectRef& notificationSender = nullptr);

  // Any float is kept (no range check). Setting the value already held posts nothing.
  void setApplicationVolume(float volume);
  float applicationVolume() const;
  void setApplicationMuted(bool muted);
  bool applicationMuted() const;

  // Public; the setter logs its use. Any thread.
  void setAudioSessionIsApplicationManaged(bool managed);
  bool audioSessionIsApplicationManaged() const;

  explicit TVXAudioVideoManager(const tvx::ObjectRef& notificationSender);

 private:
  void postVolumeChange();

  tvx::DispatchQueueRef lockQueue_;
  std::weak_ptr<tvx::Object> notificationSender_;
  bool hasNotificationSender_;
  // On lockQueue_.
  float applicationVolume_ = 1.0f;
  bool applicationMuted_ = false;
  std::atomic<bool> audioSessionIsApplicationManaged_{false};
};
