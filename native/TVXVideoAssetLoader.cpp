/*
 * Answers a request for a byte offset of one video from the main buffer, else from the current
 * secondary buffer, else by starting a ranged download into a new cache file. The cache folder and
 * the file numbers are process-wide state shared by the loaders, while the secondary buffer and
 * the running totals belong to one loader and are kept on its lock queue. When a download replaces
 * the secondary buffer, the old one's totals are folded in before the loader lets it go.
 */
#include "native/TVXVideoAssetLoader.h"

#include <atomic>
#include <mutex>

#include "foundation/TVXBase64.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"
#include "native/TVXVXCache.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ResetHooks.h"

namespace {

// Per process: the cache file counter, whether the folder was emptied, and the folder once made.
std::atomic<long> fileCounter{0};
std::mutex cleanupMutex;
bool cleanedUp = false;  // cleanupMutex
std::optional<tvx::URL> madeFolder;  // cleanupMutex

// Puts the process-wide state back, so numbering restarts at 0 and the next loader made empties
// the folder again.
const bool kResetRegistered = tvx::registerResetHook("native.video-asset-loader", [] {
  fileCounter = 0;
  std::lock_guard lock(cleanupMutex);
  cleanedUp = false;
  madeFolder.reset();
});

// The flag is set before the work, so a failed removal is reported once and not tried again by
// later loaders. The mutex is held throughout, so a loader made meanwhile waits until the removal
// is over before it can put a file in the folder.
void removeEarlierFilesOnce() {
  std::lock_guard lock(cleanupMutex);
  if (cleanedUp) return;
  cleanedUp = true;
  madeFolder.reset();
  tvx::ErrorRef error;
  auto folder = TVXCacheDirectoryURL(std::string_view(TVXVideoAssetDirectoryName), &error);
  if (!folder) {
    TVXPostErrorEvent(nullptr, "%@", error);
    return;
  }
  if (!tvx::FileManager::defaultManager()->removeItemAtPath(folder->path(), &error)) {
    TVXPostErrorEvent(nullptr, "Fail to cleanup precache cache directory. %@", error);
  }
}

// The folder made by an earlier call, else made now. `remake` makes it again (it may have been
// removed since).
std::optional<tvx::URL> cacheFolder(bool remake, tvx::ErrorRef* error) {
  std::lock_guard lock(cleanupMutex);
  // When making the folder fails, madeFolder is left empty and the next call tries again.
  if (!madeFolder || remake) madeFolder = TVXCacheDirectoryURL(std::string_view(TVXVideoAssetDirectoryName), error);
  return madeFolder;
}

// The next cache file's URL in the folder (nothing is made but the folder, once).
std::optional<tvx::URL> nextCacheFileURL(tvx::ErrorRef* error) {
  auto folder = cacheFolder(false, error);
  if (!folder) return std::nullopt;
  // The atomic step gives concurrent downloads different names. A number is used up even when its
  // file cannot be made: after video_asset_0.cache fails, the next call gets video_asset_1.cache.
  return folder->appendingPathComponent(tvx::formatString("video_asset_%ld.cache", fileCounter.fetch_add(1)));
}

// Makes the cache file empty, making the folder again when the file cannot be made in it. Empty
// content cannot be seen half written, so a plain create is as atomic as a write through a
// temporary file, without flushing a scratch file to disk before every download.
bool makeCacheFile(const tvx::URL& fileURL, tvx::ErrorRef* error) {
  if (tvx::FileManager::defaultManager()->writeData(tvx::Data(), fileURL.path(), false)) return true;
  auto folder = cacheFolder(true, error);
  // The buffer was already created with fileURL, so the second try counts only if the remade
  // folder leads to that same path.
  if (folder && folder->appendingPathComponent(fileURL.lastPathComponent()).path() == fileURL.path() &&
      tvx::FileManager::defaultManager()->writeData(tvx::Data(), fileURL.path(), false)) {
    return true;
  }
  // Without a folder, the error set by cacheFolder stays; error 9 means that the folder was there
  // but the file could not be made.
  if (folder && error) *error = TVXErrorWithInternalCodeAndDescription(9, fileURL.absoluteString());
  return false;
}

}  // namespace

TVXVideoAssetLoader::TVXVideoAssetLoader(const tvx::URL& videoURL, TVXResourceBufferRef mainBuffer,
                                         TVXVideoConfigurationRef configuration)
    : sourceURL_(TVXIsVXCacheURL(videoURL) ? TVXHTTPURLFromVXCacheURL(videoURL) : std::optional<tvx::URL>(videoURL)),
      mainResourceBuffer_(std::move(mainBuffer)),
      videoConfiguration_(configuration ? std::move(configuration) : TVXVideoConfiguration::create()),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.video-asset-loader", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)) {
  removeEarlierFilesOnce();
}

bool TVXVideoAssetLoader::getResourceBuffer(TVXResourceBufferRef* buffer, int64_t* startingByteOffset,
                                            int64_t loadingByteOffset, tvx::ErrorRef* error) {
  double wait = videoConfiguration_->videoAssetLoaderMaxDownloadWaitTimeInterval();
  auto answer = [&](TVXResourceBufferRef b, int64_t start) {
    if (buffer) *buffer = std::move(b);
    if (startingByteOffset) *startingByteOffset = start;
    return true;
  };
  if (TVXResourceBufferCanProvideByteOffset(mainResourceBuffer_, 0, loadingByteOffset, wait)) {
    return answer(mainResourceBuffer_, 0);
  }
  // The buffer and its start are copied in one step, so they belong together, and the copied
  // reference keeps the buffer alive during the check below.
  auto [secondary, secondaryStart] =
      lockQueue_->sync([&] { return std::make_pair(resourceBuffer_, resourceBufferStartingByteOffset_); });
  if (TVXResourceBufferCanProvideByteOffset(secondary, secondaryStart, loadingByteOffset, wait)) {
    return answer(secondary, secondaryStart);
  }

  // A ranged download from the wanted byte to the end, of http(s) URLs only.
  if (!sourceURL_ || !sourceURL_->isHTTPURL()) {
    if (error) {
      *error = TVXErrorWithInternalCodeAndDescription(8, "Video asset loader needs an http or https source URL to download.");
    }
    return false;
  }
  tvx::URLRequest request(*sourceURL_);
  // Offset 1000 gives "bytes=1000-", open to the end of the file. Byte 0 of the new buffer is then
  // byte 1000 of the video, which is why the offset is also returned as the start.
  request.setValueForHTTPHeaderField(tvx::formatString("bytes=%lld-", static_cast<long long>(loadingByteOffset)), "Range");
  auto fileURL = nextCacheFileURL(error);
  if (!fileURL) return false;
  // The request goes out while the file is made.
  auto created = TVXResourceBuffer::create(request, *fileURL, true);
  // Set before the start, so the cap holds from the first byte received.
  created->setMaxBytes(videoConfiguration_->videoAssetLoaderMaxContentSizeInBytes());
  created->startBeforeFileIsMade();
  const bool made = makeCacheFile(*fileURL, error);
  // The buffer is already running and is told the outcome either way. On failure it is not stored,
  // so the previous secondary buffer stays in place.
  created->fileMade(made);
  if (!made) return false;
  // A replaced buffer with 4096 bytes adds 4096 to the sum, so loadedBytes does not drop when the
  // new one starts at 0. The old buffer is not cancelled here, as the caller may still be reading
  // it; that is left to finishedUsingResourceBuffer.
  lockQueue_->sync([&] {
    if (resourceBuffer_) {
      replacedBuffersBufferedContentSize_ += resourceBuffer_->bufferedContentSize();
      maxContentLength_ = std::max(maxContentLength_, resourceBuffer_->contentLength());
      std::string type = resourceBuffer_->contentType();
      if (!cachedContentType_ && !type.empty()) cachedContentType_ = type;
    }
    resourceBuffer_ = created;
    resourceBufferStartingByteOffset_ = loadingByteOffset;
  });
  return answer(created, loadingByteOffset);
}

void TVXVideoAssetLoader::finishedUsingResourceBuffer(const TVXResourceBufferRef& buffer) {
  if (buffer && buffer != mainResourceBuffer_) buffer->cancelWithError(nullptr);
}

uint64_t TVXVideoAssetLoader::mainBufferedContentSize() const {
  return mainResourceBuffer_ ? mainResourceBuffer_->bufferedContentSize() : 0;
}

bool TVXVideoAssetLoader::mainBufferDownloaded() const { return mainResourceBuffer_ && mainResourceBuffer_->downloaded(); }

std::optional<std::string> TVXVideoAssetLoader::mainBufferFirstNBytes(uint64_t count, tvx::ErrorRef* error) const {
  if (!mainResourceBuffer_) return std::nullopt;
  // A separate error variable tells a failed read from one that gives no data: the latter is
  // encoded as empty data.
  tvx::ErrorRef readError;
  auto bytes = mainResourceBuffer_->dataWithRange(0, count, &readError);
  if (readError) {
    if (error) *error = readError;
    return std::nullopt;
  }
  return TVXBase64WebSafeEncodedStringForData(bytes.value_or(tvx::Data()));
}

uint64_t TVXVideoAssetLoader::loadedBytes() {
  return lockQueue_->sync([&] {
    return (resourceBuffer_ ? resourceBuffer_->bufferedContentSize() : 0) + mainBufferedContentSize() +
           replacedBuffersBufferedContentSize_;
  });
}

int64_t TVXVideoAssetLoader::contentLength() {
  return lockQueue_->sync([&] {
    // Taking the maximum keeps a buffer that knows no length yet from lowering a length found
    // earlier.
    if (mainResourceBuffer_) maxContentLength_ = std::max(maxContentLength_, mainResourceBuffer_->contentLength());
    if (resourceBuffer_) maxContentLength_ = std::max(maxContentLength_, resourceBuffer_->contentLength());
    return maxContentLength_;
  });
}

std::optional<std::string> TVXVideoAssetLoader::contentType() {
  return lockQueue_->sync([&] {
    if (!cachedContentType_) {
      std::string type = mainResourceBuffer_ ? mainResourceBuffer_->contentType() : std::string();
      if (type.empty() && resourceBuffer_) type = resourceBuffer_->contentType();
      if (!type.empty()) cachedContentType_ = type;
    }
    return cachedContentType_;
  });
}
