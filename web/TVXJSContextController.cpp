/*
 * Keeps shared page contexts for the SDK core, active view and native ads, loading each on demand
 * and letting callers that arrive during a load share its outcome. Contexts and waiting lists live
 * on the controller's serial lock queue, while page loads start on the main thread. A request
 * either finds a context or joins the waiting list, then hops to main, where a load starts unless
 * one is running. The load's end goes back to the lock queue, which installs the context and
 * answers the list. Main may block on the lock queue, so work on that queue must never wait for
 * main.
 */
#include "web/TVXJSContextController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXMinimumVersionSupport.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "settings/TVXSettings.h"
#include "web/TVXAnalyticsEventMonitor.h"

namespace {

// Guards gController in sharedInstance and in the reset hook.
std::mutex gControllerMutex;
std::shared_ptr<TVXJSContextController> gController;
// A reset drops the shared controller, and the next sharedInstance call builds a new one with
// whatever default loader is set by then.
const bool kControllerResetRegistered = tvx::registerResetHook("web.js_context_controller", [] {
  std::lock_guard<std::mutex> lock(gControllerMutex);
  gController.reset();
});

// Hold this mutex for every use of defaultLoader(), which returns a bare reference and does no
// locking itself.
std::mutex gDefaultLoaderMutex;
// Made on first use, so it works whatever the order of static initialisation, and never deleted,
// so it stays valid while the process exits.
TVXSDKCoreContextLoader& defaultLoader() {
  static auto* loader = new TVXSDKCoreContextLoader();
  return *loader;
}

double settingSeconds(std::string_view key) { return TVXSettings::sharedInstance()->doubleForKey(key); }

// Pages the controller loads from settings must come over https; anything else is refused.
tvx::ErrorRef checkSecurePageURL(const std::string& text) {
  // Text that does not parse leaves the scheme empty and is refused like a wrong scheme. The
  // scheme is lowered first, so "HTTPS" passes, while an https URL without a host does not.
  auto url = TVXURLFromString(text);
  std::string scheme = url ? url->scheme() : std::string();
  // The character goes through unsigned char because tolower is undefined for negative values,
  // which a plain char may hold.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "https" && url->host() && !url->host()->empty()) return nullptr;
  return TVXErrorWithInternalCodeAndDescription(22, "Script pages must be loaded over https. URL: " + text);
}

// Loads the settings URL into a new context; completes on the main thread.
void loadPageContext(const TVXEventContextRef& eventContext, std::string_view configurationKey, std::string_view urlKey,
                     std::weak_ptr<tvx::Object> messageSource,
                     std::function<void(const TVXJSContextRef& context, const tvx::ErrorRef& error)> completion) {
  // The URL is checked before any context is made, so a refused page costs no web view. The
  // refusal is handed to the main queue, where a load's own outcome arrives too.
  std::string url = TVXSettings::sharedInstance()->stringForKey(urlKey);
  if (auto error = checkSecurePageURL(url)) {
    TVXDispatchAsyncSafeMainQueue([completion, error] { completion(nullptr, error); });
    return;
  }
  auto context = TVXJSContext::create(TVXWebViewConfiguration::fromSetting(configurationKey), eventContext, std::move(messageSource));
  // Nothing else owns the new context once this function returns, so the hold keeps it alive until
  // the load ends. The handler carries only the hold's token; capturing the context itself would
  // make the context own itself through its load handler.
  context->loadWithRequest(tvx::WebRequest(url), [hold = TVXHoldDuringLoad(context), completion](const tvx::ErrorRef& error) {
    // The hold is taken back before the error is looked at, so a failed load also releases its
    // context. A null result without an error means that a reset dropped the hold, which is
    // reported as a cancelled load.
    auto loaded = std::static_pointer_cast<TVXJSContext>(TVXTakeLoadHold(hold));
    if (error || !loaded) {
      completion(nullptr, error ? error : TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
    } else {
      completion(loaded, nullptr);
    }
  });
}

// Runs a caller's completion away from the lock queue, so that it may call the controller's
// synchronous getters, or take its time, without blocking the queue that all the contexts depend
// on.
template <class F>
void answerOnGlobalQueue(F block) {
  tvx::DispatchQueue::global(tvx::QoS::Default)->async(std::move(block));
}

// What a caller still waiting hears when the controller ends.
tvx::ErrorRef controllerGoneError() { return TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."); }

}  // namespace

// The wrapper is made only once its page has loaded, so a caller gets either a usable object or an
// error. The empty message source makes the script context the sender of its own page's actions.
void TVXActiveViewContext::loadWithEventContext(const TVXEventContextRef& eventContext, Completion completion) {
  loadPageContext(eventContext, TVXSettingsKeySDKCoreWebViewConfiguration, TVXSettingsKeyActiveViewHTMLURLString, {},
                  [completion](const TVXJSContextRef& context, const tvx::ErrorRef& error) {
                    if (!context) {
                      completion(nullptr, error);
                      return;
                    }
                    auto activeView = std::make_shared<TVXActiveViewContext>();
                    activeView->setJSContext(context);
                    completion(activeView, nullptr);
                  });
}

// The analytics monitor belongs to one script context, so each change of context replaces it and a
// null context drops it. JSContext_ must be set first because the monitor is created from it.
void TVXActiveViewContext::setJSContext(TVXJSContextRef context) {
  JSContext_ = std::move(context);
  analyticsEventMonitor_ = JSContext_ ? TVXAnalyticsEventMonitor::create(nullptr, JSContext_, tvx::Dictionary()) : nullptr;
}

// Sends the signals to the page and completes once with its answer. Missing signals are posted as
// an error event, yet the completion gets a null value with a null error, so a null error alone
// does not show that the page was asked.
void TVXActiveViewContext::updateActiveViewWithSignals(const std::optional<tvx::Value>& signals, UpdateCompletion completionHandler) {
  tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&> done(std::move(completionHandler));
  if (!signals || signals->isNull()) {
    TVXPostErrorEvent(JSContext_ ? JSContext_->context() : nullptr,
                      "Parameters passed for reporting Active View status must not be nil");
    TVXDispatchAsyncSafeMainQueue([done] { done(tvx::Value(), nullptr); });
    return;
  }
  // Null in two cases: no script context has been set, or the context's message source has gone.
  // Both end in the same error below.
  auto function = JSContext_ ? JSContext_->functionWithName("tavrix.zeph.activeview.getActiveViewResponseUsingUpdate") : nullptr;
  if (!function) {
    TVXDispatchAsyncSafeMainQueue(
        [done] { done(tvx::Value(), TVXErrorWithInternalCodeAndDescription(22, "The active view context is gone.")); });
    return;
  }
  auto completion = [done](const tvx::Value& result, const tvx::ErrorRef& error) { done(result, error); };
  // The direct call needs both OS version 14 and the setting, and it names its own page function.
  // In any other case the classic call uses the function path given to functionWithName above.
  if (tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0}) &&
      TVXSettings::sharedInstance()->boolForKey(TVXSettingsKeyUpdateActiveViewAsyncJavascriptFunction)) {
    function->callFunctionWithName("ZEPH_handleActiveViewUpdateWithResponse", *signals, completion);
  } else {
    function->callWithArguments(*signals, completion);
  }
}

// Runs the same checked load as the active view page, but with the native ad settings and a
// message source chosen by the caller. The completion runs on the main thread.
void TVXLoadNativeAdsJSContext(const TVXEventContextRef& eventContext, std::weak_ptr<tvx::Object> messageSource,
                               std::function<void(const TVXJSContextRef& context, const tvx::ErrorRef& error)> completion) {
  loadPageContext(eventContext, TVXSettingsKeyNativePreprocessorWebViewConfiguration, TVXSettingsKeyNativeAdHTMLURLString,
                  std::move(messageSource), std::move(completion));
}

// MARK: - Controller

std::shared_ptr<TVXJSContextController> TVXJSContextController::sharedInstance() {
  (void)kControllerResetRegistered;
  // The mutex is held through creation and observing, so callers racing for the first instance all
  // get the same controller, already listening.
  std::lock_guard<std::mutex> lock(gControllerMutex);
  if (!gController) {
    gController = std::make_shared<TVXJSContextController>();
    // Observing is a separate step after construction, because a weak reference to the controller
    // can be had only once a shared pointer owns it.
    gController->startObserving();
  }
  return gController;
}

// The default loader is copied here, so a default set later does not reach this controller. The
// observer collections start out empty.
TVXJSContextController::TVXJSContextController()
    : lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.js-context-controller", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::UserInitiated)),
      SDKCoreObservers_(std::make_shared<TVXObserverCollection>()),
      observers_(std::make_shared<TVXObserverCollection>()),
      nativeAdContextObservers_(std::make_shared<TVXObserverCollection>()) {
  {
    std::lock_guard<std::mutex> lock(gDefaultLoaderMutex);
    loader_ = defaultLoader();
  }
  if (loader_) return;
  // Without a default loader, this stand-by answers at once with an error. Callers then go through
  // the normal failure path instead of waiting for a load that cannot end.
  loader_ = [](const TVXEventContextRef&, TVXSDKCoreContextCompletion completion) {
    completion(nullptr, TVXErrorWithInternalCodeAndDescription(22, "No SDK core context loader is installed."));
  };
}

// Affects only controllers created afterwards; use setSDKCoreContextLoader for one that already
// exists.
void TVXSetDefaultSDKCoreContextLoader(TVXSDKCoreContextLoader loader) {
  std::lock_guard<std::mutex> lock(gDefaultLoaderMutex);
  defaultLoader() = std::move(loader);
}

// The last reference may be dropped by the reset hook while it holds gControllerMutex. Answers
// therefore go out on the global queue, where a completion may call sharedInstance without running
// under that mutex.
TVXJSContextController::~TVXJSContextController() {
  // Every caller still waiting for a load is answered, so no completion is lost with the controller.
  for (auto& completion : SDKCoreLoadCompletionHandlers_) {
    answerOnGlobalQueue([completion] { completion(nullptr, controllerGoneError()); });
  }
  for (auto& completion : activeViewLoadCompletionHandlers_) {
    answerOnGlobalQueue([completion] { completion(nullptr, controllerGoneError()); });
  }
  for (auto& completion : nativeAdLoadCompletionHandlers_) {
    answerOnGlobalQueue([completion] { completion(nullptr, controllerGoneError()); });
  }
}

// Listens to every script context, and the handler works out whether the sender is one of the
// controller's own. The block holds the controller weakly because the controller owns the
// collection that keeps the block.
void TVXJSContextController::startObserving() {
  auto weak = weakSelf();
  observers_->addObserverForName(TVXNotificationWebJSContextProcessDidTerminate, TVXObserverCollection::allObjects(), nullptr,
                                 [weak](const tvx::Notification& notification) {
                                   if (auto self = weak.lock()) self->handleSDKCoreProcessDidTerminate(notification.object);
                                 });
}

// Synchronous, so loads started after this returns use the new loader. A load already running
// keeps the copy it took at its start.
void TVXJSContextController::setSDKCoreContextLoader(TVXSDKCoreContextLoader loader) {
  lockQueue_->sync([&] { loader_ = std::move(loader); });
}

// MARK: SDK core context

void TVXJSContextController::asyncSDKCoreContext(SDKCoreCompletion completion) {
  // A page that is up is read in one step on the lock queue (behind what is queued there, as
  // the block below would be) and answered with one hop.
  if (!lockQueue_->isCurrent() && TVXMinimumVersionSupport::OSIsSupported()) {
    if (auto active = lockQueue_->sync([this] { return activeSDKCoreContextLocked(); })) {
      answerOnGlobalQueue([completion = std::move(completion), active] { completion(active, nullptr); });
      return;
    }
  }
  auto weak = weakSelf();
  // The controller is held weakly, so queued requests do not prolong its life. If it has gone by
  // the time the block runs, the caller is still answered with the cancelled error.
  lockQueue_->async([weak, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) {
      answerOnGlobalQueue([completion] { completion(nullptr, controllerGoneError()); });
      return;
    }
    // An OS version the SDK does not serve loads nothing.
    if (!TVXMinimumVersionSupport::OSIsSupported()) {
      completion(nullptr, TVXErrorWithRequestCodeAndDescription(4));
      return;
    }
    // Looked up again because a load may have installed a context since the quick check above.
    if (auto active = self->activeSDKCoreContextLocked()) {
      answerOnGlobalQueue([completion, active] { completion(active, nullptr); });
      return;
    }
    // The caller is listed before the hop to main, so a load that ends in between finds it here
    // and answers it.
    self->SDKCoreLoadCompletionHandlers_.push_back(std::move(completion));
    tvx::DispatchQueue::main()->async([weak] {
      auto strong = weak.lock();
      if (!strong) return;
      // A load that ended before this ran has answered the callers: only a caller still waiting,
      // with no load running, starts one. The check and the mark are one step on the lock queue,
      // where a load's end answers its callers and clears the mark.
      const bool start = strong->lockQueue_->sync([&] {
        return !strong->SDKCoreLoadCompletionHandlers_.empty() && !strong->SDKCoreContextLoadInProgress_.exchange(true);
      });
      if (start) strong->startSDKCoreContextLoad();
    });
  });
}

// Never starts a load and may return null. It can still change state, because the lookup makes a
// waiting next context active when the former one is no longer in use.
TVXSDKCoreContextRef TVXJSContextController::SDKCoreContext() {
  return lockQueue_->sync([this] { return activeSDKCoreContextLocked(); });
}

// Two references take part in replacing a context. The active one is weak and the next one is
// strong, so after a refresh the old context keeps being served while someone still holds it. Once
// its last user lets go, the first lookup promotes the next context, which stays strongly held so
// that it lives on between uses.
TVXSDKCoreContextRef TVXJSContextController::activeSDKCoreContextLocked() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  auto active = activeSDKCoreContext_.lock();
  if (active || !nextSDKCoreContext_) return active;
  active = nextSDKCoreContext_;
  activeSDKCoreContext_ = active;
  // A fresh collection ends the observation of the former context's refresh actions, and the
  // zeroed count keeps its time-outs from counting against the new one.
  SDKCoreObservers_ = std::make_shared<TVXObserverCollection>();
  consecutiveSDKCoreTimeouts_ = 0;
  auto weak = weakSelf();
  if (auto source = active->messageSource()) {
    SDKCoreObservers_->addObserverForName(TVXNotificationReceivedActionSDKCoreRefresh, source, tvx::OperationQueue::mainQueue(),
                                          [weak](const tvx::Notification& notification) {
                                            if (auto self = weak.lock()) self->handleRefreshAction(notification);
                                          });
  }
  // Activation runs on main and must be posted, since main may be waiting for this queue right
  // now. The block's own reference keeps the context alive until then.
  tvx::DispatchQueue::main()->async([active] { active->activate(); });
  return active;
}

// Loads a replacement while the present context stays in service; if the load fails, that context
// remains. Does nothing while another load is marked as running.
void TVXJSContextController::refreshSDKCoreContext() {
  TVX_CHECK_MAIN_THREAD();
  if (SDKCoreContextLoadInProgress_.exchange(true)) return;
  startSDKCoreContextLoad();
}

// The caller must already have set SDKCoreContextLoadInProgress_; the block at the load's end
// clears it.
void TVXJSContextController::startSDKCoreContextLoad() {
  TVX_CHECK_MAIN_THREAD();
  // The loader is copied out on the lock queue but called on main, so its work does not hold up
  // the queue.
  auto loader = lockQueue_->sync([this] { return loader_; });
  auto weak = weakSelf();
  auto eventContext = TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("sdk_core"));
  loader(eventContext, [weak](const TVXSDKCoreContextRef& context, const tvx::ErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    // setSDKCoreContext queues its work before the block below is queued. On the serial queue the
    // context is thus in place before the waiting callers are answered and the mark is cleared.
    if (context) self->setSDKCoreContext(context);
    self->lockQueue_->async([weak, context, error] {
      auto strong = weak.lock();
      if (!strong) return;
      auto waiting = std::move(strong->SDKCoreLoadCompletionHandlers_);
      // A moved-from vector has an unspecified content, so it is cleared explicitly; otherwise a
      // caller might be answered twice.
      strong->SDKCoreLoadCompletionHandlers_.clear();
      for (auto& completion : waiting) {
        answerOnGlobalQueue([completion, context, error] { completion(context, error); });
      }
      strong->SDKCoreContextLoadInProgress_ = false;
      if (context) {
        strong->consecutiveSDKCoreLoadFailures_ = 0;
      } else {
        strong->scheduleSDKCoreLoadRetryLocked();
      }
    });
  });
}

void TVXJSContextController::scheduleSDKCoreLoadRetryLocked() {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // 1, 2, 4 … seconds after each failure in a row, never more than the cap.
  const int failures = static_cast<int>(std::min<int64_t>(++consecutiveSDKCoreLoadFailures_, 16));
  // One timer at a time. A failure while a timer is pending still raises the count, so the next
  // wait is longer.
  if (SDKCoreLoadRetryPending_) return;
  SDKCoreLoadRetryPending_ = true;
  const double wait = std::min(kSDKCoreLoadRetryCapSeconds, std::ldexp(1.0, failures - 1));
  auto weak = weakSelf();
  lockQueue_->afterSeconds(wait, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the check for success, or a later run of failures could never set a timer
    // again.
    self->SDKCoreLoadRetryPending_ = false;
    // A load that succeeded meanwhile (a caller's) makes the retry moot.
    if (self->consecutiveSDKCoreLoadFailures_ == 0) return;
    tvx::DispatchQueue::main()->async([weak] {
      if (auto controller = weak.lock()) controller->refreshSDKCoreContext();
    });
  });
}

void TVXJSContextController::setSDKCoreContext(const TVXSDKCoreContextRef& context) {
  auto weak = weakSelf();
  lockQueue_->async([weak, context] {
    auto self = weak.lock();
    if (!self || !context) return;
    // Replacing the strong reference may release the old context. The lookup that follows then
    // promotes the new one at once, or leaves the old one active if someone still uses it.
    self->nextSDKCoreContext_ = context;
    self->activeSDKCoreContextLocked();
    double interval = settingSeconds(TVXSettingsKeySDKCoreRefreshInterval);
    // Each installation makes earlier refresh timers stale: a timer set with generation 1 finds 2
    // after the next context and does nothing. The number rises even when the interval is zero or
    // less, so switching refreshes off also disarms an older timer.
    uint64_t generation = ++self->SDKCoreRefreshGeneration_;
    if (interval <= 0) return;
    self->lockQueue_->afterSeconds(interval, [weak, generation] {
      auto strong = weak.lock();
      if (!strong || strong->SDKCoreRefreshGeneration_ != generation) return;
      tvx::DispatchQueue::main()->async([weak] {
        if (auto controller = weak.lock()) controller->refreshSDKCoreContext();
      });
    });
  });
}

// Moves to the lock queue, which owns the references to compare, whatever thread the notification
// came on.
void TVXJSContextController::handleSDKCoreProcessDidTerminate(const std::shared_ptr<tvx::Object>& messageSource) {
  auto weak = weakSelf();
  lockQueue_->async([weak, messageSource] {
    if (auto self = weak.lock()) self->handleSDKCoreProcessDidTerminateLocked(messageSource);
  });
}

// Drops the context that the sender belongs to and plans a new load. Also reached from
// buildAdURLDidTimeOut, which treats a page that stopped answering like one whose process ended.
void TVXJSContextController::handleSDKCoreProcessDidTerminateLocked(const std::shared_ptr<tvx::Object>& messageSource) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // Without this check a null sender would match a context whose message source is itself null.
  if (!messageSource) return;
  bool matched = false;
  if (auto active = activeSDKCoreContext_.lock(); active && active->messageSource() == messageSource) {
    activeSDKCoreContext_.reset();
    matched = true;
  }
  // Both references are checked because they are often the same context. Leaving it as the next
  // one would let the following lookup promote the dead page again.
  if (nextSDKCoreContext_ && nextSDKCoreContext_->messageSource() == messageSource) {
    nextSDKCoreContext_.reset();
    matched = true;
  }
  // A sender that is not an SDK core context may be the native ad context, so it is tried there.
  if (!matched) {
    handleNativeJSContextProcessDidTerminate(messageSource);
    return;
  }
  // Marks a load as running for the whole wait, so requests made meanwhile only join the waiting
  // list and do not get round the minimum interval. If a load is already running, its result will
  // serve as the replacement.
  if (SDKCoreContextLoadInProgress_.exchange(true)) return;
  double now = tvx::Clock::shared().secondsSinceBoot();
  // What is left of the minimum interval since the last retry. With a retry at 100 s, an interval
  // of 60 s and the time now 130 s, the wait is 100 + 60 - 130 = 30 s; at 170 s it would be
  // negative and becomes 0.
  double wait = std::max(0.0, lastSDKCoreRetryTime_ + settingSeconds(TVXSettingsKeyMinimumSDKCoreRetryInterval) - now);
  auto weak = weakSelf();
  auto retry = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->lastSDKCoreRetryTime_ = tvx::Clock::shared().secondsSinceBoot();
    // The mark must be given up here, because refreshSDKCoreContext sets it itself and would
    // return at once if it were still set.
    self->SDKCoreContextLoadInProgress_ = false;
    tvx::DispatchQueue::main()->async([weak] {
      if (auto strong = weak.lock()) strong->refreshSDKCoreContext();
    });
  };
  if (wait > 0) {
    lockQueue_->afterSeconds(wait, retry);
  } else {
    lockQueue_->async(retry);
  }
}

// One finished build ends the row, so only time-outs without a success in between add up.
void TVXJSContextController::buildAdURLDidComplete() {
  auto weak = weakSelf();
  lockQueue_->async([weak] {
    if (auto self = weak.lock()) self->consecutiveSDKCoreTimeouts_ = 0;
  });
}

// With a limit of 3, the third time-out in a row replaces the context; a limit of zero or less
// turns this off. The count covers all senders, and the sender of the last time-out decides which
// context is dropped.
void TVXJSContextController::buildAdURLDidTimeOut(const std::shared_ptr<tvx::Object>& messageSource) {
  long limit = TVXSettings::sharedInstance()->integerForKey(TVXSettingsKeyTimeoutsBeforeSDKCoreRefresh);
  if (limit <= 0) return;
  auto weak = weakSelf();
  lockQueue_->async([weak, messageSource, limit] {
    auto self = weak.lock();
    if (!self || ++self->consecutiveSDKCoreTimeouts_ < limit) return;
    self->consecutiveSDKCoreTimeouts_ = 0;
    self->handleSDKCoreProcessDidTerminateLocked(messageSource);
  });
}

void TVXJSContextController::handleRefreshAction(const tvx::Notification& notification) {
  // Only the context now active may change the paused requests. The notification arrives on main,
  // so the comparison is made by a short wait on the lock queue.
  bool fromActive = lockQueue_->sync([&] {
    auto active = activeSDKCoreContext_.lock();
    return active && notification.object && active->messageSource() == notification.object;
  });
  if (!fromActive) return;
  tvx::Value parameters = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, "parameters", TVXClass::Dictionary);
  std::string refresh = TVXObjectForKeyIfIsKindOfClass(parameters, "refresh", TVXClass::String).stringValue();
  auto sender = notification.object;
  lockQueue_->async([weak = weakSelf(), refresh, parameters, sender] {
    auto self = weak.lock();
    if (!self) return;
    // Cancel drops every paused request, whatever request id it carries, while resume drops only
    // the one it names. Any other text changes nothing.
    if (refresh == "cancel") {
      self->SDKCoreContextReferencedIDs_.clear();
      return;
    }
    std::string requestID = tvx::formatString("%lld", static_cast<long long>(TVXIntegerForKeyWithDefaultValue(parameters, "request_id", 0)));
    if (refresh == "pause") {
      auto& paused = self->SDKCoreContextReferencedIDs_;
      // The limit applies only to new ids, since pausing a known id again does not enlarge the
      // table. The oldest entry is the one with the lowest generation, that is, the one paused
      // longest ago.
      if (!paused.count(requestID) && paused.size() >= kMaxPausedRequests) {
        auto oldest = std::min_element(paused.begin(), paused.end(),
                                       [](const auto& a, const auto& b) { return a.second.generation < b.second.generation; });
        TVXPostErrorEvent(nullptr, "Too many paused requests. Dropping the oldest, %@.", oldest->first);
        paused.erase(oldest);
      }
      // Pausing an id again renews its lifetime. If request 7 is paused with generation 1 and
      // again with 2, the first timer finds 2 in the table and leaves the entry to the second
      // timer.
      uint64_t generation = ++self->pausedRequestGeneration_;
      paused[requestID] = {sender, generation};
      self->lockQueue_->afterSeconds(kPausedRequestLifetimeSeconds, [weak, requestID, generation] {
        auto self = weak.lock();
        if (!self) return;
        auto it = self->SDKCoreContextReferencedIDs_.find(requestID);
        if (it == self->SDKCoreContextReferencedIDs_.end() || it->second.generation != generation) return;
        TVXPostErrorEvent(nullptr, "Paused request %@ was neither resumed nor cancelled in time. Dropping it.", requestID);
        self->SDKCoreContextReferencedIDs_.erase(it);
      });
    } else if (refresh == "resume") {
      self->SDKCoreContextReferencedIDs_.erase(requestID);
    }
  });
}

std::vector<std::string> TVXJSContextController::referencedRequestIDs() {
  return lockQueue_->sync([this] {
    std::vector<std::string> ids;
    for (const auto& [id, source] : SDKCoreContextReferencedIDs_) ids.push_back(id);
    return ids;
  });
}

// MARK: Active-view context

void TVXJSContextController::asyncActiveViewContext(ActiveViewCompletion completion) {
  auto weak = weakSelf();
  lockQueue_->async([weak, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) {
      answerOnGlobalQueue([completion] { completion(nullptr, controllerGoneError()); });
      return;
    }
    // The request is answered from the stored context if there is one. Otherwise the caller is
    // listed first, and the refresh posted to main either starts a load or finds one running that
    // will answer it.
    if (auto context = self->activeViewContext_) {
      answerOnGlobalQueue([completion, context] { completion(context, nullptr); });
      return;
    }
    self->activeViewLoadCompletionHandlers_.push_back(std::move(completion));
    tvx::DispatchQueue::main()->async([weak] {
      if (auto strong = weak.lock()) strong->refreshActiveViewContext();
    });
  });
}

// Returns what is loaded now, or null, and starts no load.
TVXActiveViewContextRef TVXJSContextController::activeViewContext() {
  return lockQueue_->sync([this] { return activeViewContext_; });
}

// The running flag is read and written on main only, which is why the load's end posts its
// clearing there.
void TVXJSContextController::refreshActiveViewContext() {
  TVX_CHECK_MAIN_THREAD();
  if (activeViewContextLoadInProgress_) return;
  activeViewContextLoadInProgress_ = true;
  auto weak = weakSelf();
  TVXActiveViewContext::loadWithEventContext(
      TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("active_view")),
      [weak](const TVXActiveViewContextRef& context, const tvx::ErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // Queued ahead of the block below, so a request that comes after the waiting callers were
        // answered already finds the context.
        if (context) self->setActiveViewContext(context);
        self->lockQueue_->async([weak, context, error] {
          auto strong = weak.lock();
          if (!strong) return;
          auto waiting = std::move(strong->activeViewLoadCompletionHandlers_);
          strong->activeViewLoadCompletionHandlers_.clear();
          for (auto& completion : waiting) answerOnGlobalQueue([completion, context, error] { completion(context, error); });
          // Posted from the lock queue after the list is emptied. A caller listed later posts its
          // own refresh behind this one, so after a failed load that refresh finds the flag
          // cleared and can start a new load.
          tvx::DispatchQueue::main()->async([weak] {
            if (auto controller = weak.lock()) controller->activeViewContextLoadInProgress_ = false;
          });
        });
      });
}

// Stores whatever it is given: null clears the context, and the next request then loads a new one.
void TVXJSContextController::setActiveViewContext(const TVXActiveViewContextRef& context) {
  auto weak = weakSelf();
  lockQueue_->async([weak, context] {
    if (auto self = weak.lock()) self->activeViewContext_ = context;
  });
}

// MARK: Native-ad context

void TVXJSContextController::asyncNativeAdContext(NativeAdCompletion completion) {
  auto weak = weakSelf();
  lockQueue_->async([weak, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) {
      answerOnGlobalQueue([completion] { completion(nullptr, controllerGoneError()); });
      return;
    }
    if (auto context = self->nativeAdContext_) {
      answerOnGlobalQueue([completion, context] { completion(context, nullptr); });
      return;
    }
    self->nativeAdLoadCompletionHandlers_.push_back(std::move(completion));
    tvx::DispatchQueue::main()->async([weak] {
      if (auto strong = weak.lock()) strong->loadNativeAdContext();
    });
  });
}

// Null until a load has succeeded and again after the page's process has ended; asking here starts
// no load.
TVXJSContextRef TVXJSContextController::nativeAdContext() {
  return lockQueue_->sync([this] { return nativeAdContext_; });
}

// Serves first requests as well as timed refreshes. During a refresh the old context stays
// installed and is replaced only if the load succeeds.
void TVXJSContextController::loadNativeAdContext() {
  TVX_CHECK_MAIN_THREAD();
  if (nativeAdContextLoadInProgress_.exchange(true)) return;
  auto weak = weakSelf();
  TVXLoadNativeAdsJSContext(TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("native_js")), {},
                            [weak](const TVXJSContextRef& context, const tvx::ErrorRef& error) {
                              auto self = weak.lock();
                              if (!self) return;
                              self->lockQueue_->async([weak, context, error] {
                                auto strong = weak.lock();
                                if (!strong) return;
                                // This already runs on the lock queue, so the context is installed
                                // within this step. Queued instead, it would leave a gap in which
                                // a request finds no context and starts another load.
                                if (context) strong->setNativeAdContext(context);
                                auto waiting = std::move(strong->nativeAdLoadCompletionHandlers_);
                                strong->nativeAdLoadCompletionHandlers_.clear();
                                for (auto& completion : waiting) {
                                  answerOnGlobalQueue([completion, context, error] { completion(context, error); });
                                }
                                strong->nativeAdContextLoadInProgress_ = false;
                              });
                            });
}

// Null is ignored, so a context can be replaced here but not cleared. May be called on any thread:
// the work runs at once on the lock queue and is queued from elsewhere.
void TVXJSContextController::setNativeAdContext(const TVXJSContextRef& context) {
  auto weak = weakSelf();
  auto install = [weak, context] {
    auto self = weak.lock();
    if (!self || !context) return;
    self->nativeAdContextObservers_ = std::make_shared<TVXObserverCollection>();
    self->nativeAdContext_ = context;
    double interval = settingSeconds(TVXSettingsKeyNativeAdContextRefreshInterval);
    // As with the SDK core, a newer context or the end of the page's process changes the number
    // and makes this timer do nothing.
    uint64_t generation = ++self->nativeAdRefreshGeneration_;
    if (interval <= 0) return;
    self->lockQueue_->afterSeconds(interval, [weak, generation] {
      auto strong = weak.lock();
      if (!strong || strong->nativeAdRefreshGeneration_ != generation) return;
      tvx::DispatchQueue::main()->async([weak] {
        if (auto controller = weak.lock()) controller->loadNativeAdContext();
      });
    });
  };
  if (lockQueue_->isCurrent()) {
    install();
  } else {
    lockQueue_->async(install);
  }
}

void TVXJSContextController::handleNativeJSContextProcessDidTerminate(const std::shared_ptr<tvx::Object>& sender) {
  TVX_CHECK_ON_QUEUE(lockQueue_);
  // The sender is compared with the context itself, because this context is loaded without a
  // separate message source and so sends its own notifications.
  if (!nativeAdContext_ || sender != nativeAdContext_) return;
  nativeAdContext_.reset();
  nativeAdContextObservers_ = std::make_shared<TVXObserverCollection>();
  // Stops the refresh timer of the context just dropped. Nothing is reloaded here; the next
  // asyncNativeAdContext call finds no context and starts the load.
  ++nativeAdRefreshGeneration_;
}
