/*
 * Turns an ad request into a query info, the signal text an app can pass on to a bidder, and
 * builds targeting from signal requests. The public calls end in a helper that checks the input
 * and hands targeting to tvx::generateQueryInfo. That makes a server request on the main queue,
 * gathers its signals on a global queue and has the SDK core's script context encrypt them. The
 * outcome is then stored if asked for, announced, and given to the completion on the main queue.
 * Completions are wrapped in a one-shot callback at each stage.
 */
#include "TavrixMobileAds/TVXQueryInfo.h"

#include "TavrixMobileAds/TVXExtras.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "core/TVXApplication.h"
#include "core/TVXQueryInfoCollection.h"
#include "core/TVXQueryInfoGeneration.h"
#include "core/TVXRemoteConfigurationSource.h"
#include "core/TVXSDKCoreContext.h"
#include "core/TVXSignalSourceAttachers.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXEventContext.h"
#include "foundation/TVXMinimumVersionSupport.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/OnceCallback.h"
#include "platform/foundation/ThreadChecks.h"
#include "signals/TVXRequestParameters.h"
#include "signals/TVXSignalSourceFactories.h"
#include "web/TVXJSContextController.h"

const char* const TVXSCARRequestTypeMorvik = "requester_type_0";
const char* const TVXSCARRequestTypeInboundMediation = "requester_type_1";
const char* const TVXSCARRequestTypePerch = "requester_type_2";
const char* const TVXSCARRequestTypeMarlo = "requester_type_3";
const char* const TVXSCARRequestTypeTessel = "requester_type_4";
const char* const TVXSCARRequestTypeUnity = "requester_type_5";
const char* const TVXSCARRequestTypePAW = "requester_type_6";
const char* const TVXSCARRequestTypeBrisk = "requester_type_7";
const char* const TVXSCARRequestTypeTVP_S2S = "requester_type_8";
const char* const TVXSCARRequestTypeUnspecified = "unspecified";
// Looked up in two places: the additional parameters of a request's extras, and the "extras" part
// of a source query dictionary.
const char* const TVXSCARRequestTypeExtraKey = "query_info_type";

namespace {

constexpr char kSCARErrorFormat[] = "Error generating SCAR signals: %@";

// Takes a plain integer, so a number outside the listed formats can come in; it gives no type, and
// the caller reports an invalid format.
std::optional<std::string> adTypeForFormat(int64_t format) {
  switch (format) {
    case TVXAdFormatBanner: return "banner";
    case TVXAdFormatInterstitial: return "interstitial";
    case TVXAdFormatRewarded: return "rewarded";
    case TVXAdFormatNative: return "native";
    case TVXAdFormatRewardedInterstitial: return "rewarded_interstitial";
    case TVXAdFormatAppOpen: return "app_open_ad";
    default: return std::nullopt;
  }
}

// A missing or empty type does not match, even if the list holds an empty string. List items that
// are not strings are skipped.
bool isAllowListedForAdapters(const std::optional<std::string>& requesterType) {
  if (!requesterType || requesterType->empty()) return false;
  for (const tvx::Value& item : tvx::setting(tvx::settings::UpdateAdaptersRequesterTypeAllowlist)) {
    if (item.isString() && item.stringValue() == *requesterType) return true;
  }
  return false;
}

using Once = tvx::OnceCallback<const TVXQueryInfoRef&, const tvx::ErrorRef&>;

void completeOnMain(const Once& once, TVXQueryInfoRef queryInfo, tvx::ErrorRef error) {
  TVXDispatchAsyncSafeMainQueue([once, queryInfo = std::move(queryInfo), error = std::move(error)] { once(queryInfo, error); });
}

// Turns the script's answer into the query info, or the error for the app.
void finishGeneration(const TVXServerRequestRef& serverRequest, const tvx::Value& result, tvx::ErrorRef error, bool store,
                      const Once& once) {
  // The signals are copied into the event context before the outcome is looked at, so a failed
  // generation is reported with its request ID and type too.
  tvx::Value signals = serverRequest->signals();
  if (signals.isDictionary()) TVXUpdateContextWithSourceQueryDictionary(serverRequest->context(), signals);
  TVXQueryInfoRef queryInfo = error ? nullptr : TVXQueryInfoFromScriptAnswer(result, signals);
  // An answer without an error but also without a usable "params" string counts as a failure with
  // code 11.
  if (!error && !queryInfo) error = TVXErrorWithRequestCodeAndDescription(11);
  tvx::ErrorRef appError;
  if (error) {
    tvx::postSCARError(error->localizedDescription());
    // Two errors are kept apart: the detailed one goes to the error event, the context and the
    // notification, the public one to the app. If no public form exists, code 11 stands in, so the
    // app does not get a null query info together with a null error.
    appError = TVXPublicRequestErrorFromError(error);
    if (!appError) appError = TVXErrorWithRequestCodeAndDescription(11);
    TVXUpdateContextWithError(serverRequest->context(), error);
  } else if (store) {
    // Stored before the completion is queued, so the app can already use the request ID when its
    // completion runs.
    TVXQueryInfoCollection::sharedInstance()->addQueryInfo(queryInfo);
  }
  // One block does both steps, so observers hear of the end of the load before the app's
  // completion runs. Capturing the request keeps it alive until then.
  TVXDispatchAsyncSafeMainQueue([serverRequest, queryInfo, appError, error, once] {
    TVXPostNotification(TVXNotificationServerRequestLoadDid, serverRequest,
                        error ? tvx::Value::dictionary({{"error", tvx::Value(error)}}) : tvx::Value());
    once(queryInfo, appError);
  });
}

}  // namespace

// Gives null unless "params" is a string. A missing "signal_dictionary" is passed on as no value,
// which keeps it distinct from an empty dictionary.
TVXQueryInfoRef TVXQueryInfoFromScriptAnswer(const tvx::Value& result, const tvx::Value& signals) {
  const tvx::Value& params = result["params"];
  if (!params.isString()) return nullptr;
  const tvx::Value& queryDictionary = result["signal_dictionary"];
  return std::make_shared<TVXQueryInfo>(
      params.stringValue(), signals.dictionaryValue(),
      queryDictionary.isDictionary() ? std::optional<tvx::Dictionary>(queryDictionary.dictionaryValue()) : std::nullopt);
}

void tvx::postSCARError(const std::string& description) { TVXPostErrorEvent(nullptr, kSCARErrorFormat, description); }

TVXQueryInfo::TVXQueryInfo(std::string query, tvx::Dictionary sourceQueryDictionary, std::optional<tvx::Dictionary> queryDictionary)
    : queryDictionary_(std::move(queryDictionary)),
      creationTimeSinceBoot_(tvx::Clock::shared().secondsSinceBoot()),
      context_(TVXEventContext::createWithParent(TVXEventContext::rootContext(), TVXEventContextComponentQueryInfoCollection)),
      query_(std::move(query)),
      sourceQueryDictionary_(std::move(sourceQueryDictionary)) {
  // Reads the member and not the parameter, which has been moved from by now. Without a string
  // under the request ID key, the identifier keeps its default.
  auto it = sourceQueryDictionary_.find(TVXParameterRequestID);
  if (it != sourceQueryDictionary_.end() && it->second.isString()) requestIdentifier_ = it->second.stringValue();
}

TVXQueryInfo::~TVXQueryInfo() = default;

bool TVXQueryInfo::isExpired() const {
  // Age is measured on the clock since boot, so setting the wall clock does not change it. The
  // limit is read at each call, and an age equal to the limit is not yet expired.
  double age = tvx::Clock::shared().secondsSinceBoot() - creationTimeSinceBoot_;
  return age > tvx::setting(tvx::settings::QueryInfoTTLInSeconds);
}

bool TVXQueryInfo::hasVisitedRenderID(const std::string& renderID) const {
  // An empty ID is reported as not visited without looking at the set.
  if (renderID.empty()) return false;
  std::lock_guard lock(visitedLock_);
  return visitedRenderIDs_.count(renderID) > 0;
}

void TVXQueryInfo::setVisitedRenderID(const std::string& renderID) {
  std::lock_guard lock(visitedLock_);
  // The set holds an ID once however often it is visited, so the count below is of distinct IDs.
  // One lock covers all three methods.
  visitedRenderIDs_.insert(renderID);
}

size_t TVXQueryInfo::visitedRenderIDCount() const {
  std::lock_guard lock(visitedLock_);
  return visitedRenderIDs_.size();
}

void TVXQueryInfo::createQueryInfoWithRequest(const std::shared_ptr<TVXRequest>& request, int64_t adFormat, Completion completion) {
  TVXLogPublicAPIUsage("+[TVXQueryInfo createQueryInfoWithRequest:adFormat:completionHandler:]", nullptr);
  // No ad unit ID is passed as no value, and both public overloads continue in the same helper.
  createQueryInfoHelper(request, adFormat, std::nullopt, std::move(completion));
}

void TVXQueryInfo::createQueryInfoWithRequest(const std::shared_ptr<TVXRequest>& request, int64_t adFormat,
                                              std::optional<std::string> adUnitID, Completion completion) {
  TVXLogPublicAPIUsage("+[TVXQueryInfo createQueryInfoWithRequest:adFormat:adUnitID:completionHandler:]", nullptr);
  createQueryInfoHelper(request, adFormat, std::move(adUnitID), std::move(completion));
}

void TVXQueryInfo::createQueryInfoHelper(const std::shared_ptr<TVXRequest>& request, int64_t adFormat,
                                         std::optional<std::string> adUnitID, Completion completion) {
  // With nobody to answer, the mistake is logged to the console and no generation starts.
  if (!completion) {
    tvx::consoleLog(
        "<Tavrix> Must provide a nonnull completion handler to "
        "+[TVXQueryInfo createQueryInfoHelperWithRequest:adFormat:adUnitID:completionHandler:].");
    return;
  }
  // Wrapped before the first early exit, so the paths below all answer through the same one-shot
  // callback.
  Once once(std::move(completion));
  if (!TVXMinimumVersionSupport::OSIsSupported()) return completeOnMain(once, nullptr, TVXErrorWithRequestCodeAndDescription(4));
  // The copy takes the ad types set below, so the caller's request object is not changed by that.
  // A null request stands for a default one.
  std::shared_ptr<TVXRequest> copy = request ? request->copy() : TVXRequest::request();
  std::optional<std::string> adType = adTypeForFormat(adFormat);
  if (!adType) {
    std::string message = "Invalid ad format (" + std::to_string(adFormat) + ").";
    // The error event and the answer go out together on the main queue, event first. The message
    // names the number that was passed.
    TVXDispatchAsyncSafeMainQueue([once, message] {
      tvx::postSCARError(message);
      once(nullptr, TVXErrorWithRequestCodeAndDescription(0, message));
    });
    return;
  }
  copy->setAdTypes(std::vector<std::string>{*adType});
  // Reached only after the system version and the ad format have been accepted, so a refused call
  // starts neither the early activities nor a configuration refresh.
  TVXApplication::sharedInstance()->runPublisherInitiatedEarlyActivities();
  TVXRemoteConfigurationSource::sharedInstance()->refresh();
  auto targeting = TVXTargeting::createWithRequest(copy, std::move(adUnitID));
  // Stays without a value when there are no extras, no such key, or something other than a string
  // under it; adapters are then not updated for this request.
  std::optional<std::string> requesterType;
  if (auto extras = copy->adNetworkExtrasFor<TVXExtras>(); extras && extras->additionalParameters()) {
    auto it = extras->additionalParameters()->find(TVXSCARRequestTypeExtraKey);
    if (it != extras->additionalParameters()->end() && it->second.isString()) requesterType = it->second.stringValue();
  }
  tvx::generateQueryInfo(std::move(targeting), "createQuery", std::move(requesterType),
                         tvx::setting(tvx::settings::ShouldSDKStoreQueryInfos), once);
}

// Works in three stages. Targeting and the server request are prepared on the main queue, the
// signals are collected from a global queue, and the script encrypts them. Each closure holds the
// server request, which keeps it alive from one stage to the next.
void tvx::generateQueryInfo(std::shared_ptr<TVXTargeting> targeting, std::string scarContext,
                            std::optional<std::string> requesterType, bool store, TVXQueryInfo::Completion completion) {
  Once once(std::move(completion));
  TVXDispatchAsyncSafeMainQueue([targeting = std::move(targeting), scarContext = std::move(scarContext),
                                 requesterType = std::move(requesterType), store, once] {
    TVXAttachAdRequestSignalSourcesToTargeting(targeting);
    targeting->setSignalSourceForKey(TVXQueryInfoSignalSource(), TVXSignalSourceKeyQueryInfo);
    auto serverRequest = TVXServerRequest::create(targeting);
    // The context is marked before the notification is posted, so observers of the load's start
    // already see the marks.
    serverRequest->context()->setUserInfoObjectForKey(int64_t{1}, "is_scar");
    serverRequest->context()->setUserInfoObjectForKey(scarContext, "scar_context");
    TVXPostNotification(TVXNotificationServerRequestLoadWill, serverRequest);
    tvx::DispatchQueue::global()->async([serverRequest, requesterType, store, once] {
      // Adapters are updated before the signals are collected, so that the signals can reflect the
      // result. Requester types not on the allow list skip this step.
      if (isAllowListedForAdapters(requesterType)) serverRequest->updateAdapters();
      serverRequest->updateSignalsWithCompletionHandler([serverRequest, store, once] {
        TVXQueryInfoFetchSignals(serverRequest, [serverRequest, store, once](const tvx::Value& result, const tvx::ErrorRef& error) {
          finishGeneration(serverRequest, result, error, store, once);
        });
      });
    });
  });
}

// Waits for the script context and brackets the wait with two notifications. The second is posted
// before the error is checked, so a failed load also has its end.
void TVXQueryInfoFetchSignals(const TVXServerRequestRef& serverRequest, TVXQueryInfoSignalsCompletion completion) {
  tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&> once(std::move(completion));
  TVXPostNotification(TVXNotificationServerRequestSDKCoreLoadWill, serverRequest);
  TVXJSContextController::sharedInstance()->asyncSDKCoreContext(
      [serverRequest, once](const TVXSDKCoreContextRef&, const tvx::ErrorRef& error) {
        TVXPostNotification(TVXNotificationServerRequestSDKCoreLoadDid, serverRequest);
        if (error) {
          once(tvx::Value(), error);
          return;
        }
        // The signals are read now, after the wait. The context handed to this callback is left
        // unnamed because the next function asks the controller for it again.
        TVXQueryInfoFetchSignalsWithSDKCoreContext(serverRequest->signals(), once);
      });
}

void TVXQueryInfoFetchSignalsWithSDKCoreContext(const tvx::Value& signals, TVXQueryInfoSignalsCompletion completion) {
  tvx::OnceCallback<const tvx::Value&, const tvx::ErrorRef&> once(std::move(completion));
  // Null when there is no context or when it is of another type; both end in the same error.
  auto context = std::dynamic_pointer_cast<TVXSDKCoreContext>(TVXJSContextController::sharedInstance()->SDKCoreContext());
  if (!context) {
    // The error is delivered from a global queue, so the completion does not run inside the
    // caller's own call.
    tvx::DispatchQueue::global()->async([once] {
      once(tvx::Value(), TVXErrorWithInternalCodeAndDescription(22, "SDK Core context does not exist to generate signals."));
    });
    return;
  }
  // Signals that are not a dictionary are replaced by an empty one, so the script gets a
  // dictionary in either case.
  context->encryptSignalDictionary(signals.isDictionary() ? signals : tvx::Value(tvx::Dictionary()),
                                   [once](const tvx::Value& result, const tvx::ErrorRef& error) { once(result, error); });
}

TVXSignalSourceRef TVXQueryInfoSignalSource() {
  return TVXSignalSourceWithDictionary({{TVXParameterRequireMediationResponse, "1"}});
}

// Shortens the known types to their digit. The prefix has 15 characters, so "requester_type_6"
// with 16 becomes "6". "requester_type_9" is outside 0 to 8 and "requester_type_12" is too long;
// both come back unchanged, as does any other text. A missing or empty type becomes "unspecified".
std::string TVXShortSCARRequestTypeFromPublisherProvidedRequesterType(const std::optional<std::string>& type) {
  if (!type || type->empty()) return TVXSCARRequestTypeUnspecified;
  static constexpr std::string_view prefix = "requester_type_";
  if (type->size() == prefix.size() + 1 && type->starts_with(prefix)) {
    char digit = type->back();
    if (digit >= '0' && digit <= '8') return std::string(1, digit);
  }
  return *type;
}

// The signal type takes precedence over the one in the extras. A signal type that is an empty
// string still decides, and gives "unspecified" without a look at the extras.
std::string TVXShortSCARRequestTypeFromServerRequestSourceQueryDictionary(const tvx::Value& dictionary) {
  const tvx::Value& signalType = dictionary["signal_type"];
  if (signalType.isString()) return TVXShortSCARRequestTypeFromPublisherProvidedRequesterType(signalType.stringValue());
  const tvx::Value& extrasType = dictionary["extras"][TVXSCARRequestTypeExtraKey];
  if (extrasType.isString()) return TVXShortSCARRequestTypeFromPublisherProvidedRequesterType(extrasType.stringValue());
  return TVXShortSCARRequestTypeFromPublisherProvidedRequesterType(std::nullopt);
}

void TVXUpdateContextWithSourceQueryDictionary(const TVXEventContextRef& context, const tvx::Value& dictionary) {
  if (!context) return;
  context->setUserInfoObjectForKey(int64_t{1}, "is_scar");
  // Set in each case, with "unspecified" when the dictionary names no type. The agent and the
  // request ID below are written only when they are strings, so other values do not overwrite what
  // the context has.
  context->setUserInfoObjectForKey(TVXShortSCARRequestTypeFromServerRequestSourceQueryDictionary(dictionary), "rtype");
  if (dictionary["request_agent"].isString()) context->setUserInfoObjectForKey(dictionary["request_agent"], "ragent");
  if (dictionary[TVXParameterRequestID].isString()) context->setUserInfoObjectForKey(dictionary[TVXParameterRequestID], "request_id");
}

namespace {

TVXTargetingSignalRequestFields baseFields(const TVXSignalRequest& request) {
  TVXTargetingSignalRequestFields fields;
  fields.categoryExclusions = request.categoryExclusions();
  fields.contentURL = request.contentURL();
  fields.neighboringContentURLStrings = request.neighboringContentURLStrings();
  fields.customTargeting = request.customTargeting();
  fields.keywords = request.keywords();
  fields.networkExtrasMap = request.networkExtrasMap();
  fields.publisherProvidedID = request.publisherProvidedID();
  fields.requestAgent = request.requestAgent();
  fields.adUnitID = request.adUnitID();
  // An empty signal type is left out, so the field keeps its default and is not set to empty text.
  if (!request.signalType().empty()) fields.signalType = request.signalType();
  fields.adType = request.adType();
  fields.scene = request.scene();
  return fields;
}

// Wraps the sizes for the signal sources and keeps their order and any duplicates. No sizes give
// an empty array.
tvx::Array boxedSizes(const std::vector<TVXAdSize>& sizes) {
  tvx::Array boxed;
  for (const TVXAdSize& size : sizes) boxed.push_back(NSValueFromTVXAdSize(size));
  return boxed;
}

}  // namespace

// The request's runtime class picks the builder; a request of none of the three classes gets
// targeting from the shared fields alone. The banner goes on as a pointer because its builder also
// accepts null.
std::shared_ptr<TVXTargeting> TVXTargetingWithSignalRequest(const TVXSignalRequest& request) {
  if (auto* banner = dynamic_cast<const TVXBannerSignalRequest*>(&request)) return TVXTargetingForBanner(banner);
  if (auto* native = dynamic_cast<const TVXNativeSignalRequest*>(&request)) return TVXTargetingForNative(*native);
  if (dynamic_cast<const TVXRewardedSignalRequest*>(&request)) return TVXTargetingForRewarded(request);
  return TVXTargeting::createWithSignalRequest(baseFields(request));
}

// A null request still gives valid banner targeting: the ad type is set by hand, the size is 0 by
// 0 and the list of sizes is empty.
std::shared_ptr<TVXTargeting> TVXTargetingForBanner(const TVXBannerSignalRequest* request) {
  TVXTargetingSignalRequestFields fields;
  if (request) {
    fields = baseFields(*request);
    fields.adOptionParameters = request->adOptionParameters();
  } else {
    fields.adType = "banner";
  }
  const TVXAdSize adSize = request ? request->adSize : TVXAdSize{{0, 0}, 0};
  fields.adSize = adSize;
  auto targeting = TVXTargeting::createWithSignalRequest(fields);
  // The size goes in twice, in the fields the targeting is created from and through the signal
  // sources attached afterwards.
  TVXAttachAdSlotSignalSourcesToTargeting(targeting, adSize);
  TVXAttachAdSizeSignalSourcesToTargeting(targeting, adSize);
  TVXAttachAdSizesSignalSourcesToTargeting(targeting, request ? boxedSizes(request->adSizes) : tvx::Array());
  return targeting;
}

std::shared_ptr<TVXTargeting> TVXTargetingForNative(const TVXNativeSignalRequest& request) {
  TVXTargetingSignalRequestFields fields = baseFields(request);
  fields.adOptionParameters = request.adOptionParameters();
  fields.adLoaderAdTypes = request.adLoaderAdTypes;
  auto targeting = TVXTargeting::createWithSignalRequest(fields);
  const std::set<std::string>& types = request.adLoaderAdTypes;
  // Template names are attached for any set of types; the sources below depend on the types asked
  // for. A request for native and custom native ads, for example, gets the format IDs and the
  // native settings but no ad sizes.
  TVXAttachTemplateNamesSignalSourcesToTargeting(targeting, types);
  if (types.count(TVXAdLoaderAdTypeCustomNative)) {
    tvx::Array ids(request.customNativeAdFormatIDs.begin(), request.customNativeAdFormatIDs.end());
    TVXAttachCustomFormatIDsSignalSourcesToTargeting(targeting, ids);
  }
  if (types.count(TVXAdLoaderAdTypeTVPBanner)) TVXAttachAdSizesSignalSourcesToTargeting(targeting, boxedSizes(request.adSizes));
  if (types.count(TVXAdLoaderAdTypeNative)) TVXAttachNativeAdSettingsSignalSourcesToTargeting(targeting);
  return targeting;
}

std::shared_ptr<TVXTargeting> TVXTargetingForRewarded(const TVXSignalRequest& request) {
  auto targeting = TVXTargeting::createWithSignalRequest(baseFields(request));
  // Rewarded targeting differs from the basic kind in this one step, which needs the targeting to
  // exist already.
  TVXAttachRewardedAdSignalSourcesToTargeting(targeting);
  return targeting;
}
