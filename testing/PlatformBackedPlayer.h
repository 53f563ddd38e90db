// The player side an asset-loading item talks to, over a real platform player (the framework's
// video player plays this part). Main thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "native/TVXAssetLoadingVideoPlayerItem.h"
#include "native/TVXVideoConfiguration.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/media/Player.h"

namespace tvx::testing {

class PlatformBackedPlayer : public Object, public TVXVideoPlayerInterface {
 public:
  bool hasPostedCanPlayThrough() const override { return canPlayThrough; }
  void addPeriodicTimeObserverForInterval(const MediaTime& interval, DispatchQueueRef queue, std::function<void(MediaTime)> block,
                                          std::function<void(const ObjectRef&)> completion) override;
  void removeTimeObserver(const ObjectRef& token) override;

  std::shared_ptr<Player> player = Player::create();
  std::atomic<bool> canPlayThrough{false};
};

// An item that loads url through a fresh asset loader, without the media cache.
TVXAssetLoadingVideoPlayerItemRef assetLoadingItem(const URL& url, const TVXVideoConfigurationRef& configuration);

// A new player that item serves, with item as its platform player's current item.
std::shared_ptr<PlatformBackedPlayer> playOnPlatformPlayer(const TVXAssetLoadingVideoPlayerItemRef& item);

}  // namespace tvx::testing
