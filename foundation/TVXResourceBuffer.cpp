/*
 * Downloads one request into a file while readers take the bytes that have already arrived. The
 * serial operation queue runs the start, the session's callbacks and cancels, so the task and
 * session are handled there without a lock; the lock queue guards the state that other threads
 * read, and a third queue does the file access. A chunk goes to memory first, wakes whoever waits
 * for its bytes, and is then appended to the file. Each ending passes through finishWithError(),
 * which settles validity, tears the session down and posts the completion.
 */
#include "foundation/TVXResourceBuffer.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "foundation/TVXReporting.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileHandle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/ThreadChecks.h"

const char* const TVXNotificationResourceBufferStatusStarted = "com.tavrix.resource-buffer.status.started";
const char* const TVXNotificationResourceBufferResponseHeaders = "com.tavrix.resource-buffer.received.response_headers";
const char* const TVXNotificationResourceBufferStatusCompleted = "com.tavrix.resource-buffer.status.completed";
const char* const TVXNotificationResourceBufferNotifyBytes = "com.tavrix.resource-buffer.received.notify_bytes";
const char* const TVXNotificationCacheMonitorPeriodicReport = "com.tavrix.cache-monitor.action.periodic-report";

namespace {

// Whether the request asks for "bytes=N-..." with N above 0.
bool rangeStartsPastZero(const tvx::URLRequest& request) {
  // Leading zeros are skipped, so "bytes=0-" and "bytes=00-" give false and "bytes=007-" gives
  // true. A suffix range such as "bytes=-500" has no digit after the "=" and gives false.
  auto range = request.valueForHTTPHeaderField("Range");
  if (!range || range->rfind("bytes=", 0) != 0) return false;
  size_t i = 6;
  while (i < range->size() && (*range)[i] == '0') ++i;
  return i < range->size() && (*range)[i] >= '1' && (*range)[i] <= '9';
}

// A run of decimal digits as a non-negative 64-bit integer; nullopt when it does not fit.
std::optional<int64_t> nonNegativeInteger(std::string_view digits) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing must use up all the digits: "9223372036854775808" is one too large for the type and
  // gives nullopt, as does an empty text.
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

// Content-Length wins when both headers are present. Otherwise the length comes from the range:
// "bytes 100-199/1000" gives 199 - 100 + 1 = 100, and the total after the slash is not used. Zero
// means that no length could be found.
int64_t tvx::resourceBufferContentLengthFromHeaders(const tvx::HTTPHeaders& headers) {
  if (auto length = headers.value("Content-Length")) return tvx::integerFromString(*length);
  auto range = headers.value("Content-Range");
  if (!range) return 0;
  static const auto pattern = tvx::RegularExpression::create("bytes\\s+(\\d+)-(\\d+)", tvx::RegularExpression::kCaseInsensitive);
  auto match = pattern ? pattern->firstMatch(*range) : std::nullopt;
  // The whole match and the two groups make three ranges.
  if (!match || match->numberOfRanges() < 3) return 0;
  auto firstText = tvx::substringWithUTF16Range(*range, match->rangeAtIndex(1));
  auto lastText = tvx::substringWithUTF16Range(*range, match->rangeAtIndex(2));
  if (!firstText || !lastText) return 0;
  auto first = nonNegativeInteger(*firstText);
  auto last = nonNegativeInteger(*lastText);
  // Both fit and last >= first >= 0, so last - first fits; the + 1 overflows only at the top.
  if (!first || !last || *last < *first || *last - *first == std::numeric_limits<int64_t>::max()) return 0;
  return *last - *first + 1;
}

TVXResourceBuffer::TVXResourceBuffer(const tvx::URLRequest& request, const tvx::URL& fileURL, bool removeFileOnDealloc)
    : removeFileOnDealloc_(removeFileOnDealloc),
      operationQueue_(tvx::OperationQueue::create("com.tavrix.morvik.n.resource-buffer-operations", tvx::QoS::UserInitiated)),
      context_(TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string(TVXEventContextComponentResourceBuffer))),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.resource-buffer", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      fileReadWriteQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.resource-buffer-file",
                                                         tvx::DispatchQueue::Type::Serial, tvx::QoS::UserInitiated)),
      request_(request),
      fileURL_(fileURL) {
  // One operation at a time keeps the session's callbacks in order and apart from the start and
  // cancel operations, which is what lets them share dataTask_ and session_ without a lock.
  operationQueue_->setMaxConcurrentOperationCount(1);
}

std::shared_ptr<TVXResourceBuffer> TVXResourceBuffer::create(const tvx::URLRequest& request, const tvx::URL& fileURL,
                                                             bool removeFileOnDealloc) {
  return std::make_shared<TVXResourceBuffer>(request, fileURL, removeFileOnDealloc);
}

// Wraps a file that is already complete. Nothing is requested: startOperation() returns at once
// for a completed buffer. The fields are set without the lock queue because no other thread has
// the buffer yet.
std::shared_ptr<TVXResourceBuffer> TVXResourceBuffer::create(const tvx::URLRequest& request, const tvx::URL& fileURL,
                                                             const std::string& contentType, int64_t contentLength,
                                                             bool removeFileOnDealloc) {
  auto buffer = create(request, fileURL, removeFileOnDealloc);
  tvx::ErrorRef error;
  auto attributes = tvx::FileManager::defaultManager()->attributesOfItemAtPath(fileURL.path(), &error);
  if (error) TVXPostErrorEvent(buffer->context_, "Must not error when reading file. %@", fileURL.absoluteString());
  buffer->completed_ = true;
  buffer->responseHeadersReceived_ = true;
  buffer->downloaded_ = true;
  buffer->contentType_ = contentType;
  buffer->contentLength_ = contentLength;
  // No chunks are in memory, so reads go to the file. When the attributes can't be read, the size
  // is 0 and the buffer has nothing to serve.
  buffer->bufferedContentSize_ = buffer->storedContentSize_ = attributes ? attributes->size : 0;
  return buffer;
}

TVXResourceBuffer::~TVXResourceBuffer() {
  // A task still set here means that the download was never finished, since reset() clears it.
  if (dataTask_) {
    dataTask_->cancel();
    if (session_) session_->invalidateAndCancel();
  }
  if (scheduler_) scheduler_->stop();
  // A file that was reported as not made is not removed, which avoids a pointless error event.
  if (!removeFileOnDealloc_ || fileAbsent_) return;
  tvx::ErrorRef error;
  if (!tvx::FileManager::defaultManager()->removeItemAtPath(fileURL_.path(), &error)) {
    TVXPostErrorEvent(context_, "Failed to remove file. file: %@ , error: %@", fileURL_.absoluteString(), error);
  }
}

void TVXResourceBuffer::start() {
  auto self = tvx::sharedFrom(this);
  // Set in place, so that the start operation finds the lock queue idle.
  lockQueue_->sync([&] { started_ = true; });
  // The operation holds the buffer, so it lives at least until the start has run.
  operationQueue_->addOperation([self] { self->startOperation(); });
}

// The flag is set before start(), so that the operation is sure to see it. The caller must then
// call fileMade() with either outcome: the operation waits for it and holds up the queue,
// including cancels.
void TVXResourceBuffer::startBeforeFileIsMade() {
  {
    std::lock_guard lock(fileMutex_);
    awaitsFile_ = true;
  }
  start();
}

void TVXResourceBuffer::fileMade(bool made) {
  // Set before the waiting operation is woken.
  if (!made) fileAbsent_ = true;
  std::lock_guard lock(fileMutex_);
  // The optional tells "not reported yet" from "failed", so a report that comes before the
  // operation starts to wait is not lost.
  fileMade_ = made;
  fileReported_.notify_all();
}

void TVXResourceBuffer::startOperation() {
  // A second start while the download runs, or after it has completed, does nothing.
  if (dataTask_ || completed()) return;
  auto self = tvx::sharedFrom(this);
  // Taken before the session is set up, so the measured speed includes the time spent connecting
  // and, if need be, waiting for the file.
  const int64_t startedAt = TVXTimeSinceBootMicroseconds();
  auto configuration = tvx::URLSessionConfiguration::defaultSessionConfiguration();
  configuration.requestCachePolicy = tvx::URLRequestCachePolicy::ReloadIgnoringLocalCacheData;
  // The session gets the operation queue for its callbacks, which puts them behind the operation
  // running now.
  session_ = tvx::URLSession::create(configuration, self, operationQueue_);
  dataTask_ = session_->dataTaskWithRequest(request_);
  bool awaitsFile = false;
  {
    std::lock_guard lock(fileMutex_);
    awaitsFile = awaitsFile_;
  }
  // The request goes out while the file is made; the session's calls come on this queue after
  // this operation, when the file is there.
  if (awaitsFile) dataTask_->resume();
  auto transaction = TVXURLSessionTransaction::create(request_, TVXEventContext::rootContext(), 3, nullptr);
  transaction->setMaximumBodyLengthInMemory(tvx::kResourceBufferTransactionBodyLimit);
  if (awaitsFile) {
    std::unique_lock lock(fileMutex_);
    fileReported_.wait(lock, [&] { return fileMade_.has_value(); });
    if (!*fileMade_) {
      lock.unlock();
      // Without a file the bytes would have nowhere to go. Clearing both members makes any late
      // callback of this task fail the check that each callback begins with.
      dataTask_->cancel();
      session_->invalidateAndCancel();
      session_ = nullptr;
      dataTask_ = nullptr;
      return;
    }
  }
  // One turn of the lock queue for both, in place while it is idle.
  lockQueue_->sync([&] {
    bufferingStartMicroseconds_ = startedAt;
    transaction_ = transaction;
  });
  // Called before the task resumes in the usual case. When the task was resumed early, its
  // callbacks are still held back by this operation, so the transaction sees the request before
  // the response either way.
  transaction_->willSendRequest();
  if (!awaitsFile) dataTask_->resume();
  TVXPostNotification(TVXNotificationResourceBufferStatusStarted, self);
}

void TVXResourceBuffer::cancelWithError(const tvx::ErrorRef& error) {
  {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    // Stored at once, ahead of the queued operation, so that a download which ends in between
    // finishes with the cancel's error and not as a success. The first cancel wins.
    if (!cancelError_) cancelError_ = error;
  }
  auto self = tvx::sharedFrom(this);
  operationQueue_->addOperation([self, error] {
    self->finishWithError(error);
    // A cancel before the start still leaves the buffer free to start, as it always did.
    std::lock_guard<std::mutex> lock(self->cancelMutex_);
    self->cancelError_.reset();
  });
}

void TVXResourceBuffer::didReceiveResponse(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task,
                                           const tvx::HTTPURLResponseRef& response,
                                           std::function<void(tvx::URLSessionResponseDisposition)> completionHandler) {
  // A callback of a task that is over, or of another one, must still answer its handler, so it
  // answers with a cancel.
  if (!dataTask_ || task != dataTask_) {
    completionHandler(tvx::URLSessionResponseDisposition::Cancel);
    return;
  }
  transaction_->didReceiveResponse(response);
  // Reported as the status when there is no HTTP response to take one from.
  long statusCode = -1;
  if (response) {
    // Stored before the status is judged, so the headers of a failed answer can be read too.
    setResponseHeaders(response->allHeaderFields());
    // A whole-resource answer (200 without Content-Range) to a range from a later byte would put
    // byte 0 where the range starts: the buffer fails instead of serving misplaced bytes.
    bool wholeForLaterRange = response->statusCode() == 200 && !response->allHeaderFields().value("Content-Range") &&
                              rangeStartsPastZero(request_);
    // With "Range: bytes=500-", a 206 passes, while a 200 without Content-Range fails. So does any
    // status from 400 up.
    if (response->statusCode() >= 400 || wholeForLaterRange) {
      // The task ends with the cancellation error, which finishes the buffer as failed.
      dataTask_->cancel();
      completionHandler(tvx::URLSessionResponseDisposition::Cancel);
      return;
    }
    statusCode = response->statusCode();
  }
  completionHandler(tvx::URLSessionResponseDisposition::Allow);
  TVXPostNotification(TVXNotificationResourceBufferResponseHeaders, tvx::sharedFrom(this),
                      tvx::Value::dictionary({
                          {TVXEventContextInfoKeyRangeHeaderValue, request_.valueForHTTPHeaderField("Range").value_or("none")},
                          {TVXEventContextInfoKeyHTTPResponseStatusCode, static_cast<int64_t>(statusCode)},
                      }));
}

void TVXResourceBuffer::setResponseHeaders(const tvx::HTTPHeaders& headers) {
  int64_t length = tvx::resourceBufferContentLengthFromHeaders(headers);
  std::string type = headers.value("Content-Type").value_or("");
  // All four change in one turn of the lock queue, so once the headers read as received, the type
  // and length are in place. The parsing is done beforehand to keep that turn short.
  lockQueue_->sync([&] {
    responseHeaders_ = headers;
    contentType_ = type;
    contentLength_ = length;
    responseHeadersReceived_ = true;
  });
}

// Opens, appends and closes for each chunk. Chunk offsets are counted from the start of the
// download, so they match positions in the file only if the file was empty when it began. A
// failure in any of the steps comes back as an error.
tvx::ErrorRef TVXResourceBuffer::appendToFile(const tvx::Data& data) {
  TVX_CHECK_ON_QUEUE(fileReadWriteQueue_);
  tvx::ErrorRef error;
  auto handle = tvx::FileHandle::forWritingAtPath(fileURL_.path(), &error);
  if (!handle) return error;
  try {
    handle->seekToEndOfFile();
    handle->writeData(data);
  } catch (const tvx::Exception& exception) {
    std::string message = tvx::formatString("NSFileHandle failed to write data. Error: %@", exception.reason());
    TVXPostErrorEvent(context_, "NSFileHandle failed to write data. Error: %@", exception.reason());
    return TVXErrorWithInternalCodeAndDescription(22, message);
  }
  try {
    // A failed close counts as a failed write, so the chunk is not taken as stored.
    handle->closeFile();
  } catch (const tvx::Exception& exception) {
    std::string message = tvx::formatString("NSFileHandle failed to close file. Error: %@", exception.reason());
    TVXPostErrorEvent(context_, "NSFileHandle failed to close file. Error: %@", exception.reason());
    return TVXErrorWithInternalCodeAndDescription(22, message);
  }
  return nullptr;
}

// Works in three steps: the chunk is published in memory on the lock queue, written on the file
// queue, and then counted as stored. The write stays off the lock queue so that readers are not
// held up by the disk.
void TVXResourceBuffer::didReceiveData(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task, const tvx::Data& data) {
  if (!dataTask_ || task != dataTask_ || data.empty()) return;
  transaction_->didReceiveData(data);
  // Readers are served the chunk from memory while it is written, so its observers hear of it
  // at once; the latest chunks stay in memory after their write too.
  auto chunk = std::make_shared<const tvx::Data>(data);
  bool limitReached = false;
  lockQueue_->sync([&] {
    recentChunks_.emplace_back(bufferedContentSize_, chunk);
    recentBytes_ += chunk->length();
    bufferedContentSize_ += chunk->length();
    // A negative limit means none. With a limit of 1000 and 900 bytes buffered, a chunk of 300
    // gives 1200 and ends the download after its write.
    limitReached = maxBytes_ >= 0 && bufferedContentSize_ >= static_cast<uint64_t>(maxBytes_);
    notifyObserversWaitingForNotifyBytes();
  });
  const tvx::ErrorRef error = fileReadWriteQueue_->sync([&] { return appendToFile(*chunk); });
  lockQueue_->sync([&] {
    if (error) {
      // What the buffer holds is what the file holds.
      recentChunks_.clear();
      recentBytes_ = 0;
      // The failed chunk is taken back, so that the size promises no bytes that neither memory nor
      // the file can give.
      bufferedContentSize_ = storedContentSize_;
      return;
    }
    storedContentSize_ += chunk->length();
    // Drops the oldest chunks once memory exceeds the window, but never the last one, nor one that
    // is not yet in the file. With a window of 100 and chunks of 60, the second chunk makes 120,
    // so the first goes and 60 remain.
    while (recentBytes_ > tvx::kResourceBufferMemoryWindow && recentChunks_.size() > 1 &&
           recentChunks_.front().first + recentChunks_.front().second->length() <= storedContentSize_) {
      recentBytes_ -= recentChunks_.front().second->length();
      recentChunks_.pop_front();
    }
  });
  if (error) {
    finishWithError(error);
    return;
  }
  // The chunk that crossed the limit is kept whole; the buffer is valid but not downloaded.
  if (limitReached) finishWithError(nullptr);
}

void TVXResourceBuffer::didCompleteWithError(const tvx::URLSessionRef&, const tvx::URLSessionDataTaskRef& task,
                                             const tvx::ErrorRef& error) {
  if (!dataTask_ || task != dataTask_) return;
  if (!error) {
    // Set before finishing, so that whoever sees the buffer completed also sees that the whole
    // resource arrived.
    lockQueue_->sync([&] { downloaded_ = true; });
  }
  finishWithError(error);
}

void TVXResourceBuffer::finishWithError(const tvx::ErrorRef& endError) {
  // reset() clears the task, so only the first ending counts. A cancellation callback that follows
  // a cancel or a reached limit stops here or earlier.
  if (!dataTask_) return;
  tvx::ErrorRef error = endError;
  {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    // A stored cancel error overrides the download's own result, even a success.
    if (cancelError_) error = *cancelError_;
  }
  transaction_->didCompleteWithError(error);
  auto self = tvx::sharedFrom(this);
  // Asked before reset() takes the scheduler away. A buffer with periodic reports sends one last
  // report with the final size.
  const bool reports = lockQueue_->sync([&] { return scheduler_ != nullptr; });
  if (reports) tvx::DispatchQueue::global(tvx::QoS::Default)->async([self] { self->reportVQM(); });
  // Validity is settled before the buffer reads as completed, so a reader that sees it completed
  // sees how it ended.
  lockQueue_->sync([&] { valid_ = error == nullptr; });
  // Comes before the notification, so that its observers find the buffer completed.
  reset();
  tvx::Value userInfo;
  if (error) userInfo = tvx::Value::dictionary({{TVXEventContextInfoKeyError, tvx::Value(error)}});
  TVXPostNotification(TVXNotificationResourceBufferStatusCompleted, self, userInfo);
}

void TVXResourceBuffer::reset() {
  if (!dataTask_) return;
  std::shared_ptr<TVXScheduler> scheduler;
  // Taken out under the lock queue but stopped on the main queue, where it was also created and
  // started.
  lockQueue_->sync([&] { scheduler = std::move(scheduler_); scheduler_ = nullptr; });
  if (scheduler) TVXDispatchAsyncSafeMainQueue([scheduler] { scheduler->stop(); });
  // Drops the operations that still wait, since the download they were meant for is over.
  operationQueue_->cancelAllOperations();
  session_->invalidateAndCancel();
  session_ = nullptr;
  dataTask_ = nullptr;
  // Last, when the session is already gone: from here on networkSpeedInBytesPerSecond() gives no
  // speed and a new start does nothing.
  lockQueue_->sync([&] { completed_ = true; });
}

// Serves from memory when the range starts within the recent chunks, otherwise from the file. An
// empty result without an error means that the location is not buffered yet or the length is 0.
// The data may be shorter than asked for, so callers must go by its size.
std::optional<tvx::Data> TVXResourceBuffer::dataWithRange(uint64_t location, uint64_t length, tvx::ErrorRef* error) {
  uint64_t buffered = 0;
  std::optional<tvx::Data> result;
  lockQueue_->sync([&] {
    buffered = bufferedContentSize_;
    // The recent chunks run without a gap up to the buffered size.
    if (location >= buffered || length == 0 || recentChunks_.empty() || location < recentChunks_.front().first) return;
    // Clamped before adding, so a huge length can't overflow: location 900, length 500 and 1000
    // buffered give 900 + 100 = 1000.
    uint64_t end = location + std::min(length, buffered - location);
    result.emplace();
    result->mutableVector().reserve(static_cast<size_t>(end - location));
    for (const auto& [offset, chunk] : recentChunks_) {
      uint64_t chunkEnd = offset + chunk->length();
      if (chunkEnd <= location || offset >= end) continue;
      // Copies just the overlap of each chunk. For the range 150 to 250, chunks at 100 and 200 of
      // 100 bytes each give 50 bytes apiece.
      uint64_t from = std::max(offset, location), to = std::min(chunkEnd, end);
      result->append(chunk->bytes() + (from - offset), static_cast<size_t>(to - from));
    }
  });
  if (result || location >= buffered || length == 0) return result;
  // Chunks leave memory only after they are stored, so bytes older than the first recent chunk are
  // in the file. A range that runs on into a chunk still being written ends where the file ends.
  fileReadWriteQueue_->sync([&] {
    tvx::ErrorRef openError;
    auto handle = tvx::FileHandle::forReadingAtPath(fileURL_.path(), &openError);
    if (!handle) {
      if (error) *error = openError;
      return;
    }
    try {
      handle->seekToFileOffset(location);
      // The cap keeps a huge length from asking for more than was ever buffered.
      result = handle->readDataOfLength(static_cast<size_t>(std::min(length, buffered)));
      handle->closeFile();
    } catch (const tvx::Exception&) {
      // A read whose close failed is given up too, so a caller gets either data or an error.
      result.reset();
      if (error) {
        *error = TVXErrorWithInternalCodeAndDescription(6, tvx::formatString("Failed to read file %@", fileURL_.absoluteString()));
      }
    }
  });
  return result;
}

uint64_t TVXResourceBuffer::bufferedContentSize() const {
  return lockQueue_->sync([&] { return bufferedContentSize_; });
}

// The average since the start: 500000 bytes after 2 s give 250000. The result is -1 while no start
// time is set, once the download has completed, or when no time has passed.
double TVXResourceBuffer::networkSpeedInBytesPerSecond() const {
  double speed = -1;
  lockQueue_->sync([&] {
    if (bufferingStartMicroseconds_ < 0 || completed_) return;
    double elapsed = TVXSecondsBetweenMicroseconds(bufferingStartMicroseconds_, TVXTimeSinceBootMicroseconds());
    if (elapsed > 0) speed = static_cast<double>(bufferedContentSize_) / elapsed;
  });
  return speed;
}

// Runs the block once the given number of bytes is buffered: at once when they are there, else by
// way of a "notify-N" notification, which the collection observes on the main queue and passes on
// to the caller's queue. Without a collection, a threshold not yet reached is dropped.
void TVXResourceBuffer::addObserverForNotifyBytes(uint64_t bytes, const std::shared_ptr<TVXObserverCollection>& collection,
                                                  tvx::OperationQueueRef queue, TVXNotificationBlock block) {
  if (!block) return;
  if (!queue) queue = tvx::OperationQueue::mainQueue();
  // The waiting observer holds the buffer weakly, so it does not keep an abandoned download alive.
  std::weak_ptr<TVXResourceBuffer> weakSelf = tvx::weakFrom(this);
  auto trigger = [weakSelf, queue, block] {
    auto self = weakSelf.lock();
    if (!self) return;
    tvx::Notification notification{TVXNotificationResourceBufferNotifyBytes, self, tvx::Value()};
    queue->addOperation([block, notification] { block(notification); });
  };
  auto self = tvx::sharedFrom(this);
  // Checking and registering share one turn of the lock queue, so no chunk can slip in between and
  // leave the observer waiting for a threshold already passed.
  lockQueue_->sync([&] {
    if (bufferedContentSize_ >= bytes) {
      trigger();
      return;
    }
    if (!collection) return;
    // Observers of the same threshold share one entry, as a single post reaches them all.
    notifyBytesObservers_.insert(bytes);
    collection->addObserverForName(tvx::formatString("notify-%lld", static_cast<long long>(bytes)), self,
                                   tvx::OperationQueue::mainQueue(), [trigger](const tvx::Notification&) { trigger(); });
  });
}

// A more direct way than addObserverForNotifyBytes(): the block goes straight to its queue, with
// no stop at the main queue. It is dropped when its holder is gone by the time the bytes arrive.
void TVXResourceBuffer::callWhenBuffered(uint64_t bytes, const std::shared_ptr<const void>& holder, tvx::DispatchQueueRef queue,
                                         std::function<void()> block) {
  if (!block || !holder || !queue) return;
  lockQueue_->sync([&] {
    if (bufferedContentSize_ >= bytes) {
      // Queued and not run in place, because a block that asked the buffer for anything would wait
      // for the lock queue it was running on.
      queue->async(std::move(block));
      return;
    }
    // Dead entries are cleared on each new wait, so readers that gave up do not pile up while the
    // download stalls.
    std::erase_if(bufferedCalls_, [](const auto& entry) { return entry.second.holder.expired(); });
    bufferedCalls_.emplace(bytes, BufferedCall{holder, std::move(queue), std::move(block)});
  });
}

void TVXResourceBuffer::notifyObserversWaitingForNotifyBytes() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // The lowest threshold comes first, so the loop stops at the first one not reached: with 600
  // bytes buffered, waits for 100 and 500 go out and one for 900 stays.
  while (!bufferedCalls_.empty() && bufferedCalls_.begin()->first <= bufferedContentSize_) {
    BufferedCall call = std::move(bufferedCalls_.begin()->second);
    bufferedCalls_.erase(bufferedCalls_.begin());
    if (!call.holder.expired()) call.queue->async(std::move(call.block));
  }
  // The set is ordered: the reached thresholds are at its front.
  while (!notifyBytesObservers_.empty() && *notifyBytesObservers_.begin() <= bufferedContentSize_) {
    uint64_t threshold = *notifyBytesObservers_.begin();
    // Removed as it is posted, so later chunks do not announce the same threshold again.
    notifyBytesObservers_.erase(notifyBytesObservers_.begin());
    TVXPostNotificationFromMainQueue(tvx::formatString("notify-%lld", static_cast<long long>(threshold)), tvx::sharedFrom(this));
  }
}

void TVXResourceBuffer::startPeriodicReportsWithTimeInterval(double seconds) {
  std::weak_ptr<TVXResourceBuffer> weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf, seconds] {
    auto self = weakSelf.lock();
    if (!self) return;
    std::shared_ptr<TVXScheduler> scheduler;
    self->lockQueue_->sync([&] {
      // While a scheduler is set, another call changes nothing, not even the interval.
      if (self->scheduler_) return;
      // The scheduler's block holds the buffer weakly; a strong reference would form a cycle,
      // since the buffer owns the scheduler.
      self->scheduler_ = TVXScheduler::create(seconds, tvx::DispatchQueue::global(tvx::QoS::Default), [weakSelf] {
        if (auto buffer = weakSelf.lock()) buffer->reportVQM();
      });
      scheduler = self->scheduler_;
    });
    if (scheduler) scheduler->start();
  });
}

// Reads the size through the lock queue, so it must not be called on that queue. The
// notification's object is the event context, not the buffer.
void TVXResourceBuffer::reportVQM() {
  TVXPostNotification(TVXNotificationCacheMonitorPeriodicReport, context_,
                      tvx::Value::dictionary({
                          {TVXNotificationUserInfoKeyTimestamp, tvx::Clock::shared().secondsSince1970()},
                          {TVXEventContextInfoKeyLoadedBytes, static_cast<int64_t>(bufferedContentSize())},
                      }));
}

TVXURLSessionTransactionRef TVXResourceBuffer::transaction() const {
  return lockQueue_->sync([&] { return transaction_; });
}

tvx::HTTPHeaders TVXResourceBuffer::responseHeaders() const {
  return lockQueue_->sync([&] { return responseHeaders_; });
}

// Each getter takes its own turn of the lock queue, so two calls in a row may see different
// states, and none may be called from that queue. The order in which the flags are written makes
// up for this: after completed() gives true, valid() and downloaded() are final.
bool TVXResourceBuffer::started() const { return lockQueue_->sync([&] { return started_; }); }
bool TVXResourceBuffer::valid() const { return lockQueue_->sync([&] { return valid_; }); }
bool TVXResourceBuffer::responseHeadersReceived() const { return lockQueue_->sync([&] { return responseHeadersReceived_; }); }
bool TVXResourceBuffer::completed() const { return lockQueue_->sync([&] { return completed_; }); }
bool TVXResourceBuffer::downloaded() const { return lockQueue_->sync([&] { return downloaded_; }); }
std::string TVXResourceBuffer::contentType() const { return lockQueue_->sync([&] { return contentType_; }); }
int64_t TVXResourceBuffer::contentLength() const { return lockQueue_->sync([&] { return contentLength_; }); }
int64_t TVXResourceBuffer::maxBytes() const { return lockQueue_->sync([&] { return maxBytes_; }); }

void TVXResourceBuffer::setMaxBytes(int64_t maxBytes) {
  // The limit is compared only when a chunk arrives, so lowering it below the buffered size ends
  // the download with the next chunk.
  lockQueue_->sync([&] { maxBytes_ = maxBytes; });
}

std::string TVXResourceBuffer::description() const {
  return "<TVXResourceBuffer " + request_.url() + " -> " + fileURL_.path() + ">";
}

// Tells whether the byte is there or can be expected within the given seconds. Both offsets are
// positions in the whole resource, and the buffer's first byte sits at startOffset.
bool TVXResourceBufferCanProvideByteOffset(const TVXResourceBufferRef& buffer, int64_t startOffset, int64_t byteOffset,
                                           double seconds) {
  if (!buffer || byteOffset < startOffset || !buffer->valid()) return false;
  // The end is exclusive: a start of 1000 with 500 bytes buffered gives 1500, so byte 1499 is
  // there and byte 1500 is not.
  int64_t end = startOffset + static_cast<int64_t>(buffer->bufferedContentSize());
  if (end > byteOffset) return true;
  // A download that is over or was never started will bring no more bytes.
  if (buffer->completed() || !buffer->started()) return false;
  double speed = buffer->networkSpeedInBytesPerSecond();
  // With no speed measured yet, the byte is assumed to come in time.
  if (speed <= 0) return true;
  // The byte itself counts: for byte 1999 and an end of 1500, 500 bytes are missing, which at 250
  // bytes per second takes 2 s.
  return static_cast<double>(byteOffset - end + 1) / speed <= seconds;
}
