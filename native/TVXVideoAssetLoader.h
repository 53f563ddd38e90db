// The resource buffers that serve one video to the asset-loading player item: the main buffer
// it was made with (a precached or media-cache file, or none) and one secondary buffer, a ranged
// download of the source URL into a numbered file of the SDK's "VideoAsset" cache folder, started
// whenever neither buffer can reach the wanted byte soon enough. The folder is emptied once per
// process, before the first loader works, and made once (again when a file cannot be made in it).
// Any thread: getResourceBuffer is called on the player item's queue; the secondary buffer and
// the sums are kept on the loader's own lock queue, so facts asked from other threads agree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXResourceBuffer.h"
#include "native/TVXVideoConfiguration.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/URL.h"

inline constexpr char TVXVideoAssetDirectoryName[] = "VideoAsset";

class TVXVideoAssetLoader : public tvx::Object {
 public:
  // A media-cache URL is replaced by the http(s) URL it carries (none when it has none).
  TVXVideoAssetLoader(const tvx::URL& videoURL, TVXResourceBufferRef mainBuffer, TVXVideoConfigurationRef configuration);

  // A buffer that serves `loadingByteOffset` within the configuration's download wait, and the
  // absolute offset of its first byte. A new ranged download needs an http(s) source URL
  // (internal error 8 otherwise); a cache file that cannot be made gives internal error 9.
  bool getResourceBuffer(TVXResourceBufferRef* buffer, int64_t* startingByteOffset, int64_t loadingByteOffset,
                         tvx::ErrorRef* error);
  // The caller reads no more from the buffer: a secondary buffer is cancelled, the main one kept.
  void finishedUsingResourceBuffer(const TVXResourceBufferRef& buffer);

  uint64_t mainBufferedContentSize() const;
  bool mainBufferDownloaded() const;
  // The main buffer's first `count` bytes in web-safe base64; nullopt without a main buffer or
  // with the read error.
  std::optional<std::string> mainBufferFirstNBytes(uint64_t count, tvx::ErrorRef* error) const;

  // The largest length any buffer announced; -1 while none did.
  int64_t contentLength();
  // The first content type any buffer announced.
  std::optional<std::string> contentType();
  // Bytes of every buffer, replaced secondary buffers included.
  uint64_t loadedBytes();

  const std::optional<tvx::URL>& sourceURL() const { return sourceURL_; }
  const TVXResourceBufferRef& mainResourceBuffer() const { return mainResourceBuffer_; }

  std::string description() const override { return "<TVXVideoAssetLoader>"; }

 private:
  std::optional<tvx::URL> sourceURL_;
  const TVXResourceBufferRef mainResourceBuffer_;
  const TVXVideoConfigurationRef videoConfiguration_;
  tvx::DispatchQueueRef lockQueue_;
  // Lock queue.
  int64_t resourceBufferStartingByteOffset_ = 0;
  TVXResourceBufferRef resourceBuffer_;
  uint64_t replacedBuffersBufferedContentSize_ = 0;
  int64_t maxContentLength_ = -1;
  std::optional<std::string> cachedContentType_;
};

using TVXVideoAssetLoaderRef = std::shared_ptr<TVXVideoAssetLoader>;
