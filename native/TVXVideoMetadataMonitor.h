// Feeds an ad video controller from its creative's "videoMeta" and "video.timeupdate" actions.
// Created with the controller; the actions are handled on the main queue.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"

class TVXAdVideoController;

// Sent by the creative's message source; user info {"parameters": dictionary}.
inline constexpr char TVXNotificationVideoMetadataAction[] = "com.tavrix.ad.action.received.videoMeta";
inline constexpr char TVXNotificationVideoCurrentTimeUpdate[] = "com.tavrix.ad.action.received.video.timeupdate";

class TVXVideoMetadataMonitor : public tvx::Object {
 public:
  // Observes `messageSource` (none: nothing is observed); the controller is held weakly.
  static std::shared_ptr<TVXVideoMetadataMonitor> create(const tvx::ObjectRef& messageSource,
                                                         const std::weak_ptr<TVXAdVideoController>& videoController);

  // Main thread. Keys that are missing are skipped; a value of the wrong kind is skipped with an
  // error event, and the other keys are still applied.
  void handleVideoMetadata(const tvx::Value& parameters);
  void handleCurrentTimeUpdate(const tvx::Value& parameters);

  std::string description() const override { return "<TVXVideoMetadataMonitor>"; }

  TVXVideoMetadataMonitor() = default;

 private:
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  std::weak_ptr<TVXAdVideoController> videoController_;
};
