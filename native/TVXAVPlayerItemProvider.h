// What the video player needs of the source of its platform player item (the network item and
// the asset-loading item adopt TVXAVPlayerItemProvider), and what an asset-loading item needs of
// the video player that plays it (TVXVideoPlayer adopts TVXVideoPlayerInterface). Any thread
// for the provider's facts; the player's calls run on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/media/MediaTime.h"
#include "platform/media/Player.h"

class TVXAVPlayerItemProvider {
 public:
  virtual ~TVXAVPlayerItemProvider() = default;
  // The source URL, as reported in error events.
  virtual const tvx::URL& videoURL() const = 0;
  // The item to play: the same object on every call.
  virtual const std::shared_ptr<tvx::PlayerItem>& playerItem() const = 0;
  virtual bool vxcacheUsed() const = 0;
  virtual bool vxcacheHit() const = 0;
  virtual bool vxcacheDownloaded() const = 0;
  // The first bytes of a media-cache hit in web-safe base64.
  virtual std::optional<std::string> vxcacheFirstNBytes() const = 0;
  // -1 when not known.
  virtual int64_t totalBytes() const = 0;
  virtual int64_t cachedBytes() const = 0;
  virtual int64_t loadedBytes() const = 0;
  virtual std::optional<std::string> MIMEType() const = 0;
};

class TVXVideoPlayerInterface {
 public:
  virtual ~TVXVideoPlayerInterface() = default;
  // Whether the player told the creative that its item can play through (atomic).
  virtual bool hasPostedCanPlayThrough() const = 0;
  // Platform periodic time observation; the completion gets the token (main thread).
  virtual void addPeriodicTimeObserverForInterval(const tvx::MediaTime& interval, tvx::DispatchQueueRef queue,
                                                  std::function<void(tvx::MediaTime)> block,
                                                  std::function<void(const tvx::ObjectRef& token)> completion) = 0;
  virtual void removeTimeObserver(const tvx::ObjectRef& token) = 0;
};
