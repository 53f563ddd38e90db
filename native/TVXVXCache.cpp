/*
 * Turns a media-cache URL into a file on disk by asking the SDK core script, and pairs that file
 * with the resource buffer still writing it, if there is one. A load checks the scheme, fetches
 * the script context from the installed lookup, sends the arguments and filters the script's
 * answer before the completion gets it. Separately, start and completion notifications arrive on
 * the main queue and add or erase entries in a map keyed by file URL text. That map is touched on
 * the serial lock queue, while the lookup has its own mutex.
 */
#include "native/TVXVXCache.h"

#include <strings.h>

#include <mutex>

#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSeamRegistry.h"
#include "foundation/TVXURLUtilities.h"
#include "signals/TVXDevice.h"

namespace {

// Posted by the cache monitors with the buffer that writes the file.
constexpr char kCachingStarted[] = "com.tavrix.cache-monitor.action.caching-started";
constexpr char kCachingCompleted[] = "com.tavrix.cache-monitor.action.caching-completed";
constexpr char kResourceBufferKey[] = "resourceBuffer";

std::mutex gLookupMutex;
// Created on first use, so code running during static initialization in another source file can
// reach it whatever the order. It is not deleted, which keeps it usable during process exit.
// Callers hold gLookupMutex.
TVXVXCacheScriptContextLookup& scriptContextLookup() {
  static auto* lookup = new TVXVXCacheScriptContextLookup();
  return *lookup;
}

// Hands out a copy so that callers run the lookup after the mutex is released; a lookup that
// installs another one therefore does not deadlock.
TVXVXCacheScriptContextLookup installedLookup() {
  std::lock_guard lock(gLookupMutex);
  return scriptContextLookup();
}

const bool kSeamProbe = tvx::registerSeamProbe("native.vxcacheScriptContext", [] { return bool(installedLookup()); });

// Gives null both when the notification carries no buffer under the key and when the buffer's URL
// is not a file URL. The start and completion handlers share this test, so they agree on which
// buffers take part.
TVXResourceBufferRef fileBufferOf(const tvx::Notification& notification) {
  auto buffer = TVXObjectForKeyIfIsKindOfClass<TVXResourceBuffer>(notification.userInfo, kResourceBufferKey);
  return buffer && buffer->fileURL().isFileURL() ? buffer : nullptr;
}

}  // namespace

// Replaces the previous lookup. An empty function uninstalls it, after which loads of vxcache URLs
// fail with internal error 5.
void TVXSetVXCacheScriptContextLookup(TVXVXCacheScriptContextLookup lookup) {
  (void)kSeamProbe;
  std::lock_guard lock(gLookupMutex);
  scriptContextLookup() = std::move(lookup);
}

bool TVXIsVXCacheURL(const std::optional<tvx::URL>& url) {
  return url && strcasecmp(url->scheme().c_str(), TVXVXCacheURLScheme) == 0;
}

std::optional<tvx::URL> TVXHTTPURLFromVXCacheURL(const std::optional<tvx::URL>& url) {
  if (!TVXIsVXCacheURL(url)) return std::nullopt;
  auto value = TVXURLParameterValueForKey(url, "url");
  if (!value) return std::nullopt;
  auto http = TVXURLFromString(*value);
  if (!http || !http->isHTTPURL()) return std::nullopt;
  return http;
}

TVXVXCacheAnswer TVXVXCacheAnswerFromResult(const tvx::Value& result, const tvx::URL& vxcacheURL) {
  TVXVXCacheAnswer answer;
  tvx::Value fileText = TVXObjectForKeyIfIsKindOfClass(result, "fileurl", TVXClass::String);
  tvx::Value typeText = TVXObjectForKeyIfIsKindOfClass(result, "content-type", TVXClass::String);
  if (typeText.isString()) answer.contentType = typeText.stringValue();
  // A missing length becomes 0, so 0 does not tell an unknown length from an empty file.
  answer.contentLength = TVXIntegerForKeyWithDefaultValue(result, "content-length", 0);
  answer.hit = TVXBoolForKey(result, "is_hit");
  // Only a file inside the SDK's cache directory is read.
  if (!fileText.stringValue().empty()) answer.fileURL = TVXURLFromString(fileText.stringValue());
  if (answer.fileURL && !TVXFileURLLiesInsideCacheDirectory(*answer.fileURL)) answer.fileURL.reset();
  // Missing, unparsable and outside URLs all arrive here with no file URL, so one error covers
  // them. The fields read above stay filled in.
  if (!answer.fileURL) {
    answer.error = TVXErrorWithInternalCodeAndDescription(
        8, tvx::formatString("Invalid fileURL returned for the requested vxcahce URL. Vxcache URL: %@, file URL: %@",
                             vxcacheURL.absoluteString(), fileText.stringValue()));
  }
  return answer;
}

std::shared_ptr<TVXVXCache> TVXVXCache::sharedInstance() {
  // Observing starts after make_shared because startObserving takes a weak reference to the
  // object, which needs a shared owner to exist first.
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXVXCache>>("native.vxcache", [] {
    auto instance = std::make_shared<TVXVXCache>();
    instance->startObserving();
    return instance;
  });
  return cache->get();
}

TVXVXCache::TVXVXCache()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.vxcache", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      cacheMonitorObservers_(std::make_shared<TVXObserverCollection>()) {}

// The handlers hold the cache weakly: it owns the observer collection, so a strong capture would
// form a cycle and keep it alive.
void TVXVXCache::startObserving() {
  std::weak_ptr<TVXVXCache> weakSelf = tvx::weakFrom(this);
  auto main = tvx::OperationQueue::mainQueue();
  cacheMonitorObservers_->addObserverForName(kCachingStarted, TVXObserverCollection::allObjects(), main,
                                             [weakSelf](const tvx::Notification& n) {
                                               if (auto self = weakSelf.lock()) self->cacheMonitorDidStartCaching(n);
                                             });
  cacheMonitorObservers_->addObserverForName(kCachingCompleted, TVXObserverCollection::allObjects(), main,
                                             [weakSelf](const tvx::Notification& n) {
                                               if (auto self = weakSelf.lock()) self->cacheMonitorDidCompleteCaching(n);
                                             });
}

void TVXVXCache::cacheMonitorDidStartCaching(const tvx::Notification& notification) {
  auto buffer = fileBufferOf(notification);
  if (!buffer) return;
  std::weak_ptr<TVXVXCache> weakSelf = tvx::weakFrom(this);
  // The block keeps the buffer alive until it is stored, and the map then holds it until
  // completion is announced. A second start for the same file URL replaces the earlier buffer.
  lockQueue_->async([weakSelf, buffer] {
    if (auto self = weakSelf.lock()) self->filePathsToResourceBuffers_[buffer->fileURL().absoluteString()] = buffer;
  });
}

void TVXVXCache::cacheMonitorDidCompleteCaching(const tvx::Notification& notification) {
  auto buffer = fileBufferOf(notification);
  if (!buffer) return;
  std::weak_ptr<TVXVXCache> weakSelf = tvx::weakFrom(this);
  lockQueue_->async([weakSelf, buffer] {
    // Erases by file URL, not by buffer identity. A completion without an earlier start finds no
    // entry and changes nothing.
    if (auto self = weakSelf.lock()) self->filePathsToResourceBuffers_.erase(buffer->fileURL().absoluteString());
  });
}

TVXResourceBufferRef TVXVXCache::resourceBufferForFileURL(const tvx::URL& fileURL) {
  // Waiting on the serial queue places the lookup behind registrations and removals already
  // queued, so a start handled earlier is seen. The returned reference keeps the buffer alive even
  // if its entry is erased next.
  return lockQueue_->sync([&]() -> TVXResourceBufferRef {
    auto it = filePathsToResourceBuffers_.find(fileURL.absoluteString());
    return it == filePathsToResourceBuffers_.end() ? nullptr : it->second;
  });
}

void TVXVXCache::loadVXCacheURL(const tvx::URL& url, tvx::DispatchQueueRef queue,
                                const std::shared_ptr<TVXVXCacheContext>& vxcacheContext, Completion completion) {
  if (!queue) queue = tvx::DispatchQueue::main();
  if (!completion) completion = [](auto&&...) {};
  // Tested before the lookup, so a wrong scheme gives error 8 even when no script is loaded.
  if (!TVXIsVXCacheURL(url)) {
    auto error = TVXErrorWithInternalCodeAndDescription(8, tvx::formatString("Invalid vxcache URL scheme. %@", url.absoluteString()));
    queue->async([completion, url, error] { completion(url, std::nullopt, std::nullopt, 0, nullptr, false, error); });
    return;
  }
  auto lookup = installedLookup();
  auto context = lookup ? lookup() : nullptr;
  if (!context) {
    TVXPostErrorEvent(nullptr, "SDKCoreContext returned from JSContextController for VXCache processing must not be nil.");
    auto error = TVXErrorWithInternalCodeAndDescription(5, "SDKCoreContext must have loaded for vxcache processing.");
    queue->async([completion, url, error] { completion(url, std::nullopt, std::nullopt, 0, nullptr, false, error); });
    return;
  }
  loadVXCacheURLWithSDKCoreContext(
      url, context, vxcacheContext,
      [queue, completion, held = context](const tvx::URL& vxcacheURL, const std::optional<tvx::URL>& fileURL,
                                          const std::optional<std::string>& contentType, int64_t contentLength,
                                          const TVXResourceBufferRef& buffer, bool hit, const tvx::ErrorRef& error) mutable {
        held.reset();
        queue->async([=] { completion(vxcacheURL, fileURL, contentType, contentLength, buffer, hit, error); });
      });
}

void TVXVXCache::loadVXCacheURLWithSDKCoreContext(const tvx::URL& url, const std::shared_ptr<TVXVXCacheScriptContext>& context,
                                                  const std::shared_ptr<TVXVXCacheContext>& vxcacheContext, Completion completion) {
  tvx::ErrorRef diskError;
  auto environment = TVXDiskUsageStatisticsWithError(&diskError);
  if (!environment) {
    TVXPostErrorEvent(nullptr, "Failed to get disk usage statistics with error %@", diskError);
    // Unreadable disk statistics do not stop the request: the script receives an empty
    // "environment" instead.
    environment = tvx::Dictionary();
  }
  tvx::Value arguments(TVXVXCacheArguments(url.absoluteString(), *environment, vxcacheContext));
  std::weak_ptr<TVXVXCache> weakSelf = tvx::weakFrom(this);
  context->runVxcacheWithArguments(arguments, [weakSelf, url, completion](const tvx::Value& result, const tvx::ErrorRef& error) {
    if (error) {
      completion(url, std::nullopt, std::nullopt, 0, nullptr, false, error);
      return;
    }
    TVXVXCacheAnswer answer = TVXVXCacheAnswerFromResult(result, url);
    TVXResourceBufferRef buffer;
    // A refused file URL skips the buffer lookup, so a buffer is handed out only together with its
    // file URL.
    if (answer.fileURL) {
      if (auto self = weakSelf.lock()) buffer = self->resourceBufferForFileURL(*answer.fileURL);
    }
    completion(url, answer.fileURL, answer.contentType, answer.contentLength, buffer, answer.hit, answer.error);
  });
}
