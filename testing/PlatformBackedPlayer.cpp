/*
 * Adapts a real platform player to the interface an asset-loading item calls, and builds such
 * items for tests. Observer changes are handed to the main queue, so the token for a new observer
 * comes back through a completion, not a return value.
 */
#include "testing/PlatformBackedPlayer.h"

#include "foundation/TVXDispatch.h"

namespace tvx::testing {

void PlatformBackedPlayer::addPeriodicTimeObserverForInterval(const MediaTime& interval, DispatchQueueRef queue,
                                                              std::function<void(MediaTime)> block,
                                                              std::function<void(const ObjectRef&)> completion) {
  // The capture copies the shared pointer, not this, so the platform player outlives the wrapper
  // if the block runs later.
  TVXDispatchAsyncSafeMainQueue([player = player, interval, queue, block, completion] {
    completion(player->addPeriodicTimeObserverForInterval(interval, queue, block));
  });
}

void PlatformBackedPlayer::removeTimeObserver(const ObjectRef& token) {
  TVXDispatchAsyncSafeMainQueue([player = player, token] { player->removeTimeObserver(token); });
}

TVXAssetLoadingVideoPlayerItemRef assetLoadingItem(const URL& url, const TVXVideoConfigurationRef& configuration) {
  auto loader = std::make_shared<TVXVideoAssetLoader>(url, nullptr, configuration);
  return TVXAssetLoadingVideoPlayerItem::create(url, loader, configuration, false, false);
}

std::shared_ptr<PlatformBackedPlayer> playOnPlatformPlayer(const TVXAssetLoadingVideoPlayerItemRef& item) {
  auto player = std::make_shared<PlatformBackedPlayer>();
  item->setPlayer(player);
  // The item already knows its player by the time the platform player receives it.
  player->player->replaceCurrentItemWithPlayerItem(item->playerItem());
  return player;
}

}  // namespace tvx::testing
