// The process-wide owner of the shared script contexts: the SDK core context, the active-view
// context and the native-ad context. Hands each out asynchronously, loads it on first demand
// (one load at a time, every waiting request answered together), replaces the SDK core and
// native-ad contexts periodically and reloads the SDK core context after its web content dies
// or after repeated time-outs, at most once per minimum retry interval.
// Any thread; loads start on the main thread; completions arrive on a global queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TVXEventContext.h"
#include "foundation/TVXObserverCollection.h"
#include "measurement/TVXMeasurementServices.h"
#include "platform/foundation/Dispatch.h"
#include "web/TVXJSContext.h"

// What the controller needs of an SDK core context; the SDK core module provides the real one
// and installs its loader with setSDKCoreContextLoader.
class TVXSDKCoreContextInterface {
 public:
  virtual ~TVXSDKCoreContextInterface() = default;
  // The page's script context: the sender of its actions and of its terminate notification.
  virtual std::shared_ptr<tvx::Object> messageSource() const = 0;
  // Reloads saved state into the page and asks for fresh SDK core constants. Main thread.
  virtual void activate() = 0;
};
using TVXSDKCoreContextRef = std::shared_ptr<TVXSDKCoreContextInterface>;
using TVXSDKCoreContextCompletion = std::function<void(const TVXSDKCoreContextRef& context, const tvx::ErrorRef& error)>;
// Loads a new SDK core context under the event context and completes once (any queue).
using TVXSDKCoreContextLoader = std::function<void(const TVXEventContextRef& eventContext, TVXSDKCoreContextCompletion completion)>;
// The loader every new controller starts with (the SDK core module installs it when loaded).
void TVXSetDefaultSDKCoreContextLoader(TVXSDKCoreContextLoader loader);

class TVXAnalyticsEventMonitor;

// The active-view script context (the page behind the setting av_html_url), with an analytics
// event monitor for the events its script sends.
class TVXActiveViewContext : public TVXActiveViewContextInterface {
 public:
  using Completion = std::function<void(const std::shared_ptr<TVXActiveViewContext>& context, const tvx::ErrorRef& error)>;
  using UpdateCompletion = TVXActiveViewContextInterface::UpdateCompletion;
  // Loads the page into a new context; completes on the main thread. Refuses a URL that is not
  // https.
  static void loadWithEventContext(const TVXEventContextRef& eventContext, Completion completion);
  const TVXJSContextRef& JSContext() const { return JSContext_; }
  // Keeps the context and makes its analytics event monitor (no ad, the context as source).
  void setJSContext(TVXJSContextRef context);

  // Hands the signals to the page's tavrix.zeph.activeview.getActiveViewResponseUsingUpdate
  // (with active_view_async_js on, its async form ZEPH_handleActiveViewUpdateWithResponse) and
  // completes on the main thread with what the page answers. Nil signals: an error event and
  // (nil, nil). Any thread.
  void updateActiveViewWithSignals(const std::optional<tvx::Value>& signals, UpdateCompletion completionHandler) override;

 private:
  TVXJSContextRef JSContext_;
  std::shared_ptr<TVXAnalyticsEventMonitor> analyticsEventMonitor_;
};
using TVXActiveViewContextRef = std::shared_ptr<TVXActiveViewContext>;

// Loads the native-ads page (setting native_ad_html_url, https only) into a new context with
// the given message source (the context itself when empty); completes on the main thread.
void TVXLoadNativeAdsJSContext(const TVXEventContextRef& eventContext, std::weak_ptr<tvx::Object> messageSource,
                               std::function<void(const TVXJSContextRef& context, const tvx::ErrorRef& error)> completion);

class TVXJSContextController : public tvx::Object {
 public:
  // The longest wait before a failed SDK core load is tried again.
  static constexpr double kSDKCoreLoadRetryCapSeconds = 30;
  using SDKCoreCompletion = TVXSDKCoreContextCompletion;
  using ActiveViewCompletion = TVXActiveViewContext::Completion;
  using NativeAdCompletion = std::function<void(const TVXJSContextRef& context, const tvx::ErrorRef& error)>;

  static std::shared_ptr<TVXJSContextController> sharedInstance();
  TVXJSContextController();
  // Observes dying web content; called once the controller is shared.
  void startObserving();
  ~TVXJSContextController() override;

  // Installs how SDK core contexts are loaded (the SDK core module does at start-up).
  void setSDKCoreContextLoader(TVXSDKCoreContextLoader loader);

  void asyncSDKCoreContext(SDKCoreCompletion completion);
  TVXSDKCoreContextRef SDKCoreContext();
  void asyncActiveViewContext(ActiveViewCompletion completion);
  TVXActiveViewContextRef activeViewContext();
  void asyncNativeAdContext(NativeAdCompletion completion);
  TVXJSContextRef nativeAdContext();

  // Start a load. Main thread.
  void refreshSDKCoreContext();
  void refreshActiveViewContext();
  void loadNativeAdContext();

  void setSDKCoreContext(const TVXSDKCoreContextRef& context);
  void setActiveViewContext(const TVXActiveViewContextRef& context);
  void setNativeAdContext(const TVXJSContextRef& context);

  // The server request reports the SDK core script's ad URL builds.
  void buildAdURLDidComplete();
  void buildAdURLDidTimeOut(const std::shared_ptr<tvx::Object>& messageSource);

  void handleSDKCoreProcessDidTerminate(const std::shared_ptr<tvx::Object>& messageSource);
  void handleRefreshAction(const tvx::Notification& notification);

  // The request IDs whose pages are held alive ("pause" refresh actions), until "resume" or
  // "cancel", for at most kPausedRequestLifetimeSeconds (platform clock) and at most
  // kMaxPausedRequests at once; the oldest goes first, with an error event.
  static constexpr size_t kMaxPausedRequests = 100;
  static constexpr double kPausedRequestLifetimeSeconds = 300;
  std::vector<std::string> referencedRequestIDs();
  const tvx::DispatchQueueRef& lockQueue() const { return lockQueue_; }

 private:
  // Runs the loader; the caller has marked a load in progress. Main thread.
  void startSDKCoreContextLoad();
  // On the lock queue.
  TVXSDKCoreContextRef activeSDKCoreContextLocked();
  void handleSDKCoreProcessDidTerminateLocked(const std::shared_ptr<tvx::Object>& messageSource);
  // After a failed SDK core load: one more load after a back-off that doubles with each failure
  // in a row, up to kSDKCoreLoadRetryCapSeconds.
  void scheduleSDKCoreLoadRetryLocked();
  void handleNativeJSContextProcessDidTerminate(const std::shared_ptr<tvx::Object>& sender);
  std::weak_ptr<TVXJSContextController> weakSelf() {
    return std::static_pointer_cast<TVXJSContextController>(shared_from_this());
  }

  tvx::DispatchQueueRef lockQueue_;
  TVXSDKCoreContextLoader loader_;
  std::weak_ptr<TVXSDKCoreContextInterface> activeSDKCoreContext_;
  TVXSDKCoreContextRef nextSDKCoreContext_;
  std::vector<SDKCoreCompletion> SDKCoreLoadCompletionHandlers_;
  std::atomic<bool> SDKCoreContextLoadInProgress_{false};
  std::shared_ptr<TVXObserverCollection> SDKCoreObservers_;
  std::shared_ptr<TVXObserverCollection> observers_;
  struct PausedRequest {
    std::shared_ptr<tvx::Object> messageSource;
    uint64_t generation = 0;  // order of the pauses; also tells a later pause of the same ID
  };
  std::map<std::string, PausedRequest> SDKCoreContextReferencedIDs_;
  uint64_t pausedRequestGeneration_ = 0;
  bool activeViewContextLoadInProgress_ = false;  // main thread
  std::vector<ActiveViewCompletion> activeViewLoadCompletionHandlers_;
  double lastSDKCoreRetryTime_ = -1e18;
  int64_t consecutiveSDKCoreTimeouts_ = 0;
  int64_t consecutiveSDKCoreLoadFailures_ = 0;
  bool SDKCoreLoadRetryPending_ = false;
  // Each installed context's refresh timer carries the generation it was armed in; a newer
  // installation ends the older chain.
  uint64_t SDKCoreRefreshGeneration_ = 0;
  uint64_t nativeAdRefreshGeneration_ = 0;
  std::atomic<bool> nativeAdContextLoadInProgress_{false};
  std::shared_ptr<TVXObserverCollection> nativeAdContextObservers_;
  std::vector<NativeAdCompletion> nativeAdLoadCompletionHandlers_;
  TVXActiveViewContextRef activeViewContext_;
  TVXJSContextRef nativeAdContext_;
};
