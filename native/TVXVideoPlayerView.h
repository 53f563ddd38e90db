// The view that shows a player's picture (a platform player layer) inside the web ad's video
// container. Main thread only.
#pragma once

#include <memory>

#include "foundation/TVXObserverCollection.h"
#include "native/TVXVideoPlayer.h"
#include "platform/media/PlayerLayer.h"
#include "platform/uikit/View.h"

class TVXVideoPlayerView : public tvx::View {
 public:
  static std::shared_ptr<TVXVideoPlayerView> create(const tvx::Rect& frame = tvx::Rect());
  void setUpWithPlayer(const TVXVideoPlayerRef& player);
  void resetPlayerLayer();
  void setFrame(const tvx::Rect& frame) override;
  const TVXVideoPlayerRef& player() const { return player_; }
  const std::shared_ptr<tvx::PlayerLayer>& playerLayer() const { return playerLayer_; }

 protected:
  TVXVideoPlayerView() = default;

 private:
  TVXVideoPlayerRef player_;
  std::shared_ptr<tvx::PlayerLayer> playerLayer_;
  std::shared_ptr<TVXObserverCollection> didActivateObservers_;
};
