/*
 * Feeds a platform player item with bytes from a video asset loader, by giving the asset a
 * private-scheme URL and acting as its resource loader delegate. New requests, loaded-range
 * changes, playback ticks, a repeating timer and freshly buffered bytes all lead to
 * updateLoading(). It first decides whether loading is enabled, then serves the one pending
 * request from the current resource buffer. Request, buffer and gate state is used on the serial
 * lock queue; the timer and the player's time observers are handled on the main queue.
 */
#include "native/TVXAssetLoadingVideoPlayerItem.h"

#include <algorithm>
#include <strings.h>

#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/media/MediaContainer.h"
#include "platform/media/TypeIdentifiers.h"

namespace {

// Codes other than 11 and 13 produce the error with code 14.
tvx::ErrorRef loadingError(long code) {
  switch (code) {
    case 11: return TVXErrorWithInternalCodeAndDescription(11, "Video asset loader's loading cancelled by new request.");
    case 13: return TVXErrorWithInternalCodeAndDescription(13, "Video asset loading failed to create buffer for downloading video.");
    default: return TVXErrorWithInternalCodeAndDescription(14, "Video asset loading failed to load assets. Too many bad request.");
  }
}

// "video://<host><path>" of the source URL (query and fragment dropped).
tvx::URL privateURLFor(const tvx::URL& source) {
  // Replacing the scheme routes the asset's requests to the delegate, which accepts no other
  // scheme. Host and path stay percent-encoded, so no second encoding is needed; a path
  // "/a.mp4?x=1" is reduced to "/a.mp4".
  auto url = tvx::URL::parse(std::string(TVXAssetLoadingVideoURLScheme) + "://" + source.percentEncodedHost() +
                             source.percentEncodedPath());
  if (url) return *url;
  // A failed parse is reported and a fixed URL takes over. Loading can go on, because the bytes
  // come from the asset loader and not from this URL.
  TVXPostErrorEvent(nullptr, "Custom video URL creation for loading video through asset loading player item mustn't fail.");
  return *tvx::URL::parse(tvx::formatString("%@://video/asset_loading", TVXAssetLoadingVideoURLScheme));
}

}  // namespace

TVXAssetLoadingVideoPlayerItemRef TVXAssetLoadingVideoPlayerItem::create(const tvx::URL& videoURL, TVXVideoAssetLoaderRef assetLoader,
                                                                         TVXVideoConfigurationRef videoConfiguration,
                                                                         bool vxcacheUsed, bool vxcacheHit) {
  auto item = std::make_shared<TVXAssetLoadingVideoPlayerItem>(videoURL, std::move(assetLoader), std::move(videoConfiguration),
                                                               vxcacheUsed, vxcacheHit);
  // setUp() hands out shared and weak pointers to the item, which are unavailable in the
  // constructor, so it must follow make_shared.
  item->setUp();
  return item;
}

TVXAssetLoadingVideoPlayerItem::TVXAssetLoadingVideoPlayerItem(const tvx::URL& videoURL, TVXVideoAssetLoaderRef assetLoader,
                                                               TVXVideoConfigurationRef videoConfiguration, bool vxcacheUsed,
                                                               bool vxcacheHit)
    : videoURL_(videoURL),
      assetLoader_(assetLoader ? std::move(assetLoader)
                               : std::make_shared<TVXVideoAssetLoader>(videoURL, nullptr, videoConfiguration)),
      videoConfiguration_(videoConfiguration ? std::move(videoConfiguration) : TVXVideoConfiguration::create()),
      vxcacheUsed_(vxcacheUsed),
      vxcacheHit_(vxcacheHit),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.asset-loading-player-item",
                                                tvx::DispatchQueue::Type::Serial, tvx::QoS::UserInitiated)) {
  // The cache facts are taken once, at construction. The leading bytes are read just for a hit
  // with a positive count setting, and a read error is reported without failing the item.
  if (vxcacheUsed_) {
    cachedBytes_ = static_cast<int64_t>(assetLoader_->mainBufferedContentSize());
    vxcacheDownloaded_ = assetLoader_->mainBufferDownloaded();
    int64_t count = tvx::setting(tvx::settings::VXCacheReportedByteCount);
    if (vxcacheHit_ && count > 0) {
      tvx::ErrorRef error;
      vxcacheFirstNBytes_ = assetLoader_->mainBufferFirstNBytes(static_cast<uint64_t>(count), &error);
      if (error) TVXPostErrorEvent(nullptr, "Failed to read first %@ bytes of vxcached media: %@", count, error);
    }
  }
}

void TVXAssetLoadingVideoPlayerItem::setUp() {
  asset_ = tvx::URLAsset::create(privateURLFor(videoURL_));
  // Delegate calls arrive on the lock queue, which lets them touch the request and buffer fields
  // without a mutex. The delegate is set before the player item is created, so that it is in place
  // for the item's first request.
  asset_->resourceLoader()->setDelegate(std::static_pointer_cast<tvx::AssetResourceLoaderDelegate>(tvx::sharedFrom(this)),
                                        lockQueue_);
  playerItem_ = tvx::PlayerItem::createWithAsset(asset_);
  std::weak_ptr<TVXAssetLoadingVideoPlayerItem> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // The item owns this observer, so the observer's block holds the item weakly; a strong capture
    // would be a cycle that keeps both alive.
    self->keyValueObserverController_ = std::make_shared<TVXKeyValueObserverController>(self->playerItem_, "loadedTimeRanges", [weakSelf] {
      if (auto item = weakSelf.lock()) item->loadPlayerItemData();
    });
  });
}

TVXAssetLoadingVideoPlayerItem::~TVXAssetLoadingVideoPlayerItem() {
  // The main-queue block gets its own copies of the player, token and timer, since the item no
  // longer exists when it runs. With neither a player nor a timer there is nothing to undo there.
  auto player = player_.lock();
  auto token = playbackProgressObserver_;
  auto timer = checkTimer_;
  if (player || timer) {
    TVXDispatchAsyncSafeMainQueue([player, token, timer] {
      if (player && token) player->removeTimeObserver(token);
      if (timer) timer->invalidate();
    });
  }
  // The loader and the buffers go on the lock queue: the last one removes its cache file, which
  // the caller's thread (mostly the main one) should not wait for.
  lockQueue_->async([loader = std::move(assetLoader_), buffer = std::move(resourceBuffer_),
                     observed = std::move(bytesObservedBuffer_), observers = std::move(bytesObservers_)] {});
}

std::optional<std::string> TVXAssetLoadingVideoPlayerItem::MIMEType() const {
  // Falls back to "UNKNOWN", so callers of this provider never receive nullopt.
  return assetLoader_->contentType().value_or("UNKNOWN");
}

int64_t TVXAssetLoadingVideoPlayerItem::numberOfFailedResourceBuffer() const {
  // Waits for the serial lock queue, so a call from that queue itself would deadlock.
  return lockQueue_->sync([&] { return numberOfFailedResourceBuffer_; });
}

void TVXAssetLoadingVideoPlayerItem::setPlayer(const tvx::ObjectRef& object) {
  auto player = std::dynamic_pointer_cast<TVXVideoPlayerInterface>(object);
  if (!player) {
    TVXPostErrorEvent(nullptr, "Invalid player object.");
    return;
  }
  std::weak_ptr<TVXAssetLoadingVideoPlayerItem> weakSelf = tvx::weakFrom(this);
  std::weak_ptr<TVXVideoPlayerInterface> weakPlayer = player;
  lockQueue_->async([weakSelf, weakPlayer] {
    auto self = weakSelf.lock();
    auto player = weakPlayer.lock();
    if (!self || !player) return;
    // The old player and its token are taken together, because a token has to go back to the
    // player that issued it.
    auto previous = self->player_.lock();
    auto previousToken = std::move(self->playbackProgressObserver_);
    self->playbackProgressObserver_ = nullptr;
    self->player_ = player;
    // A request that came before the player waits behind a closed gate: decide again.
    if (self->loadingRequest_) self->loadPlayerItemData();
    // The captured strong reference keeps the previous player alive until its observer is removed
    // on the main queue. The new player stays weak and is skipped if it is gone by then.
    TVXDispatchAsyncSafeMainQueue([weakSelf, weakPlayer, previous, previousToken] {
      if (previous && previousToken) previous->removeTimeObserver(previousToken);
      auto player = weakPlayer.lock();
      if (!player) return;
      auto tick = [weakSelf](tvx::MediaTime) {
        auto item = weakSelf.lock();
        if (!item) return;
        auto ranges = item->playerItem_->loadedTimeRanges();
        // Ticks are ignored until a first range with a non-zero duration has loaded; before that,
        // the check timer and byte callbacks drive the loading.
        if (!ranges.empty() && ranges[0].duration.isNumeric() && ranges[0].duration.value != 0) item->loadPlayerItemData();
      };
      player->addPeriodicTimeObserverForInterval(
          tvx::MediaTime::make(1, 4), tvx::DispatchQueue::main(), tick, [weakSelf, weakPlayer](const tvx::ObjectRef& token) {
            auto item = weakSelf.lock();
            auto issuer = weakPlayer.lock();
            if (!issuer || !token) return;
            // The token can arrive after the item is destroyed. The destructor could not have
            // removed it, so it is returned to its player here.
            if (!item) {
              issuer->removeTimeObserver(token);
              return;
            }
            item->lockQueue_->async([weakSelf, weakPlayer, token] {
              auto item = weakSelf.lock();
              auto issuer = weakPlayer.lock();
              if (!issuer) return;
              // The player may have been replaced while the token was on its way. Storing it then
              // would pair it with the wrong player, so it is removed from its issuer instead.
              if (!item || item->player_.lock() != issuer) {
                TVXDispatchAsyncSafeMainQueue([issuer, token] { issuer->removeTimeObserver(token); });
                return;
              }
              item->playbackProgressObserver_ = token;
            });
          });
    });
  });
}

// ----- new requests (lock queue)

bool TVXAssetLoadingVideoPlayerItem::shouldWaitForLoadingOfRequestedResource(
    const std::shared_ptr<tvx::AssetResourceLoader>&, const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto url = request ? request->request().parsedURL() : std::nullopt;
  // Returning false declines the request. The scheme comparison ignores case, and a missing
  // request or unparsable URL is declined as well.
  if (!url || strcasecmp(url->scheme().c_str(), TVXAssetLoadingVideoURLScheme) != 0) return false;
  // One request is held at a time: the earlier one is finished with error 11 before its slot is
  // overwritten, so it is not left unanswered.
  if (loadingRequest_) finishPendingRequest(loadingError(11));
  loadingRequest_ = request;
  loadPlayerItemData();
  return true;
}

void TVXAssetLoadingVideoPlayerItem::didCancelLoadingRequest(const std::shared_ptr<tvx::AssetResourceLoader>&,
                                                             const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Compares identity, so a late cancellation of an already replaced request leaves the current
  // one alone. The buffer is released by the next updateLoading() that finds nothing pending.
  if (request && request == loadingRequest_) loadingRequest_ = nullptr;
}

void TVXAssetLoadingVideoPlayerItem::finishPendingRequest(const tvx::ErrorRef& error) {
  // The slot is emptied before the request is finished. processLoadingRequest() relies on this
  // when it checks whether its request is still the pending one.
  auto request = std::move(loadingRequest_);
  loadingRequest_ = nullptr;
  if (!request) return;
  if (error) {
    request->finishLoadingWithError(error);
  } else {
    request->finishLoading();
  }
}

// ----- driving the loading

void TVXAssetLoadingVideoPlayerItem::loadPlayerItemData() {
  std::weak_ptr<TVXAssetLoadingVideoPlayerItem> weakSelf = tvx::weakFrom(this);
  // Always a turn of its own, also on the lock queue: a request is answered after the asset
  // handed it over.
  lockQueue_->async([weakSelf] {
    if (auto self = weakSelf.lock()) self->updateLoading();
  });
}

void TVXAssetLoadingVideoPlayerItem::updateLoading() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // The gate is decided first. When it is closed the timer stops and the buffer is released, but
  // the request stays pending, so a later range change or tick can resume it.
  handlePlayerItemUpdates();
  if (!loadingEnabled_) {
    stopPlayerItemCheckSourceTimer();
    return;
  }
  bool pending = loadingRequest_ != nullptr;
  if (pending) {
    startPlayerItemCheckSourceTimer();
    processLoadingRequest();
  } else {
    stopPlayerItemCheckSourceTimer();
  }
}

void TVXAssetLoadingVideoPlayerItem::handlePlayerItemUpdates() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto player = player_.lock();
  if (!player) {
    // Without a player the gate is closed; setPlayer() triggers another pass for a request already
    // waiting.
    loadingEnabled_ = false;
    return;
  }
  tvx::MediaTime now = playerItem_->currentTime();
  auto ranges = playerItem_->loadedTimeRanges();
  tvx::MediaTimeRange range = ranges.empty() ? tvx::MediaTimeRange::make(tvx::MediaTime::zero(), tvx::MediaTime::zero()) : ranges[0];
  // Times that are not numeric leave the gate as it was.
  if (!now.isNumeric() || !range.start.isNumeric() || !range.duration.isNumeric()) return;
  double current = now.seconds();
  double start = range.start.seconds();
  double end = start + range.duration.seconds();
  double ahead = end - current;
  // Playback outside the loaded range, at its end included, needs bytes: a gate left closed
  // there would stall the video for good.
  if (current < start || current >= end) loadingEnabled_ = true;
  // Between the minimum and maximum the gate keeps its last position. With limits of 5 and 10
  // seconds, playback at 12 in a range of 10 to 16 has 4 ahead and opens it; 7 ahead changes
  // nothing.
  if (ahead < videoConfiguration_->minBufferTimeInterval()) loadingEnabled_ = true;
  // Enough ahead closes the gate, only when a maximum was given.
  double maxBuffer = videoConfiguration_->maxBufferTimeInterval();
  if ((videoConfiguration_->videoBufferShouldIgnoreCanPlayThrough() || player->hasPostedCanPlayThrough()) && maxBuffer > 0 &&
      ahead >= maxBuffer) {
    loadingEnabled_ = false;
  }

  // The video's bit rate and the playback time, for the byte budget.
  if (end == 0 || playerItem_->tracks().empty()) return;
  auto video = asset_->tracksWithMediaType(tvx::kMediaTypeVideo);
  float rate = video.empty() ? 0.0f : video[0]->estimatedDataRate();
  // Written as a negated comparison so that NaN is rejected along with zero and negative rates.
  if (!(rate > 0)) return;
  const auto& buffer = resourceBuffer_;
  // The rate and time are recorded just for a buffer with a measured speed and a byte limit; a
  // limit of -1 leaves the budget unused, as in applyByteBudget().
  if (!buffer || !buffer->valid() || !(buffer->networkSpeedInBytesPerSecond() > 0) || buffer->maxBytes() == -1) return;
  videoBitRateInBitsPerSecond_ = rate;
  playerItemCurrentTimeInterval_ = current;
}

void TVXAssetLoadingVideoPlayerItem::startPlayerItemCheckSourceTimer() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // This flag belongs to the lock queue and the timer object to the main queue. Checking the flag
  // here prevents a second start from being queued before the timer exists.
  if (checkTimerWanted_) return;
  checkTimerWanted_ = true;
  std::weak_ptr<TVXAssetLoadingVideoPlayerItem> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    auto self = weakSelf.lock();
    if (!self || self->checkTimer_) return;
    double interval = self->videoConfiguration_->assetLoadingPlayerItemRefreshInterval();
    self->checkTimer_ = TVXScheduledTimerWithTimeInterval(
        interval, true,
        [weakSelf](tvx::RunLoopTimer&) {
          if (auto item = weakSelf.lock()) item->loadPlayerItemData();
        },
        interval / 10);
    // Runs a pass at once instead of waiting a whole interval for the first firing.
    self->loadPlayerItemData();
  });
}

void TVXAssetLoadingVideoPlayerItem::stopPlayerItemCheckSourceTimer() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (checkTimerWanted_) {
    checkTimerWanted_ = false;
    std::weak_ptr<TVXAssetLoadingVideoPlayerItem> weakSelf = tvx::weakFrom(this);
    TVXDispatchAsyncSafeMainQueue([weakSelf] {
      auto self = weakSelf.lock();
      if (!self || !self->checkTimer_) return;
      self->checkTimer_->invalidate();
      self->checkTimer_ = nullptr;
    });
  }
  // The buffer is handed back even when no timer was wanted. Clearing the observation fields with
  // it makes waitForMoreBytes() register afresh for the next buffer.
  if (!resourceBuffer_) return;
  assetLoader_->finishedUsingResourceBuffer(resourceBuffer_);
  resourceBuffer_ = nullptr;
  bytesObservers_ = nullptr;
  bytesObservedBuffer_ = nullptr;
}

// ----- serving a request (lock queue)

void TVXAssetLoadingVideoPlayerItem::processLoadingRequest() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto request = loadingRequest_;
  if (!request) return;
  int64_t noUpdateLimit = videoConfiguration_->assetLoadingPlayerItemNoBufferUpdateMaxContentSize();
  // A limit of -1 turns this pause off. With a limit of 1000, a count of 1000 passes and 1001
  // stops the timer and releases the buffer. The request stays pending and the count restarts at
  // 0, so a later pass can continue it.
  if (noUpdateLimit != -1 && loadedContentSizeWithNoBufferUpdate_ > noUpdateLimit) {
    loadedContentSizeWithNoBufferUpdate_ = 0;
    stopPlayerItemCheckSourceTimer();
    return;
  }
  const auto& data = request->dataRequest();
  // The current offset moves on as data is delivered, so a request from 0 that has received 4096
  // bytes resumes at 4096. A request for content information alone uses offset 0.
  int64_t offset = data ? std::max(data->requestedOffset(), data->currentOffset()) : 0;
  if (!prepareForLoadingByteOffset(offset)) {
    finishPendingRequest(loadingError(13));
    return;
  }
  if (request->contentInformationRequest()) {
    tvx::ErrorRef error;
    // False without an error means the response headers have not arrived, so the request waits;
    // false with an error ends it.
    if (!loadContentRequest(request, &error)) {
      if (error) {
        finishPendingRequest(error);
      } else {
        waitForMoreBytes();
      }
      return;
    }
  }
  if (data) {
    tvx::ErrorRef error;
    // There are three outcomes: complete finishes the request, an error fails it, and neither
    // leaves it pending for more bytes.
    bool complete = loadDataRequest(request, &error);
    if (complete) {
      finishPendingRequest(nullptr);
    } else if (error) {
      finishPendingRequest(error);
    }
  } else {
    finishPendingRequest(nullptr);
  }
  applyByteBudget();
  // Finishing clears the slot, so this comparison holds just for a request that still needs data.
  if (loadingRequest_ == request) waitForMoreBytes();
}

void TVXAssetLoadingVideoPlayerItem::waitForMoreBytes() {
  const auto& buffer = resourceBuffer_;
  // A completed buffer grows no further, so no callback is requested; what is still unsent is
  // picked up by the repeating timer.
  if (!buffer || !buffer->valid() || buffer->completed()) return;
  // Asks for one byte beyond what is there: with 500 buffered the callback waits for 501. Until
  // that arrives, repeated passes find the same threshold and do not register again.
  uint64_t next = buffer->bufferedContentSize() + 1;
  if (bytesObservedBuffer_ == buffer && bytesObserved_ >= next) return;  // already waiting
  if (bytesObservedBuffer_ != buffer) bytesObservers_ = std::make_shared<int>(0);
  bytesObservedBuffer_ = buffer;
  bytesObserved_ = next;
  std::weak_ptr<TVXAssetLoadingVideoPlayerItem> weakSelf = tvx::weakFrom(this);
  // Straight to the lock queue, a turn of its own.
  buffer->callWhenBuffered(next, bytesObservers_, lockQueue_, [weakSelf] {
    if (auto self = weakSelf.lock()) self->updateLoading();
  });
}

void TVXAssetLoadingVideoPlayerItem::applyByteBudget() {
  const auto& buffer = resourceBuffer_;
  if (!buffer || !buffer->valid() || buffer->completed() || buffer->maxBytes() == -1) return;
  double current = playerItemCurrentTimeInterval_;
  if (!(current > 0) || !(videoBitRateInBitsPerSecond_ > 0)) return;
  // Measuring starts at the first positive playback time after a buffer change, and again when
  // playback jumps back before the start point.
  if (current < playerItemCachingStartTimeInterval_ || !(playerItemCachingStartTimeInterval_ > 0)) {
    playerItemCachingStartTimeInterval_ = current;
    loadedContentSizeWithNoBufferUpdate_ = 0;
  }
  double elapsed = current - playerItemCachingStartTimeInterval_;
  if (elapsed > 0) loadedContentSizeWithNoBufferUpdate_ = 0;
  // The factor 0.125 turns bits into bytes. With 10 seconds elapsed, a 30-second maximum and
  // 1,000,000 bits per second, the budget is 40 * 1,000,000 * 0.125 = 5,000,000 bytes.
  auto budget = static_cast<int64_t>((elapsed + videoConfiguration_->maxBufferTimeInterval()) * videoBitRateInBitsPerSecond_ * 0.125);
  int64_t cap = videoConfiguration_->videoAssetLoaderMaxContentSizeInBytes();
  if (tvx::setting(tvx::settings::EnableAssetLoadingVideoPlayerItemMaxBufferInBytes) && cap < budget) budget = cap;
  buffer->setMaxBytes(budget);
}

bool TVXAssetLoadingVideoPlayerItem::prepareForLoadingByteOffset(int64_t offset) {
  double wait = videoConfiguration_->videoAssetLoaderMaxDownloadWaitTimeInterval();
  // Keeps the current buffer when it can provide the offset under the configured wait; otherwise
  // the loader is asked for another.
  if (TVXResourceBufferCanProvideByteOffset(resourceBuffer_, resourceBufferStartingByteOffset_, offset, wait)) return true;
  // Just an invalid buffer counts as a failure. Moving to an offset that a valid buffer cannot
  // provide leaves the count alone, so seeking does not use up the attempts.
  if (resourceBuffer_ && !resourceBuffer_->valid()) ++numberOfFailedResourceBuffer_;
  TVXResourceBufferRef buffer;
  int64_t start = 0;
  tvx::ErrorRef error;
  if (!assetLoader_->getResourceBuffer(&buffer, &start, offset, &error)) {
    TVXPostErrorEvent(nullptr, "Error getting resource buffer for rendering video data. Error: %@", error);
    return false;
  }
  // The old buffer is given back after the new one is obtained, and not when the loader returned
  // the same one, which is still in use.
  if (resourceBuffer_ && resourceBuffer_ != buffer) assetLoader_->finishedUsingResourceBuffer(resourceBuffer_);
  // Zero makes applyByteBudget() start its measurement again for this buffer.
  playerItemCachingStartTimeInterval_ = 0;
  resourceBuffer_ = std::move(buffer);
  resourceBufferStartingByteOffset_ = start;
  return true;
}

bool TVXAssetLoadingVideoPlayerItem::loadContentRequest(const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request,
                                                        tvx::ErrorRef* error) {
  int64_t attempts = videoConfiguration_->assetLoadingPlayerItemMaxContentLoadingFailedAttempts();
  // A limit of -1 means no limit; with 3, the third failed buffer ends the request with error 14.
  if (attempts != -1 && numberOfFailedResourceBuffer_ >= attempts) {
    *error = loadingError(14);
    return false;
  }
  if (!resourceBuffer_ || !resourceBuffer_->responseHeadersReceived()) return false;
  const auto& info = request->contentInformationRequest();
  // The platform expects a type identifier rather than a MIME type; an unmapped type becomes an
  // empty string.
  info->setContentType(tvx::preferredTypeIdentifierForMIMEType(resourceBuffer_->contentType()).value_or(""));
  info->setContentLength(resourceBuffer_->contentLength());
  info->setByteRangeAccessSupported(true);
  return true;
}

bool TVXAssetLoadingVideoPlayerItem::loadDataRequest(const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request,
                                                     tvx::ErrorRef* error) {
  int64_t attempts = videoConfiguration_->assetLoadingPlayerItemMaxDataLoadingFailedAttempts();
  if (attempts != -1 && numberOfFailedResourceBuffer_ >= attempts) {
    *error = loadingError(14);
    return false;
  }
  const auto& buffer = resourceBuffer_;
  if (!buffer || !buffer->valid()) return false;
  auto buffered = static_cast<int64_t>(buffer->bufferedContentSize());
  if (buffered < 1) return false;
  const auto& data = request->dataRequest();
  int64_t offset = std::max(data->requestedOffset(), data->currentOffset());
  int64_t start = resourceBufferStartingByteOffset_;
  int64_t bufferedEnd = start + buffered;
  // The buffer covers a half-open window of the resource. Starting at 1000 with 500 bytes it
  // serves offsets 1000 to 1499; offset 1500 returns false without an error and waits.
  if (offset < start || offset >= bufferedEnd) return false;
  // Counts what is left, not what was asked: 800 bytes from 1000, resumed at 1200, leave 600.
  int64_t remaining = data->requestedOffset() + data->requestedLength() - offset;
  if (data->requestsAllDataToEndOfResource()) {
    // The end of the resource is known once the headers are in, so an open-ended request waits for
    // them. With a positive content length the end is the buffer's start plus that length, in
    // place of the requested length.
    if (!buffer->responseHeadersReceived()) return false;
    if (buffer->contentLength() > 0) {
      remaining = start + buffer->contentLength() - offset;
      if (remaining < 0) return true;
    }
  }
  if (remaining <= 0) return true;
  // Delivers no more than is wanted, buffered and allowed: 600 remaining, 300 buffered and a limit
  // of 200 give 200. The rest follows in later passes.
  int64_t chunk = std::min(remaining, bufferedEnd - offset);
  int64_t chunkLimit = videoConfiguration_->videoAssetMaxLoadableChunkSizeInBytes();
  if (chunkLimit != -1 && chunk >= chunkLimit) chunk = chunkLimit;
  if (chunk < 1) return false;
  tvx::ErrorRef readError;
  // The buffer counts from its own first byte, so the resource offset is reduced by the buffer's
  // start.
  auto bytes = buffer->dataWithRange(static_cast<uint64_t>(offset - start), static_cast<uint64_t>(chunk), &readError);
  if (readError) {
    *error = readError;
    return false;
  }
  if (!bytes || bytes->empty()) return false;
  loadedContentSizeWithNoBufferUpdate_ += static_cast<int64_t>(bytes->length());
  data->respondWithData(*bytes);
  // Judged by the bytes actually read, since a read may return fewer than asked; a short one keeps
  // the request pending.
  return static_cast<int64_t>(bytes->length()) >= remaining;
}
