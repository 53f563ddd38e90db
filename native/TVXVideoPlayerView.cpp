/*
 * Keeps one platform player layer filling the view's bounds: choosing a player builds the layer, a
 * frame change resizes it, and a scene activation after playback has ended builds a fresh one from
 * the same player.
 */
#include "native/TVXVideoPlayerView.h"

#include "foundation/TVXApplicationStateEvents.h"
#include "foundation/TVXReporting.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXVideoPlayerView> TVXVideoPlayerView::create(const tvx::Rect& frame) {
  TVX_CHECK_MAIN_THREAD();
  auto view = tvx::adoptMainThreadObject(new TVXVideoPlayerView());
  view->View::setFrame(frame);
  return view;
}

void TVXVideoPlayerView::setUpWithPlayer(const TVXVideoPlayerRef& player) {
  TVX_CHECK_MAIN_THREAD();
  if (player == player_) return;
  player_ = player;
  resetPlayerLayer();
  std::weak_ptr<TVXVideoPlayerView> weakSelf = tvx::weakFrom(this);
  // The callback holds the view weakly, since the view owns the observers and a strong capture
  // would keep both alive.
  didActivateObservers_ = TVXSceneDidActivateObserversForView(sharedView(), [weakSelf](const tvx::Notification&) {
    auto self = weakSelf.lock();
    if (self && self->player_ && self->player_->hasPlaybackEnded()) self->resetPlayerLayer();
  });
}

void TVXVideoPlayerView::resetPlayerLayer() {
  TVX_CHECK_MAIN_THREAD();
  auto layer = player_ ? player_->createPlayerLayer() : nullptr;
  // Returning before the swap leaves the previous layer in place when no new one can be made.
  if (!layer) {
    TVXPostErrorEvent(player_ ? player_->context() : nullptr, "%@", "Couldn't render video. AVPlayer layer can't be created.");
    return;
  }
  if (playerLayer_) playerLayer_->removeFromSuperview();
  playerLayer_ = layer;
  setBackgroundColor(tvx::Color::clear());
  playerLayer_->setVideoGravity(tvx::kLayerVideoGravityResizeAspect);
  playerLayer_->setFrame(bounds());
  addSubview(playerLayer_);
}

void TVXVideoPlayerView::setFrame(const tvx::Rect& frame) {
  View::setFrame(frame);
  if (playerLayer_) playerLayer_->setFrame(bounds());
}
