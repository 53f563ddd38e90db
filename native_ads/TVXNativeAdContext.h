// The native side of the native-ads page for one load or one ad: the page's script context, the
// ad's event context and, for a context that shares the process-wide page, the message key the
// page tags the ad's messages with. It offers typed calls into the page: preprocess the
// server's native JSON, report impressions and clicks, fetch the signals of custom-rendered
// impressions and clicks, and forward one-point-five clicks.
// Calls may be made from any thread (the page's function objects move them to the main
// thread); creation completions, results and the message-key registration run on the main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "web/TVXJSContext.h"
#include "web/TVXJavascriptEvaluating.h"

// The page functions and their asynchronous entries.
extern const char* const TVXNativeAdsFunctionPreprocess;               // "tavrix.zeph.nativeAds.preProcessJson"
extern const char* const TVXNativeAdsAsyncEntryPreprocess;             // "ZEPH_preProcessNativeJson"
extern const char* const TVXNativeAdsFunctionImpression;               // "tavrix.zeph.nativeAds.handleImpression"
extern const char* const TVXNativeAdsAsyncEntryImpression;             // "ZEPH_handleNativeImpression"
extern const char* const TVXNativeAdsFunctionClick;                    // "tavrix.zeph.nativeAds.handleClick"
extern const char* const TVXNativeAdsAsyncEntryClick;                  // "ZEPH_handleNativeClick"
extern const char* const TVXNativeAdsFunctionCustomImpressionSignals;  // "tavrix.zeph.nativeAds.getPublisherCustomRenderedImpressionSignals"
extern const char* const TVXNativeAdsAsyncEntryCustomImpressionSignals;  // "ZEPH_getPublisherCustomRenderedImpressionSignals"
extern const char* const TVXNativeAdsFunctionCustomClickSignals;         // "tavrix.zeph.nativeAds.getPublisherCustomRenderedClickSignals"
extern const char* const TVXNativeAdsAsyncEntryCustomClickSignals;       // "ZEPH_getPublisherCustomRenderedClickSignals"
extern const char* const TVXNativeAdsFunctionSendMessageToNativeJs;      // "sendMessageToNativeJs"

class TVXNativeAdContext : public tvx::Object, public TVXEventContextSource, public TVXJavascriptEvaluating {
 public:
  using Completion = std::function<void(const std::shared_ptr<TVXNativeAdContext>& context, const tvx::ErrorRef& error)>;
  // The page's result (or null) and an error.
  using ResultCompletion = std::function<void(const tvx::Value& result, const tvx::ErrorRef& error)>;

  // A context with a native-ads page of its own (setting native_ad_html_url, web view
  // configuration native_preprocess_wv_config) and this context as its message source. The
  // completion runs once, on the main queue, with the context or the load's error.
  static void loadWithEventContext(const TVXEventContextRef& eventContext, Completion completion);
  // A context on the process-wide native-ads page, registered for the notification key. The
  // completion runs once, on the main queue.
  static void loadSharedInstanceWithEventContext(const TVXEventContextRef& eventContext, const std::string& notificationKey,
                                                 Completion completion);

  static std::shared_ptr<TVXNativeAdContext> create(TVXEventContextRef eventContext, std::optional<std::string> notificationKey);
  TVXNativeAdContext(TVXEventContextRef eventContext, std::optional<std::string> notificationKey);
  // With a notification key, unregisters it from the script context on the main queue.
  ~TVXNativeAdContext() override;

  // Keeps the script context; with a notification key, registers this context as the source of
  // the key's messages on the main queue.
  void setJSContext(TVXJSContextRef JSContext);
  TVXJSContextRef JSContext() const;
  const std::optional<std::string>& notificationKey() const { return notificationKey_; }

  TVXEventContextRef context() const override { return eventContext_; }
  // Forwarded to the script context.
  void asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) override;

  // Hands {"response": json, "sdk_params": {...}} to the page; the result's "json" is the
  // preprocessed ad. Nil JSON: an error event and internal error 22 at once.
  void preprocessNativeAdDictionary(const std::optional<tvx::Value>& nativeJSON, ResultCompletion completionHandler);
  // Nil or empty parameters: an error event and no call.
  void handleImpression(const std::optional<tvx::Value>& parameters);
  void handleClick(const std::optional<tvx::Value>& parameters);
  // The signals of an impression or click the app renders and reports itself. Nil or empty
  // info: an error event and internal error 22.
  void handleCustomRenderedNativeImpression(const std::optional<tvx::Value>& info, ResultCompletion completionHandler);
  void handleCustomRenderedNativeClick(const std::optional<tvx::Value>& info, ResultCompletion completionHandler);
  // Sends the parameters with "messageType" "onePointFiveClick" to the page's
  // sendMessageToNativeJs; no answer.
  void handleOnePointFiveClick(const tvx::Value& parameters);

 private:
  void callPageFunction(const char* function, const char* asyncEntry, bool asyncSetting, const tvx::Value& argument,
                        ResultCompletion completion);

  const TVXEventContextRef eventContext_;
  const std::optional<std::string> notificationKey_;
  mutable std::mutex mutex_;
  TVXJSContextRef JSContext_;
};
using TVXNativeAdContextRef = std::shared_ptr<TVXNativeAdContext>;
