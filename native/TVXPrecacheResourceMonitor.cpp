/*
 * Runs the precache of one source: it downloads into a cache file through a resource buffer and
 * tells the ad's script about progress, completion or cancellation. Actions arrive on the main
 * thread and are passed to a serial lock queue, which sets the buffer, the observers, the limits
 * and the timer. Buffer notifications arrive on the main queue and take the same hop. Progress
 * comes from a byte threshold or a repeating timer, and both end in notifyPrecacheUpdate on the
 * main thread. An error also posts the notice on which the owner drops this monitor.
 */
#include "native/TVXPrecacheResourceMonitor.h"

#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXScheduler.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"

namespace {

constexpr int64_t kDefaultMaxBufferBytes = 8388608;
constexpr int64_t kDefaultPrecacheUpdateCheckMs = 100;

// What a precache reads of the video configuration: the setting with the action's entries on
// top. A byte limit of 0 or below -1 (no limit) and a period that is not positive take the
// built-in defaults.
struct PrecacheConfiguration {
  int64_t maxBufferBytes = kDefaultMaxBufferBytes;
  double updateInterval = kDefaultPrecacheUpdateCheckMs / 1000.0;
};

PrecacheConfiguration configurationFromParameters(const tvx::Dictionary& parameters) {
  tvx::Dictionary merged = tvx::setting(tvx::settings::VideoConfiguration);
  TVXMutableDictionaryMergeWithDictionary(merged, parameters);
  PrecacheConfiguration configuration;
  int64_t maxBytes = TVXIntegerForKeyWithDefaultValue(merged, "maxBufferBytes", kDefaultMaxBufferBytes);
  // 5000 and -1 are taken as they are, while 0 or -5 leaves 8388608 in place.
  if (maxBytes > 0 || maxBytes == -1) configuration.maxBufferBytes = maxBytes;
  int64_t periodMs = TVXIntegerForKeyWithDefaultValue(merged, "precacheUpdateCheckMs", kDefaultPrecacheUpdateCheckMs);
  // Milliseconds become seconds: 250 gives 0.25, and 0 keeps the default of 0.1.
  if (periodMs > 0) configuration.updateInterval = static_cast<double>(periodMs) / 1000.0;
  return configuration;
}

}  // namespace

// The queue is serial, so blocks run one at a time in the order they were queued;
// handlePrecacheAction relies on this to have the limits stored before a start reads them.
TVXPrecacheResourceMonitor::TVXPrecacheResourceMonitor(std::weak_ptr<TVXJavascriptEvaluating> adView)
    : adView_(std::move(adView)),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.precache", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Background)),
      context_(TVXEventContext::create()) {}

std::shared_ptr<TVXPrecacheResourceMonitor> TVXPrecacheResourceMonitor::create(std::weak_ptr<TVXJavascriptEvaluating> adView) {
  return std::make_shared<TVXPrecacheResourceMonitor>(std::move(adView));
}

TVXPrecacheResourceMonitor::~TVXPrecacheResourceMonitor() {
  // Does not go through the lock queue: the last reference may be released by a block on that
  // queue, where a sync would wait for itself.
  if (resourceBufferNotifyUpdateTimer_) resourceBufferNotifyUpdateTimer_->invalidate();
}

TVXResourceBufferRef TVXPrecacheResourceMonitor::resourceBuffer() const {
  // Waits for the blocks queued earlier. Calling this on the lock queue would deadlock, so code
  // already there reads resourceBuffer_ directly.
  return lockQueue_->sync([&] { return resourceBuffer_; });
}

void TVXPrecacheResourceMonitor::handlePrecacheAction(const tvx::Dictionary& parameters) {
  TVX_CHECK_MAIN_THREAD();
  const PrecacheConfiguration configuration = configurationFromParameters(parameters);
  // Read from the action alone, not from the merged setting. Zero or less selects the timer.
  const int64_t notifyBytes = TVXIntegerForKeyWithDefaultValue(parameters, "notifyBytes", 0);
  auto self = tvx::sharedFrom(this);
  // The strong capture keeps the monitor alive until the block has run, even if the owner drops it
  // meanwhile.
  lockQueue_->async([self, configuration, notifyBytes] {
    self->maxBufferBytes_ = configuration.maxBufferBytes;
    self->updateInterval_ = configuration.updateInterval;
    self->byteThresholdToNotify_ = notifyBytes > 0 ? static_cast<uint64_t>(notifyBytes) : 0;
  });
  if (parameters.count("abort")) {
    abort();
    return;
  }
  tvx::Value source = TVXObjectForKeyIfIsKindOfClass(parameters, "src", TVXClass::String);
  // The owner may send an action without a source to its only monitor; without an abort it changes
  // just the stored limits.
  if (!source.isString()) return;
  auto url = TVXURLFromString(source.stringValue());
  // Only http(s) is fetched; anything else (a file, a custom scheme) is an invalid source.
  if (!url || !url->isHTTPURL()) {
    // Takes the queue because the notify method requires it. On a monitor that has no buffer yet,
    // the event carries empty URLs and zero counts.
    lockQueue_->async([self] {
      self->notifyPrecacheCompletedWithError(TVXErrorWithInternalCodeAndDescription(8, "Precache source URL is invalid."));
    });
    return;
  }
  tvx::ErrorRef fileError;
  // Each start gets its own file, so repeating a source does not write into the file of an earlier
  // buffer that a player may still hold.
  auto fileURL = TVXPrecacheUniqueFileURL(&fileError);
  if (!fileURL) {
    TVXPostErrorEvent(context_, "File creation failed for precache event. File: %@, error: %@", source.stringValue(), fileError);
    lockQueue_->async([self, fileError] { self->notifyPrecacheCompletedWithError(fileError); });
    return;
  }
  tvx::URLRequest request(*url);
  lockQueue_->async([self, request, file = *fileURL] { self->startPrecachingWithRequest(request, file); });
}

void TVXPrecacheResourceMonitor::startPrecachingWithRequest(const tvx::URLRequest& request, const tvx::URL& fileURL) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  resourceBufferObservers_ = std::make_shared<TVXObserverCollection>();
  tvx::ErrorRef writeError;
  if (!tvx::FileManager::defaultManager()->writeData(tvx::Data(), fileURL.path(), true, &writeError)) {
    TVXPostErrorEvent(context_, "File creation failed for precache event. File: %@, error: %@", fileURL.absoluteString(),
                      writeError);
  }
  auto buffer = TVXResourceBuffer::create(request, fileURL, true);
  resourceBuffer_ = buffer;
  // This object owns the collection that holds the blocks below, so they capture it weakly to
  // avoid a cycle.
  std::weak_ptr<TVXPrecacheResourceMonitor> weakSelf = tvx::weakFrom(this);
  resourceBufferObservers_->addObserverForName(
      "", buffer, tvx::OperationQueue::mainQueue(), [weakSelf](const tvx::Notification& notification) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The second hop is needed because the handler compares against resourceBuffer_, which is
        // set on the lock queue.
        self->lockQueue_->async([weakSelf, notification] {
          if (auto monitor = weakSelf.lock()) monitor->handleResourceBufferNotification(notification);
        });
      });
  // A timer left from an earlier start would otherwise go on firing beside a new byte threshold.
  stopResourceBufferUpdateCheckTimer();
  // The count is used on the main thread, so it is reset there. Without the reset, a new buffer
  // that reached the old count would go unreported.
  TVXDispatchAsyncSafeMainQueue([weakSelf] {
    if (auto self = weakSelf.lock()) self->lastNotifiedBytes_ = 0;
  });
  if (byteThresholdToNotify_ != 0) {
    buffer->addObserverForNotifyBytes(byteThresholdToNotify_, resourceBufferObservers_, tvx::OperationQueue::mainQueue(),
                                      [weakSelf](const tvx::Notification&) {
                                        if (auto self = weakSelf.lock()) self->notifyPrecacheUpdate();
                                      });
  } else {
    const double interval = updateInterval_;
    auto fire = [weakSelf] {
      if (auto self = weakSelf.lock()) self->notifyPrecacheUpdate();
    };
    resourceBufferNotifyUpdateTimer_ = TVXScheduledTimerWithTimeInterval(
        interval, true, [fire](tvx::RunLoopTimer&) { fire(); }, interval / 10.0);
    // Checks once right away instead of after a full interval. A buffer that is still empty equals
    // the reset count of 0 and sends nothing.
    TVXDispatchAsyncSafeMainQueue(fire);
  }
  // The limit and the observers are in place before the download starts, so its first
  // notifications are not missed.
  buffer->setMaxBytes(maxBufferBytes_);
  buffer->start();
}

void TVXPrecacheResourceMonitor::notifyPrecacheUpdate() {
  TVX_CHECK_MAIN_THREAD();
  auto buffer = resourceBuffer();
  if (!buffer) return;
  const auto size = static_cast<int64_t>(buffer->bufferedContentSize());
  // Only a changed count is sent: readings of 500, 500 and 900 give two events.
  if (size == lastNotifiedBytes_) return;
  lastNotifiedBytes_ = size;
  notifyPrecacheEvent("precacheProgress", buffer);
}

void TVXPrecacheResourceMonitor::handleResourceBufferNotification(const tvx::Notification& notification) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // The identity check drops a late notification from a buffer that a newer start has replaced.
  if (notification.name != TVXNotificationResourceBufferStatusCompleted || !resourceBuffer_ ||
      notification.object != resourceBuffer_) {
    return;
  }
  // The timer stops first, so that no progress event can follow the last event.
  stopResourceBufferUpdateCheckTimer();
  notifyPrecacheCompletedWithError(TVXObjectForKeyIfIsKindOfClass<tvx::Error>(notification.userInfo, TVXEventContextInfoKeyError));
}

void TVXPrecacheResourceMonitor::notifyPrecacheCompletedWithError(const tvx::ErrorRef& error) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  if (!error) {
    notifyPrecacheEvent("precacheComplete", resourceBuffer_);
    return;
  }
  // The buffer is kept after an error: the event reads its URLs, and the owner needs its request
  // URL to find the map entry.
  notifyPrecacheEvent("precacheCanceled", resourceBuffer_);
  TVXPostNotificationFromMainQueue(TVXNotificationPrecacheMonitorRemove, tvx::sharedFrom(this));
}

void TVXPrecacheResourceMonitor::abort() {
  auto self = tvx::sharedFrom(this);
  lockQueue_->async([self] { self->abortOnLockQueue(); });
}

void TVXPrecacheResourceMonitor::abortOnLockQueue() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // The timer and the observers go before the cancel, and the event is sent directly below. The
  // creative thus gets its answer even when there is no buffer to cancel.
  stopResourceBufferUpdateCheckTimer();
  resourceBufferObservers_.reset();
  auto error = TVXErrorWithInternalCodeAndDescription(10);
  if (resourceBuffer_) resourceBuffer_->cancelWithError(error);
  notifyPrecacheCompletedWithError(error);
}

// Runs on the main thread for progress and on the lock queue for the final events, so the buffer
// is passed in; calling resourceBuffer() here would deadlock on the queue.
void TVXPrecacheResourceMonitor::notifyPrecacheEvent(const char* event, const TVXResourceBufferRef& buffer) {
  auto adView = adView_.lock();
  // Once the ad view is gone, events are dropped silently.
  if (!adView) return;
  tvx::Dictionary parameters{
      {"event", event},
      {"bytesLoaded", buffer ? buffer->bufferedContentSize() : uint64_t(0)},
      {"totalBytes", buffer ? buffer->contentLength() : int64_t(0)},
      {"src", buffer ? buffer->request().url() : std::string()},
      {"cachedSrc", buffer ? buffer->fileURL().absoluteString() : std::string()},
  };
  adView->asyncEvaluateFunction(TVXPrecacheEventFunctionName, tvx::Value(std::move(parameters)));
}

void TVXPrecacheResourceMonitor::stopResourceBufferUpdateCheckTimer() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // The member is cleared before the timer is invalidated, and a missing timer is fine, so
  // repeated stops do no harm.
  auto timer = std::move(resourceBufferNotifyUpdateTimer_);
  resourceBufferNotifyUpdateTimer_ = nullptr;
  if (timer) timer->invalidate();
}
