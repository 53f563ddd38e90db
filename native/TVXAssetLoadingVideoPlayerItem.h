// The player item provider that feeds the platform every byte itself: its platform asset has the
// private scheme "video", and the item answers the asset's loading requests from the resource
// buffers of a TVXVideoAssetLoader (a precached or media-cache buffer first, ranged downloads
// after it). It stops feeding when enough is buffered ahead, caps each ranged buffer by the
// video's bit rate, and gives up after a configured number of failed buffers.
// Any thread for the facts. The loading requests, the current buffer, the counters, the loading
// gate and the buffering decision live on the item's lock queue (the resource loader's delegate
// queue); the check timer on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXKeyValueObserver.h"
#include "foundation/TVXResourceBuffer.h"
#include "native/TVXAVPlayerItemProvider.h"
#include "native/TVXVideoAssetLoader.h"
#include "native/TVXVideoConfiguration.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Asset.h"

inline constexpr char TVXAssetLoadingVideoURLScheme[] = "video";

class TVXAssetLoadingVideoPlayerItem : public tvx::Object,
                                       public TVXAVPlayerItemProvider,
                                       public tvx::AssetResourceLoaderDelegate {
 public:
  static std::shared_ptr<TVXAssetLoadingVideoPlayerItem> create(const tvx::URL& videoURL, TVXVideoAssetLoaderRef assetLoader,
                                                                TVXVideoConfigurationRef videoConfiguration, bool vxcacheUsed,
                                                                bool vxcacheHit);
  ~TVXAssetLoadingVideoPlayerItem() override;

  // The player that plays the item (a TVXVideoPlayerInterface; anything else posts "Invalid
  // player object."). Called once, right after the player was made. Any thread.
  void setPlayer(const tvx::ObjectRef& player);

  // TVXAVPlayerItemProvider.
  const tvx::URL& videoURL() const override { return videoURL_; }
  const std::shared_ptr<tvx::PlayerItem>& playerItem() const override { return playerItem_; }
  bool vxcacheUsed() const override { return vxcacheUsed_; }
  bool vxcacheHit() const override { return vxcacheHit_; }
  bool vxcacheDownloaded() const override { return vxcacheDownloaded_; }
  std::optional<std::string> vxcacheFirstNBytes() const override { return vxcacheFirstNBytes_; }
  int64_t totalBytes() const override { return assetLoader_->contentLength(); }
  int64_t cachedBytes() const override { return cachedBytes_; }
  int64_t loadedBytes() const override { return static_cast<int64_t>(assetLoader_->loadedBytes()); }
  std::optional<std::string> MIMEType() const override;

  // Resource-loader delegate (lock queue).
  bool shouldWaitForLoadingOfRequestedResource(const std::shared_ptr<tvx::AssetResourceLoader>& loader,
                                               const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request) override;
  void didCancelLoadingRequest(const std::shared_ptr<tvx::AssetResourceLoader>& loader,
                               const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request) override;

  // Decides, then serves the pending request, in a turn of the lock queue. Any thread.
  void loadPlayerItemData();

  // Whether requests may be answered now. Any thread.
  bool loadingEnabled() const { return loadingEnabled_.load(); }
  // Main thread.
  bool checkTimerRunning() const { return checkTimer_ != nullptr; }
  // Buffers that ended invalid (lock queue).
  int64_t numberOfFailedResourceBuffer() const;
  const TVXVideoAssetLoaderRef& assetLoader() const { return assetLoader_; }

  std::string description() const override { return "<TVXAssetLoadingVideoPlayerItem>"; }

  TVXAssetLoadingVideoPlayerItem(const tvx::URL& videoURL, TVXVideoAssetLoaderRef assetLoader,
                                 TVXVideoConfigurationRef videoConfiguration, bool vxcacheUsed, bool vxcacheHit);

 private:
  void setUp();
  // Lock queue.
  void updateLoading();
  void handlePlayerItemUpdates();
  // Ask the main thread to start or stop the check timer; stopping also lets the buffer go.
  void startPlayerItemCheckSourceTimer();
  void stopPlayerItemCheckSourceTimer();
  void processLoadingRequest();
  bool prepareForLoadingByteOffset(int64_t offset);
  bool loadContentRequest(const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request, tvx::ErrorRef* error);
  bool loadDataRequest(const std::shared_ptr<tvx::AssetResourceLoadingRequest>& request, tvx::ErrorRef* error);
  void finishPendingRequest(const tvx::ErrorRef& error);
  void applyByteBudget();
  void waitForMoreBytes();

  const tvx::URL videoURL_;
  TVXVideoAssetLoaderRef assetLoader_;  // set once; let go by the destructor
  const TVXVideoConfigurationRef videoConfiguration_;
  const bool vxcacheUsed_;
  const bool vxcacheHit_;
  bool vxcacheDownloaded_ = false;
  std::optional<std::string> vxcacheFirstNBytes_;
  int64_t cachedBytes_ = 0;
  tvx::DispatchQueueRef lockQueue_;
  std::shared_ptr<tvx::URLAsset> asset_;
  std::shared_ptr<tvx::PlayerItem> playerItem_;

  // Written on the lock queue.
  std::atomic<bool> loadingEnabled_{true};
  // Main thread.
  std::shared_ptr<tvx::RunLoopTimer> checkTimer_;
  std::shared_ptr<TVXKeyValueObserverController> keyValueObserverController_;

  // Lock queue.
  bool checkTimerWanted_ = false;  // the last start or stop asked of the main thread
  std::shared_ptr<tvx::AssetResourceLoadingRequest> loadingRequest_;
  TVXResourceBufferRef resourceBuffer_;
  int64_t resourceBufferStartingByteOffset_ = 0;
  std::weak_ptr<TVXVideoPlayerInterface> player_;
  tvx::ObjectRef playbackProgressObserver_;
  float videoBitRateInBitsPerSecond_ = 0;
  double playerItemCachingStartTimeInterval_ = 0;
  double playerItemCurrentTimeInterval_ = 0;
  int64_t loadedContentSizeWithNoBufferUpdate_ = 0;
  int64_t numberOfFailedResourceBuffer_ = 0;
  // The next pass starts as soon as the current buffer grows, not only at the check timer.
  std::shared_ptr<const void> bytesObservers_;  // the current buffer's calls live while it does
  TVXResourceBufferRef bytesObservedBuffer_;
  uint64_t bytesObserved_ = 0;
};

using TVXAssetLoadingVideoPlayerItemRef = std::shared_ptr<TVXAssetLoadingVideoPlayerItem>;
