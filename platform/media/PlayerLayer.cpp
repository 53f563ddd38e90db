/*
 * Works out where a player's picture lies inside a view. Item state and picture size are read
 * afresh on each call; only the player and the gravity are kept here.
 */
#include "platform/media/PlayerLayer.h"

#include <algorithm>

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

std::shared_ptr<PlayerLayer> PlayerLayer::create(const std::shared_ptr<Player>& player) {
  auto layer = adoptMainThreadObject(new PlayerLayer());
  layer->player_ = player;
  return layer;
}

void PlayerLayer::setVideoGravity(const std::string& gravity) {
  if (gravity == kLayerVideoGravityResizeAspect || gravity == kLayerVideoGravityResizeAspectFill ||
      gravity == kLayerVideoGravityResize) {
    gravity_ = gravity;
  }
}

bool PlayerLayer::isReadyForDisplay() const {
  auto item = player_ ? player_->currentItem() : nullptr;
  if (!item || item->status() != PlayerItem::Status::ReadyToPlay) return false;
  Size size = item->presentationSize();
  return size.width > 0 && size.height > 0;
}

Rect PlayerLayer::videoRect() const {
  TVX_CHECK_MAIN_THREAD();
  // Readiness also guarantees a current item and a picture with positive sides, so the dereference
  // and the divisions below hold.
  if (!isReadyForDisplay()) return Rect();
  Size video = player_->currentItem()->presentationSize();
  Rect b = bounds();
  if (gravity_ == kLayerVideoGravityResize) return b;
  double sx = b.size.width / video.width, sy = b.size.height / video.height;
  // For 160x90 in 320x320 the ratios are 2 and 3.56: fitting gives 320x180 at y 70, filling
  // 568.9x320 at x -124.4.
  double scale = gravity_ == kLayerVideoGravityResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
  Size shown{video.width * scale, video.height * scale};
  return Rect(b.origin.x + (b.size.width - shown.width) / 2, b.origin.y + (b.size.height - shown.height) / 2, shown.width,
              shown.height);
}

}  // namespace tvx
