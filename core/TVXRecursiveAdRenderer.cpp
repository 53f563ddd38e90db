/*
 * Answers a configuration by running a second ad load and passing that load's outcome to the
 * render completion. Rendering first measures how deep the outer signals are nested and refuses
 * past the limit; otherwise it builds a request from the outer targeting and the configuration,
 * wraps it in a new targeting and loads it. The outer signals travel inside that targeting, which
 * is how the next level knows its own depth. The nested ad source is the one piece of shared
 * state: it is stored under the mutex before the load starts, so a cancel from another thread can
 * reach it.
 */
#include "core/TVXRecursiveAdRenderer.h"

#include <string>
#include <utility>

#include "TavrixMobileAds/TVXExtras.h"
#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXSignalSourceAttachers.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXFormat.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "signals/TVXRequestParameters.h"
#include "signals/TVXSignalSourceFactories.h"
#include "signals/TVXSignalSourceKeys.h"

namespace {

// Nothing reads this constant; it is kept for what its construction does during static
// initialization.
const TVXRendererRegistration kRegistration(TVXAdRendererClass::of<TVXRecursiveAdRenderer>("TVXRecursiveAdRenderer"));

constexpr char kExtrasClassName[] = "TVXExtras";

// The errors of the nested load without the nested response info, which the outer load's
// response info replaces.
std::vector<tvx::ErrorRef> withoutResponseInfo(const std::vector<tvx::ErrorRef>& errors) {
  std::vector<tvx::ErrorRef> rebuilt;
  rebuilt.reserve(errors.size());
  for (const auto& error : errors) {
    // Null entries are dropped, so the result can be shorter than the input.
    if (!error) continue;
    tvx::Value userInfo = error->userInfo();
    // Domain, code and the other user info entries survive; user info that is not a dictionary is
    // passed on unchanged.
    if (userInfo.isDictionary()) userInfo.erase(TVXErrorUserInfoKeyResponseInfo);
    rebuilt.push_back(tvx::Error::make(error->domain(), error->code(), std::move(userInfo)));
  }
  return rebuilt;
}

}  // namespace

size_t TVXRecursiveNestingDepthOfSignals(const tvx::Value& signals) {
  size_t depth = 0;
  const tvx::Value* level = &signals;
  while (level->isDictionary()) {
    const tvx::Value* parent = level->find("parent_signals");
    // An empty dictionary still counts as a level, while any other type ends the walk:
    // {"parent_signals":{"parent_signals":[{}]}} gives 1, because the inner value is an array.
    if (!parent || !parent->isDictionary()) break;
    ++depth;
    level = parent;
  }
  return depth;
}

std::shared_ptr<TVXRequest> TVXRecursiveRequestForAdConfiguration(const TVXTargeting* outerTargeting,
                                                                 const tvx::Value& adConfiguration) {
  auto request = TVXRequest::request();
  if (outerTargeting) {
    request->setKeywords(outerTargeting->keywords());
    request->setRequestAgent(outerTargeting->requestAgent());
  }
  tvx::Value adType = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyAdType, TVXClass::String);
  // An empty string leaves the ad types unset instead of asking for a type named "".
  if (adType.isString() && !adType.stringValue().empty()) request->setAdTypes(std::vector<std::string>{adType.stringValue()});

  tvx::Dictionary parameters;
  auto outerExtras =
      outerTargeting ? std::dynamic_pointer_cast<TVXExtras>(outerTargeting->networkExtrasForClass(kExtrasClassName)) : nullptr;
  // The parameters are layered from here on, each later write winning over an earlier one, so the
  // order of the steps below decides which value is sent.
  if (outerExtras && outerExtras->additionalParameters()) parameters = *outerExtras->additionalParameters();
  parameters[TVXExtrasKeyMediationInitiatedRequest] = tvx::Value("1");
  if (auto it = parameters.find(TVXExtrasKeyMediationRequestURL); it != parameters.end()) {
    // The value is taken out before the write below, which may insert an entry and so must not
    // depend on the iterator.
    tvx::Value url = it->second;
    parameters[TVXExtrasKeyRequestURL] = std::move(url);
  }
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyData, TVXClass::Dictionary);
  // The flag keeps whatever type the configuration gave it; when it is absent, a value from the
  // outer extras stays.
  if (const tvx::Value* houseAd = data.isDictionary() ? data.find(TVXExtrasKeyIsHouseAd) : nullptr) {
    parameters[TVXExtrasKeyIsHouseAd] = *houseAd;
  }
  tvx::Value extras = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyExtras, TVXClass::Dictionary);
  for (const auto& [key, value] : extras.dictionaryValue()) {
    // With outer "num":"outer" and a configured "num":5, the number is skipped and "outer" is
    // sent. A configured string can replace even the "qz" set above.
    if (value.isString()) parameters[key] = value;
  }
  auto followUpExtras = std::make_shared<TVXExtras>();
  followUpExtras->setAdditionalParameters(std::move(parameters));
  request->registerAdNetworkExtras(followUpExtras);
  if (outerTargeting) {
    for (const auto& thirdParty : outerTargeting->allThirdPartyExtras()) request->registerAdNetworkExtras(thirdParty);
  }
  return request;
}

TVXAdSourceRef TVXRecursiveAdRenderer::adSource() const {
  std::lock_guard lock(mutex_);
  return adSource_;
}

void TVXRecursiveAdRenderer::invalidateAndCancel() {
  // The lock is already released when the source is cancelled, so a callback that asks for the ad
  // source cannot deadlock. With no source stored yet, this does nothing.
  if (auto source = adSource()) source->invalidateAndCancel();
}

void TVXRecursiveAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                         const tvx::Value& adConfiguration,
                                                         TVXAdRenderingCompletionHandler completionHandler) {
  // The conditional yields a temporary pointer, whose life the const reference extends to the end
  // of the method.
  const auto& serverRequest = serverTransaction ? serverTransaction->serverRequest() : nullptr;
  auto outerTargeting = serverRequest ? serverRequest->targeting() : nullptr;
  tvx::Value outerSignals = serverRequest ? serverRequest->signals() : tvx::Value();
  if (!outerSignals.isDictionary()) outerSignals = tvx::Value::dictionary();
  tvx::Value outerCommon = serverTransaction && serverTransaction->serverResponse()
                               ? tvx::Value(serverTransaction->serverResponse()->common())
                               : tvx::Value::dictionary();

  int64_t limit = tvx::setting(tvx::settings::MaxRecursiveAdRequestDepth);
  // The one added is the follow-up itself: an outer load started by the app has depth 0, so its
  // follow-up is at depth 1.
  size_t depth = TVXRecursiveNestingDepthOfSignals(outerSignals) + 1;
  // A negative limit is tested first, since the cast would turn it into a huge number and let
  // everything pass. A limit of 0 refuses every follow-up, because the depth is at least 1.
  if (limit < 0 || depth > static_cast<size_t>(limit)) {
    std::string message = tvx::formatString("Recursive ad request nested %d levels deep; the limit is %d.",
                                            static_cast<int64_t>(depth), limit);
    TVXPostErrorEvent(serverRequest ? serverRequest->context() : nullptr, "%@", message);
    // The completion runs right here, before this method returns, and no ad source has been
    // created.
    completionHandler({}, {TVXErrorWithRequestCodeAndDescription(11, message)},
                      std::make_shared<TVXAdRenderingMetadata>(std::nullopt));
    return;
  }

  auto request = TVXRecursiveRequestForAdConfiguration(outerTargeting.get(), adConfiguration);
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(adConfiguration, TVXAdConfigKeyData, TVXClass::Dictionary);
  tvx::Value pubID = TVXObjectForKeyIfIsKindOfClass(data, "pubid", TVXClass::String);
  auto targeting = TVXTargeting::createWithRequestForBanner(
      request, pubID.isString() ? std::optional<std::string>(pubID.stringValue()) : std::nullopt, nullptr, TVXAdSizeInvalid,
      std::string(TVXRequestOriginRecursive));
  // The targeting was created with an invalid size; the size derived from the configuration is
  // supplied here as a fixed signal.
  targeting->setSignalSourceForKey(TVXStaticAdSizeSignalSource(TVXAdSizeForAdConfiguration(adConfiguration)),
                                   TVXSignalSourceKeyAdSize);
  // Carries the outer signals into the follow-up. Without them each level would compute depth 1,
  // and a positive limit would not end a chain of recursive configurations.
  targeting->setSignalSourceForKey(TVXStaticParentAdConfigSignalSource(outerCommon, adConfiguration, outerSignals),
                                   TVXSignalSourceKeyParentAdConfig);
  TVXAttachAdRequestSignalSourcesToTargeting(targeting);

  // Linked to the outer load's ad source: its cancellation reaches the follow-up.
  auto outerSource = TVXAdSource::adSourceForServerRequest(serverRequest);
  auto source = outerSource ? TVXAdSource::createWithParent(outerSource) : TVXAdSource::create();
  {
    // Stored before the load starts, so a cancel during the load finds the source; the scope ends
    // the lock before loading.
    std::lock_guard lock(mutex_);
    adSource_ = source;
  }
  // The callback holds a copy of the handler and not the renderer, so it does not need the
  // renderer to be alive.
  source->loadAdsWithTargeting(targeting, [completionHandler](const std::vector<TVXAdContentRef>& ads,
                                                              const std::vector<tvx::ErrorRef>& errors,
                                                              const TVXResponseInfoRef& responseInfo) {
    auto metadata = std::make_shared<TVXAdRenderingMetadata>(std::nullopt, responseInfo);
    completionHandler(ads, withoutResponseInfo(errors), metadata);
  });
}
