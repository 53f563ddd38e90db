/*
 * Connects a native ad to the script page that processes it. A load creates a context, attaches
 * the page on the main queue and then completes; with a notification key the page is the shared
 * one, and the context registers as message source under that key until it is destroyed.
 * Preprocessing, impressions, clicks and custom-rendered signals go through callPageFunction,
 * which chooses how to call the page, while the click confirmation is sent as a message. The mutex
 * guards only the page reference, which is copied out and then used without the lock.
 */
#include "native_ads/TVXNativeAdContext.h"

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ProcessInfo.h"
#include "web/TVXJSContextController.h"

// The names come in pairs: the dotted one finds the function object, and the ZEPH_ one is the
// entry passed to that object when the asynchronous form is used. The message function at the end
// has no partner because it does not go through callPageFunction.
const char* const TVXNativeAdsFunctionPreprocess = "tavrix.zeph.nativeAds.preProcessJson";
const char* const TVXNativeAdsAsyncEntryPreprocess = "ZEPH_preProcessNativeJson";
const char* const TVXNativeAdsFunctionImpression = "tavrix.zeph.nativeAds.handleImpression";
const char* const TVXNativeAdsAsyncEntryImpression = "ZEPH_handleNativeImpression";
const char* const TVXNativeAdsFunctionClick = "tavrix.zeph.nativeAds.handleClick";
const char* const TVXNativeAdsAsyncEntryClick = "ZEPH_handleNativeClick";
const char* const TVXNativeAdsFunctionCustomImpressionSignals = "tavrix.zeph.nativeAds.getPublisherCustomRenderedImpressionSignals";
const char* const TVXNativeAdsAsyncEntryCustomImpressionSignals = "ZEPH_getPublisherCustomRenderedImpressionSignals";
const char* const TVXNativeAdsFunctionCustomClickSignals = "tavrix.zeph.nativeAds.getPublisherCustomRenderedClickSignals";
const char* const TVXNativeAdsAsyncEntryCustomClickSignals = "ZEPH_getPublisherCustomRenderedClickSignals";
const char* const TVXNativeAdsFunctionSendMessageToNativeJs = "sendMessageToNativeJs";

namespace {

// Used for every error created here, so only the description tells a missing page from empty
// parameters.
constexpr long kEmptyParametersErrorCode = 22;

// "11.8.0" of the SDK's version string.
std::string shortVersionString() {
  std::string full = TVXSDKVersionString;
  // Takes what follows the last 'v', so "sdk-v11.8.0" gives "11.8.0". A string without a 'v' is
  // returned whole.
  size_t v = full.rfind('v');
  return v == std::string::npos ? full : full.substr(v + 1);
}

// Absent, null, an empty dictionary and an empty array count as empty. Other values do not, not
// even 0, false or an empty string.
bool isEmpty(const std::optional<tvx::Value>& parameters) {
  if (!parameters || parameters->isNull()) return true;
  if (parameters->isDictionary()) return parameters->dictionaryValue().empty();
  if (parameters->isArray()) return parameters->arrayValue().empty();
  return false;
}

}  // namespace

void TVXNativeAdContext::loadWithEventContext(const TVXEventContextRef& eventContext, Completion completion) {
  tvx::OnceCallback<const TVXNativeAdContextRef&, const tvx::ErrorRef&> done(std::move(completion));
  // Without a key the context neither registers as a message source nor has anything to unregister
  // later.
  auto context = create(eventContext, std::nullopt);
  TVXLoadNativeAdsJSContext(eventContext, context, [context, done](const TVXJSContextRef& JSContext, const tvx::ErrorRef& error) {
    TVXDispatchAsyncSafeMainQueue([context, done, JSContext, error] {
      // A missing page counts as a failure even without an error, so the completion gets either a
      // context or an error, never neither.
      if (error || !JSContext) {
        done(nullptr, error ? error : TVXErrorWithInternalCodeAndDescription(kEmptyParametersErrorCode, "No native ads page."));
        return;
      }
      // Attached before completing, so the receiver can call the page straight away.
      context->setJSContext(JSContext);
      done(context, nullptr);
    });
  });
}

void TVXNativeAdContext::loadSharedInstanceWithEventContext(const TVXEventContextRef& eventContext, const std::string& notificationKey,
                                                            Completion completion) {
  tvx::OnceCallback<const TVXNativeAdContextRef&, const tvx::ErrorRef&> done(std::move(completion));
  TVXJSContextController::sharedInstance()->asyncNativeAdContext(
      [eventContext, notificationKey, done](const TVXJSContextRef& JSContext, const tvx::ErrorRef& error) {
        TVXDispatchAsyncSafeMainQueue([eventContext, notificationKey, done, JSContext, error] {
          if (error || !JSContext) {
            done(nullptr, error ? error : TVXErrorWithInternalCodeAndDescription(kEmptyParametersErrorCode, "No native ads page."));
            return;
          }
          // Created only once the shared page is there, so a failed load leaves no context and no
          // registered key behind.
          auto context = create(eventContext, notificationKey);
          context->setJSContext(JSContext);
          done(context, nullptr);
        });
      });
}

std::shared_ptr<TVXNativeAdContext> TVXNativeAdContext::create(TVXEventContextRef eventContext, std::optional<std::string> notificationKey) {
  return std::make_shared<TVXNativeAdContext>(std::move(eventContext), std::move(notificationKey));
}

TVXNativeAdContext::TVXNativeAdContext(TVXEventContextRef eventContext, std::optional<std::string> notificationKey)
    : eventContext_(std::move(eventContext)), notificationKey_(std::move(notificationKey)) {}

TVXNativeAdContext::~TVXNativeAdContext() {
  // A page of its own needs no cleanup; only a shared page holds a registration.
  if (!notificationKey_) return;
  TVXJSContextRef JSContext;
  {
    std::lock_guard lock(mutex_);
    JSContext = std::move(JSContext_);
  }
  // The block below runs after this object is gone, so it works on copies of the page reference
  // and the key.
  if (!JSContext) return;
  // The block keeps the script context alive until the key is gone.
  tvx::DispatchQueue::main()->async([JSContext, key = *notificationKey_] { JSContext->unregisterMessageHandlerForKey(key); });
}

// Stores the page and, for a shared one, registers this context under its key. Needs an object
// owned by a shared pointer, because it takes a weak reference to itself.
void TVXNativeAdContext::setJSContext(TVXJSContextRef JSContext) {
  {
    std::lock_guard lock(mutex_);
    JSContext_ = JSContext;
  }
  if (!notificationKey_ || !JSContext) return;
  auto weakSelf = tvx::weakFrom(this);
  TVXDispatchAsyncSafeMainQueue([weakSelf, JSContext, key = *notificationKey_] {
    // A context destroyed before this block runs is not registered, which would otherwise leave an
    // entry after its unregistration.
    auto self = weakSelf.lock();
    if (!self) return;
    JSContext->registerMessageSourceForKey(std::static_pointer_cast<tvx::Object>(self), key);
  });
}

// The returned reference keeps the page alive for the caller even if the context lets go of it
// meanwhile.
TVXJSContextRef TVXNativeAdContext::JSContext() const {
  std::lock_guard lock(mutex_);
  return JSContext_;
}

void TVXNativeAdContext::asyncEvaluateFunction(const std::string& name, const std::optional<tvx::Value>& parameters) {
  // Without a page the call is silently dropped.
  if (auto JSContext = this->JSContext()) JSContext->asyncEvaluateFunction(name, parameters);
}

void TVXNativeAdContext::callPageFunction(const char* function, const char* asyncEntry, bool asyncSetting, const tvx::Value& argument,
                                          ResultCompletion completion) {
  // Noted before the completion is replaced and moved from, since the choice below depends on what
  // the caller passed.
  const bool expectsAnswer = bool(completion);
  if (!expectsAnswer) completion = [](const tvx::Value&, const tvx::ErrorRef&) {};
  tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&> done(std::move(completion));
  // With nobody waiting for a result, the page may leave the call unanswered.
  if (!expectsAnswer) done.allowDropping();
  auto JSContext = this->JSContext();
  auto functionObject = JSContext ? JSContext->functionWithName(function) : nullptr;
  // Covers both a missing page and a page without this function. The error is delivered on the
  // main queue.
  if (!functionObject) {
    TVXDispatchAsyncSafeMainQueue([done] {
      done(tvx::Value(), TVXErrorWithInternalCodeAndDescription(kEmptyParametersErrorCode, "The native ads page is gone."));
    });
    return;
  }
  auto answered = [done](const tvx::Value& result, const tvx::ErrorRef& error) { done(result, error); };
  // Both conditions are needed: with the setting on but a system older than 14.0, the function
  // object is still called directly.
  if (asyncSetting && tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0})) {
    functionObject->callFunctionWithName(asyncEntry, argument, answered);
  } else {
    functionObject->callWithArguments(argument, answered);
  }
}

void TVXNativeAdContext::preprocessNativeAdDictionary(const std::optional<tvx::Value>& nativeJSON, ResultCompletion completionHandler) {
  // Checks for null only, unlike the other calls, so an empty dictionary is still passed to the
  // page.
  if (!nativeJSON || nativeJSON->isNull()) {
    TVXPostErrorEvent(eventContext_, "Parameters passed for preprocessing native ad JSON must not be nil");
    if (completionHandler) {
      // Runs within this call, on the caller's thread, whereas a missing page is reported through
      // the main queue.
      completionHandler(tvx::Value(), TVXErrorWithInternalCodeAndDescription(kEmptyParametersErrorCode, "Empty native ad JSON."));
    }
    return;
  }
  // The ad JSON is wrapped under "response", with the SDK's parameters beside it.
  tvx::Value argument = tvx::Value::dictionary(
      {{"response", *nativeJSON}, {"sdk_params", tvx::Value::dictionary({{"sdk_version", shortVersionString()}, {"is_pentrel", true}})}});
  callPageFunction(TVXNativeAdsFunctionPreprocess, TVXNativeAdsAsyncEntryPreprocess,
                   tvx::setting(tvx::settings::PreProcessNativeAsyncJavascriptFunction), argument, std::move(completionHandler));
}

void TVXNativeAdContext::handleImpression(const std::optional<tvx::Value>& parameters) {
  // There is no completion to inform, so empty parameters show up only as an error event.
  if (isEmpty(parameters)) {
    TVXPostErrorEvent(eventContext_, "Parameters passed for handle impression must be non-empty.");
    return;
  }
  callPageFunction(TVXNativeAdsFunctionImpression, TVXNativeAdsAsyncEntryImpression,
                   tvx::setting(tvx::settings::NativeImpressionAsyncJavascriptFunction), *parameters, nullptr);
}

void TVXNativeAdContext::handleClick(const std::optional<tvx::Value>& parameters) {
  if (isEmpty(parameters)) {
    TVXPostErrorEvent(eventContext_, "Parameters passed for handle click must be non-empty.");
    return;
  }
  callPageFunction(TVXNativeAdsFunctionClick, TVXNativeAdsAsyncEntryClick, tvx::setting(tvx::settings::NativeClickAsyncJavascriptFunction),
                   *parameters, nullptr);
}

void TVXNativeAdContext::handleCustomRenderedNativeImpression(const std::optional<tvx::Value>& info, ResultCompletion completionHandler) {
  // Unlike handleImpression, a caller is waiting for the signals, so empty info also ends in a
  // completion with an error.
  if (isEmpty(info)) {
    TVXPostErrorEvent(eventContext_, "Parameters passed for handle impression must be non-empty.");
    if (completionHandler) {
      completionHandler(tvx::Value(), TVXErrorWithInternalCodeAndDescription(kEmptyParametersErrorCode, "Empty impression info."));
    }
    return;
  }
  callPageFunction(TVXNativeAdsFunctionCustomImpressionSignals, TVXNativeAdsAsyncEntryCustomImpressionSignals,
                   tvx::setting(tvx::settings::CustomNativeImpressionAsyncJavascriptFunction), *info, std::move(completionHandler));
}

void TVXNativeAdContext::handleCustomRenderedNativeClick(const std::optional<tvx::Value>& info, ResultCompletion completionHandler) {
  if (isEmpty(info)) {
    TVXPostErrorEvent(eventContext_, "Parameters passed for handle click must be non-empty.");
    if (completionHandler) {
      completionHandler(tvx::Value(), TVXErrorWithInternalCodeAndDescription(kEmptyParametersErrorCode, "Empty click info."));
    }
    return;
  }
  callPageFunction(TVXNativeAdsFunctionCustomClickSignals, TVXNativeAdsAsyncEntryCustomClickSignals,
                   tvx::setting(tvx::settings::CustomNativeClickAsyncJavascriptFunction), *info, std::move(completionHandler));
}

void TVXNativeAdContext::handleOnePointFiveClick(const tvx::Value& parameters) {
  // Anything but a dictionary is treated as empty, so the message still goes out with its type
  // alone.
  tvx::Value message = parameters.isDictionary() ? parameters : tvx::Value::dictionary();
  tvx::Dictionary fields = message.dictionaryValue();
  // Set last, so it replaces a "messageType" the caller may have put in.
  fields["messageType"] = "onePointFiveClick";
  asyncEvaluateFunction(TVXNativeAdsFunctionSendMessageToNativeJs, tvx::Value(std::move(fields)));
}
