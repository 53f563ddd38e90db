// Media-cache URLs ("vxcache:" URLs carrying the media's http(s) URL in their "url" parameter)
// and their resolution: the SDK core script says where the media lives on disk, and a cache
// monitor that is still writing that file lends its live resource buffer.
// Any thread. Completions of loadVXCacheURL run once, asynchronously, on the queue given (the
// main queue when none); the cache monitors' notifications are handled on the main queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXResourceBuffer.h"
#include "native/TVXVXCacheContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/URL.h"

inline constexpr char TVXVXCacheURLScheme[] = "vxcache";

// Whether the URL's scheme is "vxcache", in any case.
bool TVXIsVXCacheURL(const std::optional<tvx::URL>& url);
// The media's URL from a media-cache URL's "url" parameter; nullopt for another scheme, a
// missing parameter, and (with the error event of TVXURLFromString) an unusable one. Only http
// and https URLs are answered.
std::optional<tvx::URL> TVXHTTPURLFromVXCacheURL(const std::optional<tvx::URL>& url);

// What the SDK core script's answer for a media-cache URL says. The file URL is there only when
// the answer's "fileurl" is a file URL inside the SDK's cache directory; else `error` is internal
// error 8. Content type, length and hit flag are read either way.
struct TVXVXCacheAnswer {
  std::optional<tvx::URL> fileURL;
  std::optional<std::string> contentType;
  int64_t contentLength = 0;
  bool hit = false;
  tvx::ErrorRef error;
};
TVXVXCacheAnswer TVXVXCacheAnswerFromResult(const tvx::Value& result, const tvx::URL& vxcacheURL);

class TVXVXCache : public tvx::Object {
 public:
  // (media-cache URL, file URL, content type, content length, live buffer, hit, error). The
  // file URL is given only when it lies inside the SDK's cache directory.
  using Completion = std::function<void(const tvx::URL& vxcacheURL, const std::optional<tvx::URL>& fileURL,
                                        const std::optional<std::string>& contentType, int64_t contentLength,
                                        const TVXResourceBufferRef& resourceBuffer, bool hit, const tvx::ErrorRef& error)>;

  static std::shared_ptr<TVXVXCache> sharedInstance();

  // Resolves the URL through the SDK core script in use (TVXSetVXCacheScriptContextLookup).
  // Internal error 8 for another scheme, 5 when no SDK core script is loaded.
  void loadVXCacheURL(const tvx::URL& url, tvx::DispatchQueueRef queue, const std::shared_ptr<TVXVXCacheContext>& vxcacheContext,
                      Completion completion);
  // The same with the SDK core context in hand; the completion runs on the main queue.
  void loadVXCacheURLWithSDKCoreContext(const tvx::URL& url, const std::shared_ptr<TVXVXCacheScriptContext>& context,
                                        const std::shared_ptr<TVXVXCacheContext>& vxcacheContext, Completion completion);

  void cacheMonitorDidStartCaching(const tvx::Notification& notification);
  void cacheMonitorDidCompleteCaching(const tvx::Notification& notification);

  // The live buffer writing the file, if any (lock queue).
  TVXResourceBufferRef resourceBufferForFileURL(const tvx::URL& fileURL);

  TVXVXCache();
  void startObserving();

 private:
  tvx::DispatchQueueRef lockQueue_;
  std::map<std::string, TVXResourceBufferRef> filePathsToResourceBuffers_;  // lock queue
  std::shared_ptr<TVXObserverCollection> cacheMonitorObservers_;
};
