/*
 * Turns actions posted by a page into downloads, status checks and file removals in one cache
 * directory, and reports back by calling a function in the page's script. create() subscribes the
 * monitor to the actions; a cache action passes a chain of checks, writes an empty file, registers
 * a resource buffer under its cache ID and starts it. From then on the buffer's notifications
 * drive the work: handleResourceBufferNotification maps them to a status, and completion drops the
 * download. The two maps share the cache ID as key and are filled and emptied together, so an
 * entry means a running download. Answers to the page go through notifyCacheID.
 */
#include "native/TVXCacheMonitor.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventLogging.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "signals/TVXDevice.h"

namespace {

// A missing key and a value of another type both give nullopt, so callers treat a number sent as
// "cache_id" like an absent one. An empty string is not filtered out here.
std::optional<std::string> stringParameter(const tvx::Value& parameters, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(parameters, key, TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  // The length test has to come first: the sizes are unsigned, so for "ab" and "cache" 2 - 5 would
  // wrap to a huge offset and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Deletes a cached file: only file URLs whose text ends in "cache"; a file already gone is no
// error.
tvx::ErrorRef removeCachedFile(const tvx::URL& url) {
  if (!url.isFileURL()) {
    return TVXErrorWithInternalCodeAndDescription(
        8, tvx::formatString("Can't delete file. Invalid file URL. File: %@", url.absoluteString()));
  }
  // The suffix has no dot and is compared with the whole URL text, so "a.cache" passes while
  // "clip.mp4" is refused even inside the cache directory.
  if (!hasSuffix(url.absoluteString(), "cache")) {
    return TVXErrorWithInternalCodeAndDescription(
        8, tvx::formatString("Invalid cache file. Cache file extension doesn't match. File %@", url.absoluteString()));
  }
  auto manager = tvx::FileManager::defaultManager();
  tvx::ErrorRef error;
  // The existence test short-circuits the removal, which is what lets a missing file fall through
  // to the null result.
  if (manager->fileExistsAtPath(url.path()) && !manager->removeItemAtPath(url.path(), &error)) return error;
  return nullptr;
}

std::optional<tvx::URL> cacheMonitorDirectory(tvx::ErrorRef* error) {
  return TVXCacheDirectoryURL(std::string_view(TVXCacheMonitorDirectoryName), error);
}

// Whether the page's file URL names a file of the cache directory.
bool isCacheMonitorFile(const tvx::URL& url) {
  // When the directory can't be determined, the file counts as outside it, so callers refuse the
  // URL instead of going on unchecked.
  auto directory = cacheMonitorDirectory(nullptr);
  return directory && tvx::fileURLLiesInsideDirectory(url, *directory);
}

tvx::Dictionary headersDictionary(const tvx::HTTPHeaders& headers) {
  tvx::Dictionary dictionary;
  for (const auto& [name, value] : headers.fields()) dictionary[name] = value;
  return dictionary;
}

}  // namespace

// Chooses the name in three steps: refuse NUL, accept a single path component unchanged, otherwise
// hash the cache ID. A rejected component such as "a/b" is not an error; it yields the same name
// as no file name at all.
std::optional<std::string> TVXCacheMonitorFileName(const std::string& cacheID, const std::optional<std::string>& fileName) {
  // Tested before the component check because a C path ends at the first NUL: "a", NUL, ".cache"
  // would name the file "a" there.
  if (fileName && fileName->find('\0') != std::string::npos) return std::nullopt;
  if (fileName && tvx::isSinglePathComponent(*fileName)) return *fileName;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  // Reading the bytes as unsigned matters: a signed char above 127 would be sign-extended and flip
  // the upper bits of the hash, giving names that differ between platforms.
  for (unsigned char c : cacheID) {
    // XOR before multiply is what makes this FNV-1a; swapping the two lines would rename the
    // cached files. The product wraps modulo 2^64, which is well defined for an unsigned type.
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // %llx doesn't pad, so a hash with a leading zero digit gives a shorter name: "c1" becomes the
  // 15 digits 8a27f07b54a6859 plus ".cache".
  return tvx::formatString("%llx.%@", hash, "cache");
}

TVXCacheMonitor::TVXCacheMonitor(const TVXJSContextRef& reporter) : reporter_(reporter) {}

// Subscribing happens here and not in the constructor because the blocks need a weak pointer to
// the monitor, which exists only once a shared_ptr owns it.
std::shared_ptr<TVXCacheMonitor> TVXCacheMonitor::create(const tvx::ObjectRef& messageSource, const TVXJSContextRef& reporter) {
  auto monitor = std::make_shared<TVXCacheMonitor>(reporter);
  std::weak_ptr<TVXCacheMonitor> weak = monitor;
  // The helper captures by reference but is used only during this call; the block it registers
  // copies the weak pointer and the handler, so it doesn't depend on this stack frame. Locking the
  // weak pointer turns a late notification into a no-op once the monitor is gone.
  auto observe = [&](const char* name, void (TVXCacheMonitor::*handler)(const tvx::Notification&)) {
    monitor->observers_->addObserverForName(name, messageSource, tvx::OperationQueue::mainQueue(),
                                            [weak, handler](const tvx::Notification& notification) {
                                              if (auto self = weak.lock()) ((*self).*handler)(notification);
                                            });
  };
  observe(TVXNotificationReceivedActionResourceStatusCheck, &TVXCacheMonitor::handleCachedResourceStatusCheckAction);
  observe(TVXNotificationReceivedActionCacheResource, &TVXCacheMonitor::handleCacheResourceAction);
  observe(TVXNotificationReceivedActionRemoveResource, &TVXCacheMonitor::handleRemoveResourceAction);
  // Registered separately because the cleanup handler takes no notification and so doesn't fit the
  // member pointer type that the helper accepts.
  monitor->observers_->addObserverForName(TVXNotificationReceivedActionCleanupCacheDirectory, messageSource,
                                          tvx::OperationQueue::mainQueue(), [weak](const tvx::Notification&) {
                                            if (auto self = weak.lock()) self->handleCleanupCacheDirectoryAction();
                                          });
  return monitor;
}

// A finished download gives null just like an unknown ID, because completion erases the entry.
TVXResourceBufferRef TVXCacheMonitor::resourceBufferForCacheID(const std::string& cacheID) const {
  TVX_CHECK_MAIN_THREAD();
  auto entry = cacheIDResourceBuffers_.find(cacheID);
  return entry == cacheIDResourceBuffers_.end() ? nullptr : entry->second;
}

void TVXCacheMonitor::handleCachedResourceStatusCheckAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  auto requestID = stringParameter(parameters, "request_id");
  auto fileURL = TVXURLFromString(stringParameter(parameters, "fileurl"));
  auto cacheID = stringParameter(parameters, "cache_id");
  if (!requestID || !fileURL || !cacheID) {
    TVXPostErrorEvent(nullptr, "Failed to check status. Dictionary doesn't contain enough parameters. %@", parameters);
    return;
  }
  // A file URL outside the cache directory is neither looked at nor reported.
  if (!isCacheMonitorFile(*fileURL)) {
    // Passing no URL keeps the file's address and size out of the answer, so the page can't learn
    // whether the file exists.
    notifyCacheID(*cacheID, std::nullopt, std::nullopt, TVXCacheMonitorStatusFailed, *requestID, nullptr);
    return;
  }
  const char* status = TVXCacheMonitorStatusFailed;
  // The map is asked before the disk because a running download already has its file, at first an
  // empty one; testing the file first would report "not_running" in the middle of a download.
  if (cacheIDResourceBuffers_.count(*cacheID)) {
    status = TVXCacheMonitorStatusRunning;
  } else if (tvx::FileManager::defaultManager()->fileExistsAtPath(fileURL->path())) {
    status = TVXCacheMonitorStatusNotRunning;
  }
  // For a missing file the URL is passed along too, but notifyCacheID finds no attributes for it
  // and leaves "file" empty.
  notifyCacheID(*cacheID, std::nullopt, fileURL, status, *requestID, nullptr);
}

// The checks run before anything is written or requested, and the first that fails ends the
// action. A missing request ID, cache ID or URL produces an error event only; the other refusals
// are answered to the page as "failed".
void TVXCacheMonitor::handleCacheResourceAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  auto requestID = stringParameter(parameters, "request_id");
  auto cacheID = stringParameter(parameters, "cache_id");
  if (!requestID || !cacheID) {
    TVXPostErrorEvent(nullptr, "Failed to start request for caching resource with empty request ID or cache ID. Parameters %@",
                      parameters);
    return;
  }
  // One download per cache ID: observeResourceBuffer overwrites the map entries, so letting a
  // second one through would drop the first from the maps while it still runs.
  if (cacheIDResourceBuffers_.count(*cacheID)) {
    notifyFailure(*cacheID, *requestID, 0, tvx::formatString("Resource caching for cache ID %@ is already in progress.", *cacheID));
    return;
  }
  auto url = TVXURLFromString(stringParameter(parameters, "url"));
  if (!url) {
    TVXPostErrorEvent(nullptr, "Attempted to cache a resource with a nil URL");
    return;
  }
  if (!url->isHTTPURL()) {
    notifyFailure(*cacheID, *requestID, 8, tvx::formatString("Only http and https resources can be cached. URL: %@", url->absoluteString()));
    return;
  }
  tvx::HTTPHeaders headers;
  if (auto headersText = stringParameter(parameters, "headers")) {
    tvx::ErrorRef parseError;
    tvx::Value fields = TVXJSONDeserializeDictionary(*headersText, &parseError);
    if (!fields.isDictionary()) {
      // The parser's own error is preferred; the generic one covers a result that isn't a
      // dictionary although no error was reported.
      notifyCacheID(*cacheID, std::nullopt, std::nullopt, TVXCacheMonitorStatusFailed, *requestID,
                    parseError ? parseError : TVXErrorWithInternalCodeAndDescription(22, "Invalid JSON object."));
      return;
    }
    for (const auto& [name, value] : fields.dictionaryValue()) {
      // One bad field refuses the whole request instead of being skipped. For example,
      // {"X-Bad":"a\r\nb"} is answered with "Invalid request header field X-Bad." and nothing is
      // sent.
      if (!value.isString() || !tvx::HTTPHeaders::isValidField(name, value.stringValue())) {
        notifyFailure(*cacheID, *requestID, 8, tvx::formatString("Invalid request header field %@.", name));
        return;
      }
      headers.set(name, value.stringValue());
    }
  }
  tvx::URLRequest request(*url);
  request.setAllHTTPHeaderFields(headers);

  tvx::ErrorRef directoryError;
  auto directory = cacheMonitorDirectory(&directoryError);
  if (!directory) {
    notifyCacheID(*cacheID, std::nullopt, std::nullopt, TVXCacheMonitorStatusFailed, *requestID, directoryError);
    return;
  }
  auto fileName = TVXCacheMonitorFileName(*cacheID, stringParameter(parameters, "filename"));
  if (!fileName) {
    notifyFailure(*cacheID, *requestID, 8, "Invalid file name.");
    return;
  }
  const tvx::URL fileURL = directory->appendingPathComponent(*fileName);
  // Different cache IDs can still ask for the same file name, and two buffers must not write one
  // file. If "s" is writing slow.cache, a request by "t" for slow.cache is refused with a message
  // naming "s".
  for (const auto& [otherID, buffer] : cacheIDResourceBuffers_) {
    if (buffer->fileURL().absoluteString() == fileURL.absoluteString()) {
      notifyFailure(*cacheID, *requestID, 0,
                    tvx::formatString("The file %@ is already being written for cache ID %@.", *fileName, otherID));
      return;
    }
  }
  tvx::ErrorRef writeError;
  // Creating the empty file up front turns an unwritable target into an immediate "failed" answer,
  // before a buffer exists or a request goes out.
  if (!tvx::FileManager::defaultManager()->writeData(tvx::Data(), fileURL.path(), true, &writeError)) {
    notifyCacheID(*cacheID, std::nullopt, std::nullopt, TVXCacheMonitorStatusFailed, *requestID, writeError);
    return;
  }
  auto buffer = TVXResourceBuffer::create(request, fileURL, false);
  // Observing has to precede start(), or the started notification could be missed and the page
  // would not get its first "running" answer.
  observeResourceBuffer(buffer, *cacheID, *requestID);
  buffer->start();
  if (tvx::setting(tvx::settings::EnableVideoMetricsVQM)) {
    buffer->context()->setUserInfoObjectForKey(stringParameter(parameters, "prx_query_id").value_or(""), "prx");
    // A missing interval becomes -1 and fails the test below, so reports are opt-in. The value is
    // in milliseconds and the buffer takes seconds: 1500 gives 1.5.
    const int64_t intervalMs = TVXIntegerForKeyWithDefaultValue(parameters, "periodic_report_interval_ms", -1);
    if (tvx::eventLoggerLogsNotification(TVXNotificationCacheMonitorPeriodicReport) && intervalMs > 0) {
      buffer->startPeriodicReportsWithTimeInterval(static_cast<double>(intervalMs) / 1000.0);
    }
  }
}

// Registers the download in both maps and routes the buffer's notifications to
// handleResourceBufferNotification. The IDs are copied into the block, since the action's
// parameters are gone by the time a notification arrives.
void TVXCacheMonitor::observeResourceBuffer(const TVXResourceBufferRef& buffer, const std::string& cacheID,
                                            const std::string& requestID) {
  auto observers = std::make_shared<TVXObserverCollection>();
  cacheIDResourceBuffers_[cacheID] = buffer;
  cacheIDResourceBufferObservers_[cacheID] = observers;
  // Both captures are weak so that the block extends the life of neither object. The buffer gets
  // its own observer collection, which lets one download's observation end without touching the
  // others.
  std::weak_ptr<TVXCacheMonitor> weakSelf = tvx::weakFrom(this);
  std::weak_ptr<TVXResourceBuffer> weakBuffer = buffer;
  observers->addObserverForName("", buffer, tvx::OperationQueue::mainQueue(),
                                [weakSelf, weakBuffer, cacheID, requestID](const tvx::Notification& notification) {
                                  auto self = weakSelf.lock();
                                  auto buffer = weakBuffer.lock();
                                  // The locked pointers hold monitor and buffer for the whole
                                  // call, even when completion erases the buffer from the map.
                                  if (self && buffer) self->handleResourceBufferNotification(buffer, notification, cacheID, requestID);
                                });
}

void TVXCacheMonitor::handleResourceBufferNotification(const TVXResourceBufferRef& buffer, const tvx::Notification& notification,
                                                       const std::string& cacheID, const std::string& requestID) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::URL fileURL = buffer->fileURL();
  if (fileURL.absoluteString().empty()) {
    TVXPostErrorEvent(nullptr, "Invalid notification received from a resource buffer. File URL is empty.");
    return;
  }
  auto error = TVXObjectForKeyIfIsKindOfClass<tvx::Error>(notification.userInfo, TVXEventContextInfoKeyError);
  // A notification whose name matches no branch below is still answered, with "unknown".
  std::string status = TVXCacheMonitorStatusUnknown;
  if (notification.name == TVXNotificationResourceBufferStatusStarted) {
    status = TVXCacheMonitorStatusRunning;
    TVXPostNotification(TVXNotificationCacheMonitorDidStartCaching, tvx::sharedFrom(this),
                        tvx::Value::dictionary({{TVXCacheMonitorNotificationKeyResourceBuffer, tvx::Value(buffer)}}));
  } else if (notification.name == TVXNotificationResourceBufferResponseHeaders) {
    status = TVXCacheMonitorStatusRunning;
  } else if (notification.name == TVXNotificationResourceBufferStatusCompleted) {
    status = error ? TVXCacheMonitorStatusFailed : TVXCacheMonitorStatusSucceed;
    if (error) {
      // The partial file goes before the answer is built: notifyCacheID reads the file's
      // attributes, so a failed download is reported with an empty "file".
      if (auto removeError = removeCachedFile(fileURL)) {
        TVXPostErrorEvent(nullptr, "Failed to remove cached file. File path %@, error %@", fileURL.absoluteString(), removeError);
      }
    }
    // Ends this observation; the block's captures stay alive until it returns.
    auto observers = std::move(cacheIDResourceBufferObservers_[cacheID]);
    cacheIDResourceBufferObservers_.erase(cacheID);
    // Both entries are gone before the completion is posted, so an observer of that notification
    // finds no running download for this ID.
    cacheIDResourceBuffers_.erase(cacheID);
    TVXPostNotification(TVXNotificationCacheMonitorDidCompleteCaching, tvx::sharedFrom(this),
                        tvx::Value::dictionary({{TVXCacheMonitorNotificationKeyResourceBuffer, tvx::Value(buffer)},
                                                {TVXCacheMonitorNotificationKeyCacheID, cacheID}}));
    // The empty block holds the last reference to the observers until a later turn of the main
    // queue. cacheID and requestID refer to captures of the block now running and are still read
    // below, so releasing the collection here would leave them dangling.
    tvx::DispatchQueue::main()->async([observers] {});
  }
  std::optional<tvx::HTTPHeaders> headers;
  // Without a response the answer has no "headers" key at all, which the page can tell apart from
  // a response with none.
  if (buffer->responseHeadersReceived()) headers = buffer->responseHeaders();
  notifyCacheID(cacheID, headers, fileURL, status, requestID, error);
}

// Sends no answer of its own. If the file belongs to a running download, the page hears of the
// removal through that download's completion, as "failed" with the cancel error.
void TVXCacheMonitor::handleRemoveResourceAction(const tvx::Notification& notification) {
  TVX_CHECK_MAIN_THREAD();
  tvx::Value parameters = TVXActionParametersFromNotification(notification);
  auto url = TVXURLFromString(stringParameter(parameters, "fileurl"));
  if (!url) return;
  TVXResourceBufferRef running;
  for (const auto& [cacheID, buffer] : cacheIDResourceBuffers_) {
    if (buffer->fileURL().absoluteString() == url->absoluteString()) running = buffer;
  }
  // Canceling waits until the loop is over because completion erases from the map that the loop
  // walks.
  if (running) running->cancelWithError(TVXErrorWithInternalCodeAndDescription(12));
  if (isCacheMonitorFile(*url)) removeCachedFile(*url);
}

void TVXCacheMonitor::handleCleanupCacheDirectoryAction() {
  TVX_CHECK_MAIN_THREAD();
  // Dropping the observers before canceling is what keeps cleanup silent: the cancellations no
  // longer reach handleResourceBufferNotification, so the page gets no "failed" answers.
  cacheIDResourceBufferObservers_.clear();
  // The buffers are moved to a local map so that nothing triggered by a cancel can change the map
  // being walked. A moved-from map has unspecified contents, hence the clear() that follows.
  auto buffers = std::move(cacheIDResourceBuffers_);
  cacheIDResourceBuffers_.clear();
  for (const auto& [cacheID, buffer] : buffers) buffer->cancelWithError(TVXErrorWithInternalCodeAndDescription(12));
  tvx::ErrorRef error;
  auto directory = cacheMonitorDirectory(&error);
  if (!directory) {
    TVXPostErrorEvent(nullptr, "Cache directory cleanup failed. Error %@.", error);
    return;
  }
  if (!tvx::FileManager::defaultManager()->removeItemAtPath(directory->path(), &error) && error) {
    TVXPostErrorEvent(nullptr, "Cache directory cleanup failed. URL: %@ Error %@.", directory->absoluteString(), error);
  }
}

void TVXCacheMonitor::notifyFailure(const std::string& cacheID, const std::string& requestID, long code,
                                    const std::string& message) {
  notifyCacheID(cacheID, std::nullopt, std::nullopt, TVXCacheMonitorStatusFailed, requestID,
                TVXErrorWithInternalCodeAndDescription(code, message));
}

// Builds the answer as {"cache", "file", "environment"} plus "error" when there is one. The first
// three keys are present in every answer, empty objects included, so the page can read into them
// without testing.
void TVXCacheMonitor::notifyCacheID(const std::string& cacheID, const std::optional<tvx::HTTPHeaders>& responseHeaders,
                                    const std::optional<tvx::URL>& fileURL, const std::string& status,
                                    const std::string& /*requestID*/, const tvx::ErrorRef& error) {
  tvx::Dictionary cache{{"cache_id", cacheID}, {"status", status}};
  if (responseHeaders) cache["headers"] = headersDictionary(*responseHeaders);
  tvx::Dictionary file;
  if (fileURL) {
    // Size and URL are read from disk at this moment, so a running download reports its size so
    // far, and a file that can't be read leaves "file" empty.
    if (auto attributes = tvx::FileManager::defaultManager()->attributesOfItemAtPath(fileURL->path())) {
      file = {{"fileurl", fileURL->absoluteString()}, {"size", attributes->size}};
    }
  }
  tvx::ErrorRef diskError;
  auto environment = TVXDiskUsageStatisticsWithError(&diskError);
  // Missing disk statistics don't stop the answer; they are logged and "environment" stays empty.
  if (!environment) TVXPostErrorEvent(nullptr, "Could not obtain disk usage statistics. Error %@", diskError);
  tvx::Dictionary answer{{"cache", std::move(cache)}, {"file", std::move(file)}, {"environment", environment.value_or(tvx::Dictionary())}};
  if (error) answer["error"] = error->localizedDescription();
  tvx::ErrorRef jsonError;
  auto json = TVXJSONSerialize(tvx::Value(answer), &jsonError);
  if (!json) {
    TVXPostErrorEvent(nullptr, "Failed to JSON encode parameters. Parameters: %@, error: %@.", tvx::Value(answer), jsonError);
    return;
  }
  // The JSON text is placed in the call as a script expression, so the page's function receives an
  // object and not a string. If the page's context is gone, the answer is dropped.
  if (auto reporter = reporter_.lock()) reporter->evaluateScript(tvx::formatString("%@(%@)", TVXCacheMonitorReportFunctionName, *json));
}
