/*
 * Collects the signal for publisher web views and, while the success keep time is above zero,
 * caches the last answer and renews it on a timer. A caller is then served from the cache or
 * queued until the running refresh ends; with the cache off, its request goes straight through.
 * updateCachedSignals fills the cache, and refreshScheduled_ stays true from its start until an
 * answer that is not kept, so it covers both the request and the wait for the next one. This state
 * has no lock and is touched on the main thread.
 */
#include "core/TVXPAWSignalCollector.h"

#include "TavrixMobileAds/TVXQueryInfo.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXResettableCache.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXTime.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXSettings.h"

namespace {

constexpr char kRefreshOperationName[] = "paw-signal-cache";

double successKeepTime() { return tvx::setting(tvx::settings::PAWSignalCacheRefreshIntervalSuccess); }

}  // namespace

std::shared_ptr<TVXPAWSignalCollector> TVXPAWSignalCollector::sharedInstance() {
  static auto* cache = new tvx::ResettableCache<std::shared_ptr<TVXPAWSignalCollector>>("signals.paw-signal-collector",
                                                                                        [] { return create(); });
  return cache->get();
}

TVXPAWSignalCollector::TVXPAWSignalCollector() : observers_(std::make_shared<TVXObserverCollection>()) {}

std::shared_ptr<TVXPAWSignalCollector> TVXPAWSignalCollector::create() {
  TVX_CHECK_MAIN_THREAD();
  // The setup cannot move into the constructor: updateRefreshSettings may reach
  // shared_from_this(), which throws until a shared_ptr owns the object.
  auto collector = std::make_shared<TVXPAWSignalCollector>();
  std::weak_ptr<TVXPAWSignalCollector> weakCollector = collector;
  collector->observers_->addObserverForName(TVXNotificationDidUpdateSettings, TVXObserverCollection::allObjects(),
                                            tvx::OperationQueue::mainQueue(), [weakCollector](const tvx::Notification&) {
                                              if (auto self = weakCollector.lock()) self->updateRefreshSettings();
                                            });
  collector->updateRefreshSettings();
  return collector;
}

double TVXPAWSignalCollector::keepTimeForError(bool failed) {
  double keep = successKeepTime();
  double failureKeep = tvx::setting(tvx::settings::PAWSignalCacheRefreshIntervalFailure);
  // A failure keep time of 0 or less falls back to the success one. With success 300 and failure
  // 30 an error is kept for 30 seconds; with failure 0 it is kept for 300.
  if (failed && failureKeep > 0) keep = failureKeep;
  return keep > 0 ? keep : 0;
}

void TVXPAWSignalCollector::collectPAWSignalsWithCompletionHandlerNoCache(TVXSignalCompletionHandler completionHandler) {
  auto request = std::make_shared<TVXBannerSignalRequest>(TVXSCARRequestTypePAW);
  TVXMobileAds::generateSignal(request, std::move(completionHandler));
}

void TVXPAWSignalCollector::collectPAWSignalsWithCompletionHandler(TVXSignalCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  if (successKeepTime() <= 0) {
    collectPAWSignalsWithCompletionHandlerNoCache(std::move(completionHandler));
    return;
  }
  const int64_t start = TVXTimeSinceBootMilliseconds();
  // Shared because the wrapper is built before it is known whether the cache can answer; its
  // copies all see the value set later.
  auto cacheHit = std::make_shared<bool>(false);
  TVXSignalCompletionHandler wrapper = [completionHandler = std::move(completionHandler), start, cacheHit](
                                           const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) {
    tvx::Dictionary info;
    if (error) info["error"] = tvx::Value(error);
    if (*cacheHit) info["description"] = "cache_hit";
    info["latency"] = TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds());
    TVXPostNotification(TVXNotificationPAWDidAccessSignalCache, TVXEventContext::rootContext(), tvx::Value(std::move(info)));
    if (completionHandler) completionHandler(signal, error);
  };
  if (cachedSignals_ || cachedError_) {
    *cacheHit = true;
    // A hit is still answered on a later main-queue turn, so the completion handler does not run
    // inside the caller's own call.
    tvx::DispatchQueue::main()->async([wrapper, signal = cachedSignals_, error = cachedError_] { wrapper(signal, error); });
    return;
  }
  // Queued before the refresh is asked for, so the caller is in the list when the answer arrives.
  // If a refresh is already running, this caller shares its answer.
  pendingCompletionHandlers_.push_back(std::move(wrapper));
  maybeUpdateCachedSignals();
}

void TVXPAWSignalCollector::maybeUpdateCachedSignals() {
  TVX_CHECK_MAIN_THREAD();
  if (!refreshScheduled_) updateCachedSignals();
}

void TVXPAWSignalCollector::updateCachedSignals() {
  TVX_CHECK_MAIN_THREAD();
  refreshScheduled_ = true;
  const int64_t start = TVXTimeSinceBootMilliseconds();
  std::weak_ptr<TVXPAWSignalCollector> weakSelf = std::static_pointer_cast<TVXPAWSignalCollector>(shared_from_this());
  auto operation = TVXOperation::create(
      kRefreshOperationName, tvx::timeoutSetting(tvx::settings::PAWSignalCacheTimeout),
      [](TVXOperation::FinishBlock finish) {
        collectPAWSignalsWithCompletionHandlerNoCache(
            [finish](const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) { finish(tvx::Value(signal), error); });
      },
      [weakSelf, start](tvx::Value result, tvx::ErrorRef error) {
        // The operation's result is handled on the main queue because the cache, the flag and the
        // waiting list belong to that thread.
        TVXDispatchAsyncSafeMainQueue([weakSelf, start, signal = result.objectAs<TVXSignal>(), error] {
          auto self = weakSelf.lock();
          if (!self) return;
          tvx::Dictionary info{{"latency", TVXElapsedMilliseconds(start, TVXTimeSinceBootMilliseconds())}};
          // The cache is set before the waiting callers run, so that one asking again is served.
          const double keep = keepTimeForError(error != nullptr);
          if (keep > 0) {
            self->cachedSignals_ = signal;
            self->cachedError_ = error;
            // The timer calls updateCachedSignals directly: refreshScheduled_ is still true, so
            // maybeUpdateCachedSignals would do nothing. The old answer goes on being served until
            // the new one replaces it.
            tvx::DispatchQueue::main()->after(TVXDispatchTimeForInterval(keep), [weakSelf] {
              if (auto collector = weakSelf.lock()) collector->updateCachedSignals();
            });
          } else {
            self->cachedSignals_.reset();
            self->cachedError_.reset();
            // Ends the cycle, which lets the next caller or settings update start a new one.
            self->refreshScheduled_ = false;
          }
          std::vector<TVXSignalCompletionHandler> pending;
          // The list is emptied before the handlers run, so one that asks again adds to the new
          // list and not to the one being walked.
          pending.swap(self->pendingCompletionHandlers_);
          for (const auto& handler : pending) handler(signal, error);
          if (error) info["error"] = tvx::Value(error);
          TVXPostNotification(TVXNotificationPAWSignalCacheUpdated, TVXEventContext::rootContext(), tvx::Value(std::move(info)));
        });
      });
  operation->start();
}

void TVXPAWSignalCollector::updateRefreshSettings() {
  TVX_CHECK_MAIN_THREAD();
  // Only starts a cycle. When the keep time drops to 0, a timer already set still fires once, and
  // its answer then clears the cache unless a failure keep time applies.
  if (successKeepTime() > 0) maybeUpdateCachedSignals();
}
