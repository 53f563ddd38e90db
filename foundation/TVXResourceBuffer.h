// A download of one URL request into an existing file that serves byte ranges of what has
// arrived while it runs, tells observers when a number of bytes is there, estimates its speed and
// can stop at a byte limit. It can also wrap a file that is already complete.
// A received chunk counts as buffered (and is served from memory) while it is written to the
// file; a write that fails takes the count back to what the file holds. The latest chunks are
// served from memory after their write too.
// Any thread may call any method; readers wait on the buffer's lock or file queue. Session
// callbacks, start and cancel run on the buffer's operation queue; notify-bytes blocks run on the
// caller's operation queue (the main one when none is given); notifications are posted on the
// operation queue, the "notify-" ones and the scheduler's start and stop on the main queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXObserverCollection.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXURLSessionTransaction.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/URL.h"
#include "platform/network/URLSession.h"

extern const char* const TVXNotificationResourceBufferStatusStarted;    // "com.tavrix.resource-buffer.status.started"
extern const char* const TVXNotificationResourceBufferResponseHeaders;  // "com.tavrix.resource-buffer.received.response_headers"
extern const char* const TVXNotificationResourceBufferStatusCompleted;  // "com.tavrix.resource-buffer.status.completed"
extern const char* const TVXNotificationResourceBufferNotifyBytes;      // "com.tavrix.resource-buffer.received.notify_bytes"
extern const char* const TVXNotificationCacheMonitorPeriodicReport;     // "com.tavrix.cache-monitor.action.periodic-report"

namespace tvx {
// The most of a download's body that its transaction keeps in memory; past it the transaction
// keeps only the length and digest (the bytes are in the file).
inline constexpr int64_t kResourceBufferTransactionBodyLimit = 512 * 1024;
// The most of the latest stored bytes that a buffer keeps in memory to serve reads from (a
// chunk that is not stored yet is always kept).
inline constexpr uint64_t kResourceBufferMemoryWindow = 256 * 1024;

// A download's length from its response headers: Content-Length, else the span of "bytes A-B" in
// Content-Range, else 0 (unknown). A range whose numbers overflow, or whose end is before its
// start, is unknown too. Any thread.
int64_t resourceBufferContentLengthFromHeaders(const HTTPHeaders& headers);
}  // namespace tvx

class TVXResourceBuffer : public tvx::Object, public tvx::URLSessionDelegate, public TVXEventContextSource {
 public:
  // A buffer that downloads the request into the file (which must exist) when started.
  static std::shared_ptr<TVXResourceBuffer> create(const tvx::URLRequest& request, const tvx::URL& fileURL,
                                                   bool removeFileOnDealloc);
  // A buffer over a complete file: headers received, completed and downloaded; start does nothing.
  static std::shared_ptr<TVXResourceBuffer> create(const tvx::URLRequest& request, const tvx::URL& fileURL,
                                                   const std::string& contentType, int64_t contentLength,
                                                   bool removeFileOnDealloc);
  ~TVXResourceBuffer() override;

  void start();
  // Starts the download while the caller makes the file, which it then reports with fileMade.
  // The request goes out at once; nothing is recorded, posted or written before the report, and
  // a file that was not made ends the download there without a trace (nor is it removed).
  void startBeforeFileIsMade();
  void fileMade(bool made);
  // Ends a running download with the error (the buffer becomes invalid).
  void cancelWithError(const tvx::ErrorRef& error);

  // Bytes [location, location + length) of what is buffered, cut at the end of the file. nullopt
  // without error for a location at or past the buffered size or a length of 0; nullopt with the
  // error when the file cannot be read.
  std::optional<tvx::Data> dataWithRange(uint64_t location, uint64_t length, tvx::ErrorRef* error = nullptr);
  uint64_t bufferedContentSize() const;
  // Bytes per second since the start; -1 when unknown or once completed.
  double networkSpeedInBytesPerSecond() const;

  // Calls the block (on `queue`, the main operation queue when null) once at least `bytes` are
  // buffered, at once when they are already. The registration lives in `collection`.
  void addObserverForNotifyBytes(uint64_t bytes, const std::shared_ptr<TVXObserverCollection>& collection,
                                 tvx::OperationQueueRef queue, TVXNotificationBlock block);
  // Runs the block on `queue` once at least `bytes` are buffered (at once when they are), sent
  // straight from the thread that buffered them, without a post; nothing runs once `holder` is
  // gone.
  void callWhenBuffered(uint64_t bytes, const std::shared_ptr<const void>& holder, tvx::DispatchQueueRef queue,
                        std::function<void()> block);
  // Posts the periodic report every `seconds` until the buffer finishes (and once more then).
  void startPeriodicReportsWithTimeInterval(double seconds);

  const tvx::URLRequest& request() const { return request_; }
  const tvx::URL& fileURL() const { return fileURL_; }
  tvx::HTTPHeaders responseHeaders() const;
  bool started() const;
  bool valid() const;
  bool responseHeadersReceived() const;
  bool completed() const;
  bool downloaded() const;
  std::string contentType() const;
  int64_t contentLength() const;
  int64_t maxBytes() const;
  void setMaxBytes(int64_t maxBytes);
  TVXEventContextRef context() const override { return context_; }
  // The record of the download (null before start).
  TVXURLSessionTransactionRef transaction() const;

  std::string description() const override;

  // Session delegate (operation queue).
  void didReceiveResponse(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task,
                          const tvx::HTTPURLResponseRef& response,
                          std::function<void(tvx::URLSessionResponseDisposition)> completionHandler) override;
  void didReceiveData(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task,
                      const tvx::Data& data) override;
  void didCompleteWithError(const tvx::URLSessionRef& session, const tvx::URLSessionDataTaskRef& task,
                            const tvx::ErrorRef& error) override;

  TVXResourceBuffer(const tvx::URLRequest& request, const tvx::URL& fileURL, bool removeFileOnDealloc);

 private:
  // Operation queue.
  void startOperation();
  void finishWithError(const tvx::ErrorRef& error);
  void reset();
  void setResponseHeaders(const tvx::HTTPHeaders& headers);
  tvx::ErrorRef appendToFile(const tvx::Data& data);  // file queue
  // Lock queue.
  void notifyObserversWaitingForNotifyBytes();
  void reportVQM();

  const bool removeFileOnDealloc_;
  // startBeforeFileIsMade: the report the start operation waits for.
  std::mutex fileMutex_;
  std::condition_variable fileReported_;
  std::optional<bool> fileMade_;  // fileMutex_; unset: no report awaited or not yet given
  bool awaitsFile_ = false;       // set before the start operation is queued
  std::atomic<bool> fileAbsent_{false};
  tvx::OperationQueueRef operationQueue_;
  // Set by a cancel at once, until its operation ran: a write that fails before that (the file
  // was removed with the cancel) still ends the buffer with the cancel's error.
  std::mutex cancelMutex_;
  std::optional<tvx::ErrorRef> cancelError_;
  // Operation queue.
  tvx::URLSessionRef session_;
  tvx::URLSessionDataTaskRef dataTask_;
  TVXURLSessionTransactionRef transaction_;  // written on the lock queue too, for transaction()
  const TVXEventContextRef context_;

  tvx::DispatchQueueRef lockQueue_;
  // Lock queue.
  std::shared_ptr<TVXScheduler> scheduler_;
  bool completed_ = false;
  int64_t bufferingStartMicroseconds_ = -1;  // since boot; -1 before buffering starts
  uint64_t bufferedContentSize_ = 0;  // received; the file holds storedContentSize_ of them
  uint64_t storedContentSize_ = 0;
  // The latest chunks by offset, up to bufferedContentSize_: every one not yet stored, and the
  // stored ones while they fit in kResourceBufferMemoryWindow.
  std::deque<std::pair<uint64_t, std::shared_ptr<const tvx::Data>>> recentChunks_;
  uint64_t recentBytes_ = 0;
  tvx::HTTPHeaders responseHeaders_;
  bool valid_ = true;
  int64_t maxBytes_ = -1;
  bool responseHeadersReceived_ = false;
  bool started_ = false;
  std::set<uint64_t> notifyBytesObservers_;
  struct BufferedCall {
    std::weak_ptr<const void> holder;
    tvx::DispatchQueueRef queue;
    std::function<void()> block;
  };
  std::multimap<uint64_t, BufferedCall> bufferedCalls_;  // by threshold
  bool downloaded_ = false;
  std::string contentType_;
  int64_t contentLength_ = 0;

  tvx::DispatchQueueRef fileReadWriteQueue_;
  const tvx::URLRequest request_;
  const tvx::URL fileURL_;
};

using TVXResourceBufferRef = std::shared_ptr<TVXResourceBuffer>;

// Whether the buffer, whose first byte is `startOffset` of the whole resource, holds
// `byteOffset` or is expected to within `seconds` at its current speed.
bool TVXResourceBufferCanProvideByteOffset(const TVXResourceBufferRef& buffer, int64_t startOffset, int64_t byteOffset,
                                           double seconds);
