// Publishes an item's duration, data rate and playability for the event logger, once, when the
// logger records the player-metadata notification. Main thread only.
#pragma once

#include <memory>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "platform/media/Player.h"

class TVXAVPlayerItemLogger : public tvx::Object {
 public:
  TVXAVPlayerItemLogger(std::shared_ptr<tvx::PlayerItem> playerItem, TVXEventContextRef context);
  // Loads the asset's "tracks", "duration" and "playable", then posts the notification with the
  // context as object unless monitoring stopped first. Once.
  void startMonitoring();
  void stopMonitoring();

 private:
  std::shared_ptr<tvx::PlayerItem> playerItem_;
  TVXEventContextRef context_;
  std::shared_ptr<TVXObserverCollection> observers_;
  bool enabled_ = false;
  bool started_ = false;
};
