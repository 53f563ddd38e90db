/*
 * Follows one asset load from the main thread through the asset's callback back to the main queue,
 * where enabled_ decides whether the values are still posted.
 */
#include "native/TVXAVPlayerItemLogger.h"

#include <cmath>

#include "foundation/TVXEventLogging.h"
#include "foundation/TVXNotificationCenter.h"
#include "native/TVXVideoPlayer.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/media/MediaContainer.h"

TVXAVPlayerItemLogger::TVXAVPlayerItemLogger(std::shared_ptr<tvx::PlayerItem> playerItem, TVXEventContextRef context)
    : playerItem_(std::move(playerItem)), context_(std::move(context)), observers_(std::make_shared<TVXObserverCollection>()) {}

void TVXAVPlayerItemLogger::startMonitoring() {
  TVX_CHECK_MAIN_THREAD();
  // started_ is never cleared, so a start after a stop does nothing; a null item leaves it unset.
  if (started_ || !playerItem_) return;
  started_ = true;
  enabled_ = true;
  if (!tvx::eventLoggerLogsNotification(TVXNotificationVideoPlayerMetadataAvailable)) return;
  auto asset = playerItem_->asset();
  std::weak_ptr<TVXAVPlayerItemLogger> weakSelf = tvx::weakFrom(this);
  // The weak reference lets the logger go away during the load, while the captured asset stays
  // alive until its values are read.
  asset->loadValuesAsynchronouslyForKeys({"tracks", "duration", "playable"}, [weakSelf, asset] {
    tvx::DispatchQueue::main()->async([weakSelf, asset] {
      auto self = weakSelf.lock();
      if (!self || !self->enabled_) return;
      auto video = asset->tracksWithMediaType(tvx::kMediaTypeVideo);
      double rate = video.empty() ? 0.0 : static_cast<double>(video.front()->estimatedDataRate());
      double duration = asset->duration().seconds();
      // An infinite or NaN duration is sent as 0.0, as is the data rate of an asset without a
      // video track.
      TVXPostNotification(TVXNotificationVideoPlayerMetadataAvailable, self->context_,
                          tvx::Value::dictionary({{"duration_sec", std::isfinite(duration) ? duration : 0.0},
                                                  {"estimated_data_rate_bit_per_second", rate},
                                                  {"playable", asset->isPlayable()}}));
    });
  });
}

void TVXAVPlayerItemLogger::stopMonitoring() {
  TVX_CHECK_MAIN_THREAD();
  enabled_ = false;
  observers_.reset();
}
