// Media assets: a URL's media, its tracks, and the loading of its bytes. http and https bytes
// come through URL loading (ranged requests, from where playback needs them), file URLs from the
// file, and any other scheme through the asset's resource loader, whose delegate answers the
// loading requests. The container is read as the bytes arrive (MediaContainer.h).
// Any thread. Completion handlers of loadValuesAsynchronouslyForKeys run on a global queue;
// resource-loader delegate calls run on the delegate's queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/media/MediaContainer.h"
#include "platform/media/MediaTime.h"
#include "platform/network/URLRequest.h"
#include "platform/uikit/Geometry.h"

namespace tvx {

inline constexpr const char* kMediaErrorDomain = "AVFoundationErrorDomain";
inline constexpr long kMediaErrorUnknown = -11800;
inline constexpr long kMediaErrorFileFormatNotRecognized = -11828;
inline constexpr long kMediaErrorContentIsUnavailable = -11863;

class URLAsset;

// A 206 answer's Content-Range ("bytes a-b/total"): its first byte and the whole length (-1
// when "*" or not read); false without a first byte or a "/". Any thread.
bool parseContentRange(const std::string& value, int64_t* start, int64_t* total);

class AssetResourceLoader;
class URLSession;

enum class KeyValueStatus : long { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

// One track of an asset, known once the container was read.
class AssetTrack : public Object {
 public:
  int32_t trackID() const { return info_.trackID; }
  const std::string& mediaType() const { return info_.mediaType; }
  Size naturalSize() const { return info_.naturalSize; }
  AffineTransform preferredTransform() const { return info_.preferredTransform; }
  float estimatedDataRate() const { return static_cast<float>(info_.estimatedDataRate); }
  float nominalFrameRate() const { return static_cast<float>(info_.nominalFrameRate); }
  MediaTimeRange timeRange() const { return MediaTimeRange::fromSeconds(0, info_.duration); }
  // Every key of a track is there with the track: the handler runs at once, on a global queue.
  void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> handler);
  KeyValueStatus statusOfValueForKey(const std::string& key, ErrorRef* error = nullptr) const;

  static std::shared_ptr<AssetTrack> make(const MediaTrackInfo& info);

 private:
  explicit AssetTrack(MediaTrackInfo info) : info_(std::move(info)) {}
  MediaTrackInfo info_;
};

// What a delegate fills in about the resource.
class AssetResourceLoadingContentInformationRequest : public Object {
 public:
  std::string contentType() const;
  void setContentType(std::string type);
  int64_t contentLength() const;
  void setContentLength(int64_t length);
  bool isByteRangeAccessSupported() const;
  void setByteRangeAccessSupported(bool supported);

 private:
  mutable std::mutex mutex_;
  std::string contentType_;
  int64_t contentLength_ = 0;
  bool byteRange_ = false;
};

class AssetResourceLoadingRequest;

// The bytes a loading request asks for; respondWithData hands them over from currentOffset on.
class AssetResourceLoadingDataRequest : public Object {
 public:
  int64_t requestedOffset() const { return offset_; }
  int64_t requestedLength() const { return length_; }
  bool requestsAllDataToEndOfResource() const { return toEnd_; }
  int64_t currentOffset() const { return current_.load(); }
  void respondWithData(const Data& data);

 private:
  friend class AssetResourceLoadingRequest;
  friend class URLAsset;
  AssetResourceLoadingDataRequest(int64_t offset, int64_t length, bool toEnd) : offset_(offset), length_(length), toEnd_(toEnd), current_(offset) {}
  int64_t offset_, length_;
  bool toEnd_;
  std::atomic<int64_t> current_;
  std::weak_ptr<AssetResourceLoadingRequest> owner_;
};

// One request of the asset to a resource loader's delegate. Finished once (finishLoading or
// finishLoadingWithError); calls on a finished or cancelled request do nothing.
class AssetResourceLoadingRequest : public Object {
 public:
  const URLRequest& request() const { return request_; }
  // Present when the asset asks what the resource is (its first request).
  const std::shared_ptr<AssetResourceLoadingContentInformationRequest>& contentInformationRequest() const { return info_; }
  const std::shared_ptr<AssetResourceLoadingDataRequest>& dataRequest() const { return data_; }
  void finishLoading();
  void finishLoadingWithError(const ErrorRef& error);
  bool isFinished() const { return finished_.load(); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  friend class URLAsset;
  friend class AssetResourceLoadingDataRequest;
  AssetResourceLoadingRequest() = default;
  URLRequest request_;
  std::shared_ptr<AssetResourceLoadingContentInformationRequest> info_;
  std::shared_ptr<AssetResourceLoadingDataRequest> data_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
  std::weak_ptr<URLAsset> asset_;
  uint64_t fetchID_ = 0;
};

class AssetResourceLoaderDelegate {
 public:
  virtual ~AssetResourceLoaderDelegate() = default;
  // True when the delegate takes the request (and finishes it later); false fails the asset.
  virtual bool shouldWaitForLoadingOfRequestedResource(const std::shared_ptr<AssetResourceLoader>& loader,
                                                       const std::shared_ptr<AssetResourceLoadingRequest>& request) = 0;
  // The asset no longer wants the request (playback moved elsewhere, or the asset ended).
  virtual void didCancelLoadingRequest(const std::shared_ptr<AssetResourceLoader>& /*loader*/,
                                       const std::shared_ptr<AssetResourceLoadingRequest>& /*request*/) {}
};

class AssetResourceLoader : public Object {
 public:
  // The delegate is held weakly; its calls run on `queue` (a serial queue is best).
  void setDelegate(const std::shared_ptr<AssetResourceLoaderDelegate>& delegate, DispatchQueueRef queue);
  std::shared_ptr<AssetResourceLoaderDelegate> delegate() const;
  DispatchQueueRef delegateQueue() const;

 private:
  friend class URLAsset;
  AssetResourceLoader() = default;
  mutable std::mutex mutex_;
  std::weak_ptr<AssetResourceLoaderDelegate> delegate_;
  DispatchQueueRef queue_;
};

class URLAsset : public Object {
 public:
  // `options` is accepted and not read.
  static std::shared_ptr<URLAsset> create(const URL& url, const Value& options = Value());
  ~URLAsset() override;

  const URL& url() const { return url_; }
  const std::shared_ptr<AssetResourceLoader>& resourceLoader() const { return loader_; }

  // Loads the container (from the first bytes) and then runs `handler` once, on a global queue.
  // Keys: "duration", "tracks", "playable" and any other: all are read from the container.
  void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> handler);
  KeyValueStatus statusOfValueForKey(const std::string& key, ErrorRef* error = nullptr) const;
  // Stops loading; pending handlers run, their keys report Cancelled.
  void cancelLoading();

  // Invalid until the container was read.
  MediaTime duration() const;
  std::vector<std::shared_ptr<AssetTrack>> tracks() const;
  std::vector<std::shared_ptr<AssetTrack>> tracksWithMediaType(const std::string& mediaType) const;
  bool isPlayable() const;

  // What the loading knows: -1 / "" while no response said.
  int64_t contentLength() const;
  std::string contentType() const;
  int64_t bytesTransferred() const;

  // For player items (any thread). Starts loading once; playback wants bytes from `seconds` on.
  void startLoading();
  void setPlaybackTime(double seconds);
  struct State {
    std::shared_ptr<const MediaContainerInfo> info;  // null until read
    std::vector<std::pair<double, double>> loadedRanges;
    int64_t missingOffset = -1;  // first missing byte from the playback time on; -1: none
    ErrorRef failure;            // the container cannot be read or loaded
    ErrorRef loadError;          // bytes stopped coming; what is held still plays
  };
  State state() const;
  // Called after every change (new bytes, the container read, a failure), on the thread that
  // caused it. Returns an id for removeChangeHandler.
  uint64_t addChangeHandler(std::function<void()> handler);
  void removeChangeHandler(uint64_t id);

 private:
  friend class AssetResourceLoadingRequest;
  friend class AssetResourceLoadingDataRequest;
  struct Fetch;
  class SessionDelegate;
  explicit URLAsset(URL url);

  void evaluate();
  void startFetch(int64_t offset);
  void cancelFetchLocked(std::vector<std::function<void()>>& after);
  void received(uint64_t fetchID, int64_t offset, const uint8_t* bytes, size_t length);
  void fetchResponded(uint64_t fetchID, int64_t start, int64_t total, const std::string& type);
  void fetchEnded(uint64_t fetchID, const ErrorRef& error);
  void changed();
  void completeHandlersLocked(std::vector<std::function<void()>>& after);
  void failLocked(const ErrorRef& error, std::vector<std::function<void()>>& after);

  URL url_;
  std::shared_ptr<AssetResourceLoader> loader_;
  mutable std::mutex mutex_;
  bool started_ = false;
  bool cancelled_ = false;
  MediaByteStore bytes_;
  int64_t totalLength_ = -1;
  std::string contentType_;
  int64_t transferred_ = 0;
  std::shared_ptr<const MediaContainerInfo> info_;
  int64_t parsedAtHeld_ = -1;  // bytes held at the last parse that asked for more
  int64_t neededOffset_ = 0;
  ErrorRef failure_;
  ErrorRef loadError_;
  double playbackTime_ = 0;
  bool contentInfoKnown_ = false;  // resource loader: the first request was answered
  std::unique_ptr<Fetch> fetch_;
  uint64_t nextFetchID_ = 1;
  std::vector<std::function<void()>> keyHandlers_;
  std::vector<std::pair<uint64_t, std::function<void()>>> changeHandlers_;
  uint64_t nextHandlerID_ = 1;
  std::shared_ptr<URLSession> session_;  // the URL session of http(s) loading, made on first use
  std::shared_ptr<SessionDelegate> sessionDelegate_;
};

}  // namespace tvx
