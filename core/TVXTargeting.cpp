/*
 * Carries the data of one ad request and writes it into the signal dictionary. A create function
 * fills a targeting from a request, from signal request fields or from an ad response string, and
 * further sources are then attached by key. For a collection, signalSources returns those sources
 * plus the targeting itself, whose creation block wraps it in a signal. Writing the entries merges
 * its fields with process-wide configuration, settings and storage, plus ad unit statistics from a
 * pluggable service. Instances must be owned by a shared_ptr, because several methods take shared
 * or weak references to themselves.
 */
#include "core/TVXTargeting.h"

#include <mutex>

#include "TavrixMobileAds/TVXExtras.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "TavrixMobileAds/TVXMobileAds.h"
#include "TavrixMobileAds/TavrixMobileAds.h"
#include "core/TVXApplication.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXSeamRegistry.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXAdVerification.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXAdUnitIDSettings.h"
#include "settings/TVXSQLStorage.h"
#include "settings/TVXSettings.h"
#include "signals/TVXRequestParameters.h"

namespace tvx {

namespace {

std::mutex& servicesMutex() {
  // Created on first use and never deleted. Services are installed from static initializers in
  // other source files, which may run before the globals of this one, so a plain global could be
  // used before its construction.
  static auto* m = new std::mutex();
  return *m;
}

TargetingServices& services() {
  static auto* s = new TargetingServices();
  return *s;
}

// Hands out a copy so that a service can be called without holding the lock, and stays valid if
// the set is replaced during the call.
TargetingServices currentServices() {
  std::lock_guard lock(servicesMutex());
  return services();
}

}  // namespace

TargetingServices targetingServices() { return currentServices(); }

TargetingServices setTargetingServices(TargetingServices replacement) {
  // Replaces the whole set and returns the previous one. To change one service, start from a copy
  // of the current set; a service left empty in the replacement is gone.
  std::lock_guard lock(servicesMutex());
  std::swap(services(), replacement);
  return replacement;
}

}  // namespace tvx

namespace {

// The UTF-8 forms of the white-space and line-end characters that are trimmed.
constexpr std::string_view kWhitespace[] = {
    " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The text without white space and line ends at either end.
std::string trimmed(std::string_view text) {
  // One pass tries each white-space form once at either end, so mixed runs need several passes.
  // For "\n a" the first pass tries the space before the line feed and removes only the line feed,
  // the second removes the space, and the third changes nothing and ends the loop.
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    for (std::string_view space : kWhitespace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        changed = true;
      }
      // Multi-byte forms are compared as whole sequences, so a trim does not cut through a
      // character of valid UTF-8.
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return std::string(text);
}

tvx::Value stringArray(const std::vector<std::string>& strings) {
  tvx::Array array;
  array.reserve(strings.size());
  for (const std::string& s : strings) array.emplace_back(s);
  return tvx::Value(std::move(array));
}

void setIfPresent(tvx::Dictionary& dictionary, const char* key, const std::optional<std::string>& value) {
  // An absent value leaves the key out, while a present but empty string is still written. The
  // list overload below treats an empty list the same way.
  if (value) dictionary[key] = *value;
}

void setIfPresent(tvx::Dictionary& dictionary, const char* key, const std::optional<std::vector<std::string>>& value) {
  if (value) dictionary[key] = stringArray(*value);
}

std::string joined(const tvx::Array& values, const char* separator) {
  std::string out;
  for (const tvx::Value& value : values) {
    // The separator depends on text already written, not on position, so leading empty strings add
    // none: "", "7", "8" joined with a comma gives "7,8".
    if (!out.empty()) out += separator;
    out += value.isString() ? value.stringValue() : tvx::describeValue(value);
  }
  return out;
}

}  // namespace

TVXTargeting::TVXTargeting() = default;

// Takes the request's values at this moment, so setting a field on the request later does not
// reach the targeting. The extras objects are shared through their pointers, not cloned. The ad
// unit ID comes from the caller and replaces any earlier one, even when absent.
void TVXTargeting::copyFromRequest(const TVXRequest& request, std::optional<std::string> adUnitID) {
  categoryExclusions_ = request.categoryExclusions();
  contentURLString_ = request.contentURL();
  neighboringContentURLStrings_ = request.neighboringContentURLStrings();
  customTargeting_ = request.customTargeting();
  keywords_ = request.keywords();
  networkExtrasMap_ = request.networkExtrasMap();
  publisherProvidedID_ = request.publisherProvidedID();
  requestAgent_ = request.requestAgent();
  adTypes_ = request.adTypes();
  requestOrigin_ = request.requestOrigin();
  adString_ = request.adString();
  adOptions_ = request.adOptions();
  adUnitID_ = std::move(adUnitID);
  scene_ = request.scene();
}

void TVXTargeting::updateRootViewController(const std::shared_ptr<tvx::ViewController>& viewController) {
  // The controller is stored on the main queue because rootViewController() reads it there. Both
  // captures are weak, so a pending block keeps neither object alive. The store may happen after
  // this method returns, and until then the getter gives the earlier value.
  std::weak_ptr<TVXTargeting> weakSelf = tvx::weakFrom(this);
  std::weak_ptr<tvx::ViewController> weakController = viewController;
  TVXDispatchAsyncSafeMainQueue([weakSelf, weakController] {
    if (auto self = weakSelf.lock()) self->rootViewController_ = weakController;
  });
}

std::shared_ptr<tvx::ViewController> TVXTargeting::rootViewController() const {
  TVX_CHECK_MAIN_THREAD();
  // Null when no controller was set, when the store is still pending or when the controller has
  // been released.
  return rootViewController_.lock();
}

std::shared_ptr<TVXTargeting> TVXTargeting::createWithRequest(const std::shared_ptr<TVXRequest>& request,
                                                              std::optional<std::string> adUnitID) {
  auto targeting = std::make_shared<TVXTargeting>();
  // A null request still gives a usable targeting, which then carries only the ad unit ID.
  if (request) targeting->copyFromRequest(*request, std::move(adUnitID));
  else targeting->adUnitID_ = std::move(adUnitID);
  return targeting;
}

std::shared_ptr<TVXTargeting> TVXTargeting::createWithRequestForAdLoader(
    const std::shared_ptr<TVXRequest>& request, std::optional<std::string> adUnitID,
    const std::shared_ptr<tvx::ViewController>& rootViewController, std::set<std::string> nativeAdTypes) {
  auto targeting = createWithRequest(request, std::move(adUnitID));
  targeting->updateRootViewController(rootViewController);
  // These do not replace adTypes_, which comes from the request and is what the signal dictionary
  // reports.
  targeting->nativeAdTypes_ = std::move(nativeAdTypes);
  return targeting;
}

std::shared_ptr<TVXTargeting> TVXTargeting::createWithRequestForBanner(
    const std::shared_ptr<TVXRequest>& request, std::optional<std::string> adUnitID,
    const std::shared_ptr<tvx::ViewController>& rootViewController, TVXAdSize adSize,
    std::optional<std::string> requestOrigin) {
  auto targeting = createWithRequest(request, std::move(adUnitID));
  targeting->updateRootViewController(rootViewController);
  targeting->adSize_ = adSize;
  // An absent or empty origin keeps the one copied from the request.
  if (requestOrigin && !requestOrigin->empty()) targeting->requestOrigin_ = std::move(requestOrigin);
  return targeting;
}

std::shared_ptr<TVXTargeting> TVXTargeting::createWithSignalRequest(const TVXTargetingSignalRequestFields& fields) {
  auto targeting = std::make_shared<TVXTargeting>();
  // This flag adds the matching entry to the signal dictionary; the other create functions leave
  // it unset.
  targeting->isSCARv2API_ = true;
  targeting->categoryExclusions_ = fields.categoryExclusions;
  targeting->contentURLString_ = fields.contentURL;
  targeting->neighboringContentURLStrings_ = fields.neighboringContentURLStrings;
  targeting->customTargeting_ = fields.customTargeting;
  targeting->keywords_ = fields.keywords;
  targeting->networkExtrasMap_ = fields.networkExtrasMap;
  targeting->publisherProvidedID_ = fields.publisherProvidedID;
  targeting->requestAgent_ = fields.requestAgent;
  targeting->adUnitID_ = fields.adUnitID;
  targeting->signalType_ = fields.signalType;
  targeting->adTypes_ = std::vector<std::string>{fields.adType};
  targeting->scene_ = fields.scene;
  targeting->adOptionParameters_ = fields.adOptionParameters;
  if (fields.adSize) targeting->adSize_ = *fields.adSize;
  // A non-empty ad loader set overrides the single type stored above. With banner and native in
  // the set, adTypes_ becomes those two whatever fields.adType says. A set without a known type
  // leaves an empty list.
  if (fields.adLoaderAdTypes && !fields.adLoaderAdTypes->empty()) {
    targeting->adTypes_ = TVXRequestAdTypesFromAdLoaderAdTypes(*fields.adLoaderAdTypes);
  }
  return targeting;
}

std::shared_ptr<TVXTargeting> TVXTargeting::createWithAdResponseString(std::string adString) {
  auto targeting = std::make_shared<TVXTargeting>();
  // One copy of the parser serves both the null check and the call, so a replacement in between
  // cannot matter.
  auto parse = tvx::currentServices().parseAdString;
  auto parsed = parse ? parse(adString) : std::nullopt;
  // Moved only after parsing, which needs the text. The raw string is kept even when there is no
  // parser or parsing fails.
  targeting->adString_ = std::move(adString);
  if (!parsed) return targeting;
  targeting->adInfo_ = parsed->adInfo;
  if (parsed->sourceQuery) {
    tvx::Value query(*parsed->sourceQuery);
    tvx::Value slot = TVXObjectForKeyIfIsKindOfClass(query, "slotname", TVXClass::String);
    if (slot.isString()) targeting->adUnitID_ = slot.stringValue();
    tvx::Value types = TVXObjectForKeyIfIsKindOfClass(query, "ad_types", TVXClass::Array);
    if (types.isArray()) {
      std::vector<std::string> adTypes;
      // Elements that are not strings are dropped. An "ad_types" array without usable elements
      // still sets an empty list, whereas a missing one leaves the types unset and their entry out
      // of the dictionary.
      for (const tvx::Value& type : types.arrayValue()) {
        if (type.isString()) adTypes.push_back(type.stringValue());
      }
      targeting->adTypes_ = std::move(adTypes);
    }
  }
  return targeting;
}

TVXSignalSourceMap TVXTargeting::signalSources() const {
  // The targeting is added to this copy only; in its own map it would hold itself alive forever.
  // The returned map does hold it strongly, so the targeting lives at least as long as the caller
  // keeps the map. Being written last, it also replaces a source that was set under its key.
  TVXSignalSourceMap sources = signalSources_;
  sources[TVXSignalSourceKeyTargeting] =
      std::const_pointer_cast<tvx::Object>(static_cast<const tvx::Object*>(this)->shared_from_this());
  return sources;
}

void TVXTargeting::setSignalSourceForKey(std::shared_ptr<tvx::Object> source, const std::string& key) {
  // A rejected call reports an error event and leaves the map as it was.
  if (!source || key.empty()) {
    TVXPostErrorEvent(nullptr, "Must be non-nil.\nkey:%@\nsource:%@", key, source);
    return;
  }
  signalSources_[key] = std::move(source);
}

std::shared_ptr<TVXAdNetworkExtras> TVXTargeting::networkExtrasForAdapterClass(
    const std::shared_ptr<TVXAdapterClass>& adapterClass) const {
  // The current adapter kind is tried before the older one. Any other kind, and a null class,
  // leaves this unset and ends in the log line with a null result. An adapter that names a class
  // without stored extras also gives null, but without a log line.
  std::optional<std::string> extrasClass;
  if (auto current = std::dynamic_pointer_cast<TVXMediationAdapterClass>(adapterClass)) {
    extrasClass = current->networkExtrasClass();
  } else if (auto legacy = std::dynamic_pointer_cast<TVXMAdNetworkAdapterClass>(adapterClass)) {
    extrasClass = legacy->networkExtrasClass();
  }
  if (!extrasClass) {
    tvx::consoleLog(tvx::formatString("<Tavrix> Adapter class %@ does not respond to %@. Unable to retrieve network extras.",
                                      adapterClass ? adapterClass->className() : std::string("Nil"), "networkExtrasClass"));
    return nullptr;
  }
  return networkExtrasForClass(*extrasClass);
}

std::shared_ptr<TVXAdNetworkExtras> TVXTargeting::networkExtrasForClass(std::string_view className) const {
  if (className.empty()) return nullptr;
  auto it = networkExtrasMap_.find(className);
  return it == networkExtrasMap_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TVXAdNetworkExtras>> TVXTargeting::allThirdPartyExtras() const {
  std::vector<std::shared_ptr<TVXAdNetworkExtras>> extras;
  for (const auto& [name, object] : networkExtrasMap_) {
    // Leaves out TVXExtras and types derived from it; their parameters travel in the signal
    // dictionary instead.
    if (!std::dynamic_pointer_cast<TVXExtras>(object)) extras.push_back(object);
  }
  return extras;
}

bool TVXTargeting::respondsToSelector(std::string_view selector) const { return selector == kTVXSignalUpdateQueueSelector; }

void TVXTargeting::getSignalUpdateQueueSignalCreationBlock(tvx::DispatchQueueRef& queue, TVXSignalCreationBlock& block) {
  queue = tvx::DispatchQueue::global(tvx::QoS::Default);
  // The block holds the targeting strongly, so it can still run after the request's other owners
  // have let go. Each run makes a new signal around the same targeting.
  std::shared_ptr<TVXTargeting> self = tvx::sharedFrom(this);
  block = [self]() -> TVXSignalRef { return std::make_shared<TVXForwardingSignal<TVXTargeting>>(self); };
}

// Order matters, since a later write to the same key wins. The queue offered above is a global
// one, so nothing here may call rootViewController(), which checks for the main thread.
void TVXTargeting::addSignalEntriesToMutableDictionary(tvx::Dictionary& d) const {
  // A zero wait is left out; 250 would be written as the text "250".
  if (int64_t wait = CLDWaitTime()) d["_cldwt"] = std::to_string(wait);
  d[TVXParameterIsPentrel] = true;
  if (isSCARv2API_) d[TVXParameterIsSCARv2] = true;
  setIfPresent(d, TVXParameterAdRequestTypes, adTypes_);
  d[TVXParameterSDKVersion] = TVXSDKVersionString;
  // A URL made only of white space is treated like a missing one.
  if (contentURLString_) {
    std::string url = trimmed(*contentURLString_);
    if (!url.empty()) d[TVXParameterContentURL] = std::move(url);
  }
  setIfPresent(d, TVXParameterKeywords, keywords_);
  setIfPresent(d, TVXParameterRequestAgent, requestAgent_);
  setIfPresent(d, TVXParameterRequestOrigin, requestOrigin_);

  auto configuration = TVXMobileAds::sharedInstance()->requestConfiguration();
  setIfPresent(d, TVXParameterMaxAdContentRating, configuration->maxAdContentRating());
  // Three states: true gives "1", false gives "0", and an unset tag writes no entry.
  if (auto tag = configuration->tagForUnderAgeOfConsent()) d[TVXParameterTagForUnderAgeOfConsent] = *tag ? "1" : "0";
  setIfPresent(d, TVXParameterNeighboringContentURLStrings, neighboringContentURLStrings_);

  // Options may overwrite the entries above, a later option overrides an earlier one, and the
  // explicit option parameters that follow override them all. Entries written after both loops win
  // in turn.
  for (const auto& option : adOptions_) {
    if (!option) continue;
    if (auto parameters = option->requestParameters()) {
      for (const auto& [key, value] : *parameters) d[key] = value;
    }
  }
  if (adOptionParameters_) {
    for (const auto& [key, value] : *adOptionParameters_) d[key] = value;
  }
  if (customTargeting_ && !customTargeting_->empty()) d[TVXTVPParameterCustomTargeting] = *customTargeting_;
  // Written as its own value, not as the "1" or "0" text used for the consent tag.
  if (auto tag = configuration->tagForChildDirectedTreatment()) d[TVXParameterTagForChildDirectedTreatment] = *tag;
  d[TVXParameterPublisherPrivacyTreatmentPersonalization] = configuration->publisherPrivacyPersonalizationState();

  auto extras = std::dynamic_pointer_cast<TVXExtras>(networkExtrasForClass("TVXExtras"));
  // The key is always written: missing extras, or extras without parameters, give an empty
  // dictionary.
  d[TVXParameterExtraParams] =
      extras && extras->JSONSafeAdditionalParameters() ? *extras->JSONSafeAdditionalParameters() : tvx::Dictionary();
  if (publisherProvidedID_) d[TVXTVPParameterPublisherProvidedID] = trimmed(*publisherProvidedID_);
  setIfPresent(d, TVXTVPParameterCategoryExclusions, categoryExclusions_);
  if (signalType_ && !signalType_->empty()) d["signal_type"] = *signalType_;

  auto application = TVXApplication::sharedInstance();
  if (application->troubleShootingEnabled()) d[TVXParameterDebugSignalEnabled] = "1";
  if (application->debugDeviceIsLinked()) d["linked_device"] = "1";
  std::string token = application->inAppPreviewCreativeToken();
  if (!token.empty()) d[TVXParameterInAppPreviewCreativeToken] = std::move(token);
  if (auto verification = TVXAdVerification::sharedInstance()) d[TVXParameterOMIDVersion] = verification->OMIDVersion();
  std::string experiments = joined(TVXSettingsExperimentIDs(), ",");
  if (!experiments.empty()) d[TVXParameterExperimentIDs] = std::move(experiments);
  d[TVXParameterExtraCapabilities] = tvx::setting(tvx::settings::SDKCoreCapabilities);

  // Without an ad unit ID the slot, the forwarded signals and the quality statistics are all left
  // out.
  if (adUnitID_ && !adUnitID_->empty()) {
    d[TVXParameterAdSlotID] = *adUnitID_;
    tvx::Array forwarded;
    auto adUnitSettings = TVXAdUnitIDSettings::sharedInstance();
    // Only types whose settings hold a "request_signals" dictionary add an element. With two types
    // and one such dictionary the array has one element, so positions do not match those in
    // adTypes_. The array is written even when it stays empty.
    for (const std::string& adType : adTypes_.value_or(std::vector<std::string>())) {
      auto settings = adUnitSettings->settingsForAdUnitIDAdType(*adUnitID_, adType);
      if (!settings) continue;
      tvx::Value signals = TVXObjectForKeyIfIsKindOfClass(tvx::Value(*settings), "request_signals", TVXClass::Dictionary);
      if (signals.isDictionary()) forwarded.push_back(std::move(signals));
    }
    d[TVXParameterForwardedCLDSignals] = std::move(forwarded);
    // The service is optional, and a null answer from it leaves the key out.
    if (auto quality = tvx::currentServices().adUnitQualitySignals) {
      tvx::Value statistics = quality(*adUnitID_);
      if (!statistics.isNull()) d[TVXParameterAdUnitQualityStatistics] = std::move(statistics);
    }
  }
  // Read from storage at each collection, so a changed value reaches the next one without a new
  // targeting.
  std::string extraSignals = TVXSQLStorage::sharedInstance()->stringForKey(TVXStorageKeyCLDExtraSignals);
  if (!extraSignals.empty()) d[TVXParameterExtraSignalStorage] = std::move(extraSignals);
}

// The order is fixed, banner before native, whatever the set holds. Native and custom native
// together give one native entry, and unknown types are ignored.
std::vector<std::string> TVXRequestAdTypesFromAdLoaderAdTypes(const std::set<std::string>& adLoaderAdTypes) {
  std::vector<std::string> adTypes;
  if (adLoaderAdTypes.count(TVXAdLoaderAdTypeTVPBanner)) adTypes.emplace_back(TVXAdTypeBanner);
  if (adLoaderAdTypes.count(TVXAdLoaderAdTypeCustomNative) || adLoaderAdTypes.count(TVXAdLoaderAdTypeNative)) {
    adTypes.emplace_back(TVXAdTypeNative);
  }
  return adTypes;
}

namespace {
// The constant exists only so that the probes are registered at load. Each probe looks up the
// services when it is run, so services installed later are still seen.
const bool kSeamProbes = [] {
  tvx::registerSeamProbe("targeting.parseAdString", [] { return bool(tvx::targetingServices().parseAdString); });
  tvx::registerSeamProbe("targeting.adUnitQualitySignals", [] { return bool(tvx::targetingServices().adUnitQualitySignals); });
  return true;
}();
}  // namespace
