/*
 * Loads the SDK core page into a script context, checks that it may be used, and carries calls and
 * answers between native code and the page's JavaScript. A load takes its URL from the settings
 * and goes through the web view, through the URL session, or through the URL session with a
 * signature check. The three routes meet in one load handler, which probes the page before the
 * caller gets the wrapper. Calls that need an answer go through callFunction, which picks the
 * classic or the async form. Constants from the page are split into SDK and adapter settings,
 * stored and then announced. The process shares one monitor maker, guarded by a mutex, and one
 * flag for the key report.
 */
#include "core/TVXSDKCoreContext.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplication.h"
#include "foundation/TVXBase64.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXJSON.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXURLSession.h"
#include "foundation/TVXURLUtilities.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/foundation/UTF8.h"
#include "platform/security/PublicKey.h"
#include "settings/TVXAdapterSettings.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "settings/TVXSettingsDefaults.h"
#include "settings/TVXSettingsValueConversion.h"
#include "signals/TVXSignals.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

constexpr char kNetworkErrorText[] = "Got a network error requesting SDK Core.";
constexpr char kNotHTTPText[] = "Did not get an HTTP response.";
constexpr char kInvalidSignatureText[] = "SDK Core signature was invalid.";
constexpr char kNotUTF8Text[] = "SDK Core was not valid UTF-8 text.";
constexpr char kAdapterKeyPrefix[] = "adapter:";
constexpr char kExperimentIDSuffix[] = "experiment_id";

// Whether the console line about an unusable signing key went out in this process.
std::atomic<bool>& unusableKeyReported() {
  // Allocated once and not freed, so the flag can still be used while other statics are being
  // destroyed. The function-local static also makes it usable from the hook registered below,
  // whatever the initialization order.
  static auto* reported = new std::atomic<bool>(false);
  return *reported;
}
// Clears the flag on a reset, so that the console line can appear once more afterwards.
const bool kUnusableKeyResetRegistered = tvx::registerResetHook("core.sdk-core-key-report", [] { unusableKeyReported() = false; });

// Load failures share code 8. Failed calls carry 3 and a cancelled load 22, so the kinds stay
// distinguishable.
tvx::ErrorRef loadError(const std::string& text) { return TVXErrorWithInternalCodeAndDescription(8, text); }

std::mutex& makerMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
// Returns a bare reference: hold makerMutex() while reading or replacing the maker.
TVXPersistentStateMonitorMaker& monitorMaker() {
  static auto* maker = new TVXPersistentStateMonitorMaker();
  return *maker;
}

// The page URL of a setting: it must parse, and only https may load the SDK core.
std::optional<tvx::URL> securePageURL(std::string_view key, const char* unparsableText, tvx::ErrorRef* error) {
  std::string text = TVXSettings::sharedInstance()->stringForKey(key);
  auto url = TVXURLFromString(text);
  // Text that parses but names no host is refused with the caller's message as well.
  if (!url || !url->host() || url->host()->empty()) {
    *error = loadError(unparsableText);
    return std::nullopt;
  }
  if (!TVXIsURLSchemeEqualToString(url, "https")) {
    *error = loadError("SDK Core must be loaded over https. URL: " + text);
    return std::nullopt;
  }
  return url;
}

// The checks every fetched page passes: a transport error as it came, then response, HTTP and
// status. Null when the page may be used.
tvx::ErrorRef responseError(const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body,
                            const tvx::ErrorRef& error) {
  if (error) return error;
  // Both parts are required. A null result therefore promises a response and a body, and
  // fetchPageText dereferences the body on the strength of that.
  if (!response || !body) return loadError(kNetworkErrorText);
  long status = response->statusCode();
  if (status <= 0) return loadError(kNotHTTPText);
  // Only 2xx passes: 200 and 204 do, 304 and 404 do not.
  if (status < 200 || status > 299) {
    return loadError("Invalid HTTP status code when requesting SDK Core. Code: " + std::to_string(status));
  }
  return nullptr;
}

// What the page's script must define to be an SDK core: the entry point of its activation.
constexpr char kPageProbeScript[] = "typeof ZEPH_reloadSavedState === 'function'";
constexpr char kNotSDKCoreText[] = "The SDK Core page did not answer its first script call.";

// The load handler that answers the wrapper, which is held until the load ends. A page that
// loaded but does not answer the probe (an error page, junk) is a failed load, so that callers do
// not wait out every call's time-out against it.
TVXJSContext::LoadHandler heldUntilLoaded(const std::shared_ptr<TVXSDKCoreContext>& wrapper, TVXSDKCoreContext::LoadCompletion completion) {
  return [hold = TVXHoldDuringLoad(wrapper), completion](const tvx::ErrorRef& error) {
    // Taking the hold moves ownership from the load handler to this local. From here the probe's
    // callback keeps the wrapper alive; a hold that is already empty is reported as a cancelled
    // load.
    auto loaded = std::static_pointer_cast<TVXSDKCoreContext>(TVXTakeLoadHold(hold));
    if (error || !loaded) {
      completion(nullptr, error ? error : TVXErrorWithInternalCodeAndDescription(22, "Load cancelled."));
      return;
    }
    const auto& controller = loaded->JSContext() ? loaded->JSContext()->webViewController() : nullptr;
    if (!controller) {
      completion(nullptr, loadError(kNotSDKCoreText));
      return;
    }
    // The callback captures the wrapper, because nothing else here would keep the page alive until
    // the answer comes.
    controller->asyncEvaluateJavaScriptFromString(kPageProbeScript, [loaded, completion](const tvx::Value& result,
                                                                                         const tvx::ErrorRef& probeError) {
      // The answer must be a real boolean true. An error, null, a number or false all count as a
      // page that is not an SDK core.
      if (probeError || !result.isBool() || !result.boolValue()) {
        completion(nullptr, loadError(kNotSDKCoreText));
      } else {
        completion(loaded, nullptr);
      }
    });
  };
}

// The web view's main document passes the same status check as a fetched page.
tvx::ErrorRef mainDocumentError(const tvx::WebResponse& response) {
  // There is no separate case for a status of 0 as in responseError; it fails here with "Code: 0".
  if (response.statusCode >= 200 && response.statusCode <= 299) return nullptr;
  return loadError("Invalid HTTP status code when requesting SDK Core. Code: " + std::to_string(response.statusCode));
}

// Makes the wrapper around a new script context and loads the HTML into it.
void loadHTML(const std::string& html, const std::string& baseURL, const TVXEventContextRef& eventContext,
              TVXSDKCoreContext::LoadCompletion completion) {
  auto context = TVXJSContext::create(TVXWebViewConfiguration::fromSetting(TVXSettingsKeySDKCoreWebViewConfiguration), eventContext);
  auto wrapper = TVXSDKCoreContext::create();
  // The context is set before the load starts, so that the persistent state monitor exists before
  // the page runs and the load handler finds the context in the wrapper.
  wrapper->setJSContext(context);
  context->loadWithHTMLString(html, baseURL, heldUntilLoaded(wrapper, completion));
}

// Accepts "ab-_=" and refuses "ab+/", so a signature in the standard base64 alphabet fails here
// whatever the decoder would tolerate. Empty text passes, which is why the caller tests for that
// first.
bool isWebSafeBase64(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '=';
    if (!ok) return false;
  }
  return true;
}

// The page's "error" is used only when it is a string; otherwise the error has its code and no
// text from the page.
tvx::ErrorRef callFailure(const tvx::Value& result) {
  tvx::Value text = result["error"];
  return TVXErrorWithInternalCodeAndDescription(3, text.isString() ? std::optional<std::string>(text.stringValue()) : std::nullopt);
}

}  // namespace

// The body has the form milliseconds, colon, page; `now` and `maxAge` are in seconds. With the
// body "1700000000000:<p>", now 1700000100 and maxAge 300, the stamp is 1700000000 s, the distance
// 100 is within 300, and the result is "<p>". Each failed check gives nullopt, without saying
// which one it was.
std::optional<std::string> TVXVerifiedSDKCoreHTML(std::string_view signatureHeader, std::string_view body,
                                                  std::string_view publicKeyText, double now, double maxAge) {
  if (signatureHeader.empty()) return std::nullopt;
  auto der = tvx::base64Decode(publicKeyText);
  auto key = der ? tvx::RSAPublicKey::fromPKCS1DER(*der, TVXSDKCorePublicKeyBits) : nullptr;
  // A key that does not decode or does not have the expected size refuses the page; there is no
  // path that goes on without a key.
  if (!key) return std::nullopt;
  if (!isWebSafeBase64(signatureHeader)) return std::nullopt;
  auto signature = TVXDataFromWebSafeBase64EncodedString(signatureHeader);
  // The signature covers the whole body, with the timestamp in front. Checking it before the body
  // is taken apart means that the age test below works on signed digits.
  if (!signature || !key->verifyPSSSHA256(body.data(), body.size(), *signature)) return std::nullopt;
  if (!tvx::isValidUTF8(body)) return std::nullopt;
  size_t colon = body.find(':');
  // A body without a colon, or with nothing after it such as "123:", holds no page.
  if (colon == std::string_view::npos || colon + 1 >= body.size()) return std::nullopt;
  // Text that does not read as a number reads as 0 ms, far in the past.
  double timestamp = tvx::doubleFromString(body.substr(0, colon)) / 1000.0;
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too. The absolute distance limits stamps from the future as well as old ones.
  if (!(std::fabs(timestamp - now) <= maxAge)) return std::nullopt;
  // Only the first colon separates; later ones belong to the page.
  return std::string(body.substr(colon + 1));
}

std::string TVXSDKCoreSigningPublicKeyText() {
  (void)kUnusableKeyResetRegistered;
  tvx::Value override = tvx::Bundle::main()->objectForInfoDictionaryKey(TVXSDKCorePublicKeyInfoPlistKey);
  // A non-empty string in Info.plist wins over the built-in default. The default comes from
  // TVXSettingsDefaults() and not from the shared settings that updateSDKCoreConstants writes to.
  std::string text = override.isString() && !override.stringValue().empty()
                         ? override.stringValue()
                         : tvx::settingsDescription(TVXSettingsDefaults()[TVXSettingsKeySDKCoreSigningPublicKey]);
  auto der = tvx::base64Decode(text);
  // The exchange stands last, so the flag is raised only for an unusable key, and of several
  // threads arriving together just one sees false and logs. The unusable text is still returned;
  // TVXVerifiedSDKCoreHTML then refuses the page.
  if ((!der || !tvx::RSAPublicKey::fromPKCS1DER(*der, TVXSDKCorePublicKeyBits)) && !unusableKeyReported().exchange(true)) {
    tvx::consoleLog(std::string("<Tavrix> The SDK core signing key is missing or unusable: set ") + TVXSDKCorePublicKeyInfoPlistKey +
                    " in Info.plist to the base64 text of the 3072-bit RSA public key. Signed SDK core pages will not load.");
  }
  return text;
}

double TVXSDKCoreSignatureMaxAge() {
  // Thirty days, which is 2,592,000 seconds.
  constexpr double kLongest = 30 * 24 * 3600;
  const double builtIn = tvx::settingsDoubleValue(TVXSettingsDefaults()[TVXSettingsKeySDKCoreTimestampMaxAge]);
  const double value = TVXSettings::sharedInstance()->doubleForKey(TVXSettingsKeySDKCoreTimestampMaxAge);
  // Zero, negative, NaN, infinite and longer values fall back to the built-in age: 3600 is used as
  // it stands, 2,592,001 is not. Without the upper bound a large setting would in effect switch
  // the age check off.
  return std::isfinite(value) && value > 0 && value <= kLongest ? value : builtIn;
}

// MARK: - Loading

namespace {

// Fetches the page through the URL session; a failed exchange or a body that is not UTF-8 text
// ends with `completion`'s error, anything else goes to `then`.
void fetchPageText(const tvx::URLRequest& request, const TVXEventContextRef& eventContext,
                   const TVXSDKCoreContext::LoadCompletion& completion,
                   std::function<void(const tvx::HTTPURLResponseRef& response, const std::string& text)> then) {
  TVXURLSession::create()->sendRequest(
      request, eventContext, 3,
      [completion, then = std::move(then)](const tvx::HTTPURLResponseRef& response, const std::optional<tvx::Data>& body,
                                           const tvx::ErrorRef& error) {
        // Each failure answers the completion and returns before `then` runs, so the completion is
        // not answered by both.
        if (auto failure = responseError(response, body, error)) {
          completion(nullptr, failure);
          return;
        }
        std::string text = body->toString();
        if (!tvx::isValidUTF8(text)) {
          completion(nullptr, loadError(kNotUTF8Text));
          return;
        }
        then(response, text);
      });
}

}  // namespace

// Picks the route. With SSL verification on, the signed page is loaded from its own URL; otherwise
// the page comes through the web view, or through the URL session if the settings say so. A bad
// URL is answered before this function returns, so the completion must cope with being called at
// once.
void TVXSDKCoreContext::loadWithEventContext(const TVXEventContextRef& eventContext, LoadCompletion completion) {
  if (TVXApplication::sharedInstance()->enableSSLVerification()) {
    loadWithSSLVerification(eventContext, std::move(completion));
    return;
  }
  tvx::ErrorRef error;
  auto url = securePageURL(TVXSettingsKeySDKCoreHTMLURLString, "Error generating SDK Core URL.", &error);
  if (!url) {
    completion(nullptr, error);
    return;
  }
  auto settings = TVXSettings::sharedInstance();
  std::vector<tvx::URLQueryItem> items{{"sdk", std::string(TVXSDKVersionString)}};
  for (const auto& [key, value] : settings->dictionaryForKey(TVXSettingsKeySDKCoreExtraQueryParameters)) {
    if (key.empty()) {
      TVXPostErrorEvent(eventContext, "Settings contained invalid SDK Core query key");
      continue;
    }
    // Values that are empty or not strings are dropped without a report, unlike an empty key,
    // which posts an error event.
    if (value.isString() && !value.stringValue().empty()) items.push_back({key, value.stringValue()});
  }
  tvx::URLComponents components(*url);
  components.setQueryItems(items);
  auto withQuery = components.url();
  // If the address with its query cannot be built, the plain page URL is requested, without the
  // SDK version.
  tvx::URLRequest request(withQuery ? *withQuery : *url);
  // A pending reset of the persistent state bypasses the caches too, just as the setting does.
  if (settings->boolForKey(TVXSettingsKeySDKCoreLoadIgnoreCache) || TVXApplication::shouldResetPersistentStateWithSettings(settings)) {
    request.setCachePolicy(tvx::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
  }

  if (!settings->boolForKey(TVXSettingsKeySDKCoreUseURLSession)) {
    auto context = TVXJSContext::create(TVXWebViewConfiguration::fromSetting(TVXSettingsKeySDKCoreWebViewConfiguration), eventContext);
    auto wrapper = create();
    wrapper->setJSContext(context);
    // The web view fetches the page itself here, so responseError has no part in it and the status
    // check is handed over as a callback.
    context->loadWithRequest(tvx::WebRequest(request), heldUntilLoaded(wrapper, completion), mainDocumentError);
    return;
  }
  // The page is later loaded from a string, so it needs a base URL to resolve relative addresses.
  // This is the setting's URL, without the query items added above.
  std::string baseURL = url->absoluteString();
  fetchPageText(request, eventContext, completion,
                [eventContext, baseURL, completion](const tvx::HTTPURLResponseRef&, const std::string& html) {
                  loadHTML(html, baseURL, eventContext, completion);
                });
}

void TVXSDKCoreContext::loadWithSSLVerification(const TVXEventContextRef& eventContext, LoadCompletion completion) {
  tvx::ErrorRef error;
  auto url = securePageURL(TVXSettingsKeySecondarySDKCoreHTMLURLString, "Error generating secondary SDK Core URL.", &error);
  if (!url) {
    completion(nullptr, error);
    return;
  }
  // The caches are bypassed because a stored copy carries its old timestamp, which the age check
  // would refuse sooner or later. Neither the SDK version nor the extra query parameters are added
  // on this route.
  tvx::URLRequest request(*url, 0, tvx::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
  std::string baseURL = url->absoluteString();
  fetchPageText(
      request, eventContext, completion,
      [eventContext, baseURL, completion](const tvx::HTTPURLResponseRef& response, const std::string& bytes) {
        // A missing header becomes an empty signature, which is refused. The bytes go in whole,
        // since the signature also covers the timestamp prefix.
        auto html = TVXVerifiedSDKCoreHTML(response->valueForHTTPHeaderField(TVXSDKCoreSignatureHeader).value_or(""), bytes,
                                           TVXSDKCoreSigningPublicKeyText(), tvx::Clock::shared().secondsSince1970(),
                                           TVXSDKCoreSignatureMaxAge());
        if (!html) {
          completion(nullptr, loadError(kInvalidSignatureText));
          return;
        }
        // Loads the verified text with its prefix removed, not the bytes as received.
        loadHTML(*html, baseURL, eventContext, completion);
      });
}

// The loader captures nothing, so it can be created during static initialization, as the end of
// the file does.
TVXSDKCoreContextLoader TVXSDKCoreContext::controllerLoader() {
  return [](const TVXEventContextRef& eventContext, TVXSDKCoreContextCompletion completion) {
    loadWithEventContext(eventContext, [completion](const std::shared_ptr<TVXSDKCoreContext>& context, const tvx::ErrorRef& error) {
      completion(context, error);
    });
  };
}

// The swap leaves the previous maker in `maker`, so the caller can put it back later. Wrappers
// that already have a monitor keep it, because setJSContext is where the maker is read.
TVXPersistentStateMonitorMaker TVXSDKCoreContext::setPersistentStateMonitorMaker(TVXPersistentStateMonitorMaker maker) {
  std::lock_guard lock(makerMutex());
  std::swap(monitorMaker(), maker);
  return maker;
}

// MARK: - The wrapper

std::shared_ptr<TVXSDKCoreContext> TVXSDKCoreContext::create() { return std::make_shared<TVXSDKCoreContext>(); }

void TVXSDKCoreContext::setJSContext(const TVXJSContextRef& context) {
  context_ = context;
  TVXPersistentStateMonitorMaker maker;
  {
    std::lock_guard lock(makerMutex());
    // Copied under the lock and called after its release, so a maker that itself replaces the
    // maker does not deadlock.
    maker = monitorMaker();
  }
  // The wrapper owns the monitor, so the monitor gets a weak reference; a strong one would keep
  // both alive forever. shared_from_this() needs an owning shared_ptr, so wrappers have to come
  // from create() and not from the stack.
  std::weak_ptr<TVXSDKCoreContext> weakSelf = std::static_pointer_cast<TVXSDKCoreContext>(shared_from_this());
  // A null context or an unset maker drops the previous monitor.
  persistentStateMonitor_ = maker && context ? maker(weakSelf, context) : nullptr;
}

std::shared_ptr<tvx::Object> TVXSDKCoreContext::messageSource() const { return context_; }

void TVXSDKCoreContext::activate() {
  TVX_CHECK_MAIN_THREAD();
  // The saved state is handed over before the constants are requested, so the page is asked to
  // restore itself first.
  reloadSavedState();
  requestSDKCoreConstantsUpdate();
}

// MARK: - Calls

void TVXSDKCoreContext::callFunction(const char* defaultName, const char* asyncName, std::string_view switchKey,
                                     const tvx::Value& argument, Completion completion, tvx::DispatchQueueRef completionQueue) {
  auto function = context_ ? context_->functionWithName(defaultName) : nullptr;
  // Without a page the caller still gets an answer, with code 3. It is dispatched rather than
  // called here, on the given queue or else through the main queue.
  if (!function) {
    if (completion) {
      auto gone = [completion] { completion(tvx::Value(), TVXErrorWithInternalCodeAndDescription(3, "The SDK core page is gone.")); };
      if (completionQueue) {
        completionQueue->async(std::move(gone));
      } else {
        TVXDispatchAsyncSafeMainQueue(std::move(gone));
      }
    }
    return;
  }
  // Both conditions must hold. Each kind of call has its own switch key, so the calls can move to
  // the async form one at a time.
  bool async = tvx::ProcessInfo::isOperatingSystemAtLeastVersion({14, 0, 0}) && TVXSettings::sharedInstance()->boolForKey(switchKey);
  if (async) {
    function->callFunctionWithName(asyncName, argument, completion ? TVXJSFunction::Completion(completion) : nullptr,
                                   std::move(completionQueue));
    return;
  }
  if (!completion) {
    // With nobody to tell, the answer is ignored, and so is a failure.
    function->callWithArguments(argument, nullptr);
    return;
  }
  // The classic answer counts "success": false as a failure, with or without an error text.
  function->callWithArguments(argument, [completion](const tvx::Value& result, const tvx::ErrorRef& error) {
    // The answer {"success": false, "error": "x"} becomes a null result and an error with the text
    // "x". An answer without "success", or with one that is not a number, passes through
    // unchanged. The async form above does not get this check.
    if (!error && TVXValueIsKindOfClass(result["success"], TVXClass::Number) && !result["success"].boolValue()) {
      completion(tvx::Value(), callFailure(result));
      return;
    }
    completion(result, error);
  }, std::move(completionQueue));
}

// Sends a "request" with "signals" and "base_url", and a "response" with "status", "headers" and
// "body". Parts that are absent are sent as null, so the page finds the same keys each time and
// can tell a missing body from an empty one. The body is taken by value so that a caller can move
// it in.
void TVXSDKCoreContext::normalizeAdBody(std::optional<std::string> body, const tvx::Value& headers, long statusCode,
                                        const tvx::Value& requestSignals, const std::optional<std::string>& requestBaseURL,
                                        Completion completion, tvx::DispatchQueueRef completionQueue) {
  tvx::Value request = tvx::Value::dictionary({{"signals", requestSignals.isNull() ? tvx::Value() : requestSignals},
                                               {"base_url", requestBaseURL ? tvx::Value(*requestBaseURL) : tvx::Value()}});
  // Built by moves: an initializer list would copy the body once more.
  tvx::Dictionary response;
  response.emplace("status", static_cast<int64_t>(statusCode));
  response.emplace("headers", headers);
  response.emplace("body", body ? tvx::Value(std::move(*body)) : tvx::Value());
  body.reset();
  tvx::Dictionary argument;
  argument.emplace("request", std::move(request));
  argument.emplace("response", tvx::Value(std::move(response)));
  callFunction("tavrix.zeph.response.normalize", "ZEPH_normalizeResponse", TVXSettingsKeyNormalizeResponseAsyncJavascriptFunction,
               tvx::Value(std::move(argument)), std::move(completion), std::move(completionQueue));
}

void TVXSDKCoreContext::adDictionaryFromSignals(const tvx::Value& signals, Completion completion,
                                                tvx::DispatchQueueRef completionQueue) {
  // Signals that are not a dictionary are replaced by an empty one, so the page's function
  // receives an object.
  callFunction("tavrix.zeph.request.adDictionary", "ZEPH_getAdDictionaryWithErrors", TVXSettingsKeyBuildAdURLAsyncJavascriptFunction,
               signals.isDictionary() ? signals : tvx::Value(tvx::Dictionary()), std::move(completion), std::move(completionQueue));
}

void TVXSDKCoreContext::encryptSignalDictionary(const tvx::Value& signals, Completion completion) {
  callFunction("tavrix.zeph.request.getSignals", "ZEPH_getSignals", TVXSettingsKeySCARUseAsyncJavascriptFunction,
               signals.isDictionary() ? signals : tvx::Value(tvx::Dictionary()), std::move(completion));
}

void TVXSDKCoreContext::runVxcacheWithArguments(const tvx::Value& arguments, Completion completion) {
  callFunction("ZEPH_Cache", "ZEPH_handleCacheRequest", TVXSettingsKeyUpdateCacheAsyncJavascriptFunction,
               tvx::Value::dictionary({{"action", "vxcache"}, {"params", arguments}}), std::move(completion));
}

void TVXSDKCoreContext::fetchRemoteConfigurationWithSignals(const tvx::Value& signals, Completion completion) {
  // Unlike the two signal calls above, this one passes its argument on as it comes, null included.
  callFunction("tavrix.zeph.config.fetchAppSettings", "ZEPH_fetchAppSettingsUnwrapped", TVXSettingsKeyFetchCLDAsyncJavascriptFunction,
               signals, std::move(completion));
}

void TVXSDKCoreContext::postEventLogs(const tvx::Array& events, const tvx::Dictionary& sharedData) {
  // No completion is given, so a failed post goes unreported and the events are not kept here for
  // another try.
  callFunction("tavrix.zeph.logging.postEvents", "ZEPH_postLoggingEvents", TVXSettingsKeyPostVQMLogsAsyncJavascriptFunction,
               tvx::Value::dictionary({{"events_array", tvx::Value(events)}, {"shared_data", tvx::Value(sharedData)}}), nullptr);
}

void TVXSDKCoreContext::requestSDKCoreConstantsUpdate() {
  // Both asynchronous steps hold the wrapper weakly: a context released in between ends the update
  // quietly instead of being kept alive by it.
  std::weak_ptr<TVXSDKCoreContext> weakSelf = std::static_pointer_cast<TVXSDKCoreContext>(shared_from_this());
  // The signals of an empty request: the registry's own sources and no per-request ones.
  TVXSignals::sharedInstance()->createSignalDictionaryWithSignalSources({}, [weakSelf](tvx::Dictionary signals) {
    auto self = weakSelf.lock();
    if (!self) return;
    self->callFunction("tavrix.zeph.sdkConstants.getSdkConstants", "ZEPH_getSdkConstantsUnwrapped",
                       TVXSettingsKeySDKCoreConstantsAsyncJavascriptFunction, tvx::Value(std::move(signals)),
                       [weakSelf](const tvx::Value& result, const tvx::ErrorRef& error) {
                         auto strong = weakSelf.lock();
                         // A failed call keeps what the settings hold, and the crash-loop counter.
                         if (!strong || error || !result.isDictionary()) return;
                         strong->updateSDKCoreConstants(result, true);
                       });
  });
}

// Sorts constants without storing them. "adapter:x" goes to the adapter settings with its prefix
// kept; "a_experiment_id" with "12,34" goes to the SDK settings and also adds the IDs "12" and
// "34". Other kinds of value are turned into text first, and keys whose value gives none are
// listed as invalid.
TVXSDKCoreConstantEntries TVXSDKCoreConstantEntriesFromConstants(const tvx::Value& constants, bool updateExperimentIDs) {
  TVXSDKCoreConstantEntries entries;
  tvx::Array experimentIDs;
  for (const auto& [key, value] : constants.dictionaryValue()) {
    bool adapter = key.starts_with(kAdapterKeyPrefix);
    tvx::Dictionary& target = adapter ? entries.adapterSettings : entries.settings;
    // A string is stored as it is, even when empty; emptiness disqualifies only text converted
    // from other types.
    if (value.isString()) {
      target[key] = value;
      // Adapter keys add no experiment IDs, even with a matching suffix.
      if (adapter || !key.ends_with(kExperimentIDSuffix)) continue;
      const std::string& text = value.stringValue();
      // For "12,34" the first round finds the comma at 2, adds "12" and moves to 3; the second
      // finds none, adds "34" and stops. Empty pieces are kept: "12," gives "12" and an empty ID.
      for (size_t start = 0;;) {
        size_t comma = text.find(',', start);
        experimentIDs.push_back(tvx::Value(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (auto text = value.isNumber() || value.isArray() || value.isDictionary() ? tvx::settingsStringValue(value)
                                                                                    : std::nullopt;
               text && !text->empty()) {
      target[key] = *text;  // numbers as decimal text, collections as JSON text
    } else {
      entries.invalidKeys.push_back(key);
    }
  }
  // Written even when no IDs were found, so that "[]" replaces the list of an earlier update.
  if (updateExperimentIDs) entries.settings[TVXSettingsKeyExperimentIDs] = TVXJSONSerialize(tvx::Value(experimentIDs)).value_or("[]");
  return entries;
}

void TVXSDKCoreContext::updateSDKCoreConstants(const tvx::Value& constants, bool updateExperimentIDs) {
  auto entries = TVXSDKCoreConstantEntriesFromConstants(constants, updateExperimentIDs);
  // An invalid value costs only its own key; the remaining constants are stored all the same.
  for (const auto& key : entries.invalidKeys) {
    TVXPostErrorEvent(context_ ? context_->context() : nullptr, "Invalid value for SDK Core constant. Key: %@\nValue: %@", key,
                      constants[key]);
  }
  // Both stores are filled before any notification goes out, so observers that read the settings
  // see the new values.
  if (!entries.adapterSettings.empty()) TVXAdapterSettings::sharedInstance()->addEntriesFromDictionary(entries.adapterSettings);
  if (!entries.settings.empty()) TVXSettings::sharedInstance()->addEntriesFromDictionary(entries.settings);
  auto application = TVXApplication::sharedInstance();
  // With updateExperimentIDs set, the settings hold at least the list of IDs. Even an empty answer
  // from the page therefore posts the notification and puts the start counter back to "0".
  if (!entries.settings.empty()) {
    TVXPostNotification(TVXNotificationDidUpdateSDKCoreSettings, application);
    TVXSQLStorage::sharedInstance()->setStringForKey("0", TVXStorageKeyConsecutiveAppStartsWithoutFlagUpdates);
  }
  if (updateExperimentIDs) TVXPostNotification(TVXNotificationDidUpdateSDKCoreExperimentIDs, application);
}

void TVXSDKCoreContext::notifyBlockedOpenActionWithParameters(const tvx::Dictionary& parameters) {
  if (context_) context_->asyncEvaluateFunction("navigationBlocked", tvx::Value(parameters));
}

void TVXSDKCoreContext::reloadSavedState() {
  tvx::Value state = persistentStateMonitor_ ? persistentStateMonitor_->savedState() : tvx::Value();
  std::string text;
  if (!state.isNull()) text = TVXJSONSerialize(state).value_or("");
  // The JSON text is used directly as a JavaScript literal: a state of {"a":1} runs
  // ZEPH_reloadSavedState({"a":1}). With no monitor or no saved state the function is still
  // called, with no argument.
  if (context_) context_->evaluateScript("ZEPH_reloadSavedState(" + text + ")");
}

namespace {
// Every script-context controller loads SDK core contexts through this module.
const bool kLoaderInstalled = [] {
  // Runs during static initialization; the constant exists just to give this call a place. Its
  // effect depends on this module being linked into the program.
  TVXSetDefaultSDKCoreContextLoader(TVXSDKCoreContext::controllerLoader());
  return true;
}();
}  // namespace
