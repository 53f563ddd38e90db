/*
 * Turns mediation settings into typed values and finds the adapter classes by name. A
 * configuration is parsed entry by entry into credentials, each with an ad format and a settings
 * dictionary; entries that can't be used are left out. Adapter classes are registered in a shared
 * registry, looked up from there, and told apart by protocol through their C++ type. The load and
 * set-up methods are empty defaults for adapters to override, and the banner helper picks the size
 * that best fills a request.
 */
#include "TavrixMobileAds/TVXMediationAdapter.h"

#include <algorithm>
#include <utility>

#include "foundation/TVXCollections.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsKeys.h"
#include "foundation/TVXSettingsSeam.h"

int64_t TVXAdFormatForAdType(std::optional<std::string_view> adType) {
  if (!adType) return TVXAdFormatUnknown;
  static const std::pair<std::string_view, int64_t> kFormats[] = {
      {"banner", TVXAdFormatBanner},
      {"interstitial", TVXAdFormatInterstitial},
      {"rewarded", TVXAdFormatRewarded},
      {"native", TVXAdFormatNative},
      {"rewarded_interstitial", TVXAdFormatRewardedInterstitial},
      {"app_open_ad", TVXAdFormatAppOpen},
  };
  for (const auto& [name, format] : kFormats) {
    if (*adType == name) return format;
  }
  return TVXAdFormatUnknown;
}

// Picks the largest candidate that fits inside the request and still fills enough of it. With both
// ratios at 0.5 and a request of 320x100, a 300x50 candidate passes (300 >= 160, 50 >= 50) while
// 320x40 fails on height. If none passes, the invalid size is returned.
TVXAdSize TVXClosestValidSizeForAdSizes(TVXAdSize original, const std::vector<tvx::Value>& possibleAdSizes) {
  TVXAdSize best = TVXAdSizeInvalid;
  // Negative sides count as zero; otherwise two of them would multiply to a positive area.
  auto area = [](tvx::Size s) { return std::max(s.width, 0.0) * std::max(s.height, 0.0); };
  double bestArea = area(CGSizeFromTVXAdSize(best));
  tvx::Size requested = CGSizeFromTVXAdSize(original);
  bool inlineAdaptive = TVXAdSizeIsInlineAdaptive(original);
  for (const tvx::Value& boxed : possibleAdSizes) {
    // The ratios are read for every candidate, so a settings update in between takes effect.
    double widthRatio = tvx::setting(tvx::settings::MediatedBannerWidthMinimumFillRatio);
    // An inline adaptive request has no minimum fill, so a height from zero up to the requested
    // one passes.
    double heightRatio =
        inlineAdaptive ? 0.0 : tvx::setting(tvx::settings::MediatedBannerHeightMinimumFillRatio);
    TVXAdSize candidate = TVXAdSizeFromNSValue(boxed);
    tvx::Size size = CGSizeFromTVXAdSize(candidate);
    bool fits = size.width <= requested.width && size.width >= widthRatio * requested.width &&
                size.height <= requested.height && size.height >= heightRatio * requested.height;
    // Strictly larger, so the earlier of two equal areas stays and a candidate with no area is
    // never chosen.
    if (fits && area(size) > bestArea) {
      best = candidate;
      bestArea = area(size);
    }
  }
  return best;
}

// Null is accepted silently and leaves the settings at their default; only a value of another type
// is reported.
TVXMediationCredentials::TVXMediationCredentials(int64_t format, const tvx::Value& credentials) : format_(format) {
  if (credentials.isDictionary()) {
    settings_ = credentials.dictionaryValue();
  } else if (!credentials.isNull()) {
    TVXPostErrorEvent(nullptr, "Invalid value for credentials. Credentials: %@", credentials);
  }
}

// Returns null for a format it can't map, after reporting it. Missing data isn't an error: the
// credentials are made without settings.
std::shared_ptr<TVXMediationCredentials> TVXMediationCredentials::fromDictionary(const tvx::Value& dictionary) {
  tvx::Value adType = TVXObjectForKeyIfIsKindOfClass(dictionary, "format", TVXClass::String);
  int64_t format = TVXAdFormatForAdType(adType.isString() ? std::optional<std::string_view>(adType.stringValue())
                                                          : std::nullopt);
  if (format == TVXAdFormatUnknown) {
    TVXPostErrorEvent(nullptr, "Unknown or unsupported ad format in mediation configuration: %@", dictionary);
    return nullptr;
  }
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(dictionary, "data", TVXClass::Dictionary);
  return std::make_shared<TVXMediationCredentials>(format, data);
}

bool TVXMediationCredentials::isEqual(const TVXMediationCredentials& other) const {
  return format_ == other.format_ && tvx::Value(settings_) == tvx::Value(other.settings_);
}

// Built from the two fields isEqual compares. Objects whose text can't be written share one hash,
// and isEqual has to tell them apart.
size_t TVXMediationCredentials::hash() const {
  tvx::JSONWriteOptions options;
  options.lenient = true;
  options.wholeDoublesAsIntegers = true;  // 1 and 1.0 are equal, so they must hash alike
  auto text = tvx::writeJSON(tvx::Value(tvx::Array{tvx::Value(settings_), tvx::Value(format_)}), options);
  return std::hash<std::string>()(text.value_or(std::string()));
}

std::string TVXMediationCredentials::description() const {
  return tvx::formatString("<TVXMediationCredentials format=%ld settings=%@>", format_, tvx::Value(settings_));
}

// One bad entry doesn't spoil the rest: elements that aren't dictionaries are skipped silently,
// unknown formats are reported and skipped, and the order of the others is kept. Without a data
// array the list stays empty.
TVXMediationServerConfiguration::TVXMediationServerConfiguration(const tvx::Value& dictionary) {
  tvx::Value data = TVXObjectForKeyIfIsKindOfClass(dictionary, "data", TVXClass::Array);
  if (!data.isArray()) return;
  for (const tvx::Value& element : data.arrayValue()) {
    if (!element.isDictionary()) continue;
    if (auto credentials = TVXMediationCredentials::fromDictionary(element)) credentials_.push_back(std::move(credentials));
  }
}

// The defaults in this group drop the handler without calling it, so a caller gets no answer from
// an adapter that doesn't override the method for its format.
void TVXMediationAdapter::loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration>,
                                                       TVXMediationBannerLoadCompletionHandler) {}
void TVXMediationAdapter::loadInterscrollerAdForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration>,
                                                                TVXMediationInterscrollerAdLoadCompletionHandler) {}
void TVXMediationAdapter::loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration>,
                                                             TVXMediationInterstitialLoadCompletionHandler) {}
void TVXMediationAdapter::loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration>,
                                                         TVXMediationNativeLoadCompletionHandler) {}
void TVXMediationAdapter::loadRewardedAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration>,
                                                           TVXMediationRewardedLoadCompletionHandler) {}
void TVXMediationAdapter::loadRewardedInterstitialAdForAdConfiguration(
    std::shared_ptr<TVXMediationRewardedAdConfiguration>, TVXMediationRewardedLoadCompletionHandler) {}
void TVXMediationAdapter::loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration>,
                                                          TVXMediationAppOpenLoadCompletionHandler) {}

bool TVXAdapterClass::respondsToSelector(std::string_view /*selector*/) const { return false; }

bool TVXMediationAdapterClass::respondsToSelector(std::string_view selector) const {
  return selector == "adapterVersion" || selector == "adSDKVersion" || selector == "networkExtrasClass";
}

// Never calls the handler; an adapter that overrides this takes over the duty to report the end of
// set-up.
void TVXMediationAdapterClass::setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration>,
                                                      SetUpCompletionHandler) {}

bool TVXMAdNetworkAdapterClass::respondsToSelector(std::string_view selector) const {
  return selector == "adapterVersion" || selector == "networkExtrasClass";
}

// dynamic_cast goes by the real type, so one class can conform to several protocols. A name
// outside this list gives false, whatever the class.
bool TVXClassConformsToProtocol(const TVXAdapterClassRef& cls, std::string_view protocolName) {
  if (!cls) return false;
  const TVXAdapterClass* p = cls.get();
  if (protocolName == "TVXMediationAdapter") return dynamic_cast<const TVXMediationAdapterClass*>(p) != nullptr;
  if (protocolName == "TVXRTBAdapter") return dynamic_cast<const TVXRTBAdapterClass*>(p) != nullptr;
  if (protocolName == "TVXMAdNetworkAdapter") return dynamic_cast<const TVXMAdNetworkAdapterClass*>(p) != nullptr;
  if (protocolName == "TVXCustomEventBanner") return dynamic_cast<const TVXCustomEventBannerClass*>(p) != nullptr;
  if (protocolName == "TVXCustomEventInterstitial") {
    return dynamic_cast<const TVXCustomEventInterstitialClass*>(p) != nullptr;
  }
  if (protocolName == "TVXCustomEventNativeAd") return dynamic_cast<const TVXCustomEventNativeAdClass*>(p) != nullptr;
  return false;
}

// A null class or empty name is ignored. The class object goes in as the entry's metadata, which
// is where TVXAdapterClassForName reads it back.
void TVXRegisterAdapterClass(TVXAdapterClassRef cls, tvx::ClassRegistry::Factory instanceFactory) {
  if (!cls || cls->className().empty()) return;
  std::string name = cls->className();
  tvx::ClassRegistry::shared().registerClass(std::move(name), std::move(instanceFactory), tvx::Value(cls));
}

TVXAdapterClassRef TVXAdapterClassForName(std::string_view className) {
  if (className.empty()) return nullptr;
  auto entry = tvx::ClassRegistry::shared().lookup(std::string(className));
  if (!entry) return nullptr;
  auto cls = entry->metadata.objectAs<TVXAdapterClass>();
  if (!cls || cls->className() != className) return nullptr;
  // A mediation adapter has to be instantiable, so one registered without a factory counts as not
  // found; the other kinds may lack one.
  if (TVXClassConformsToProtocol(cls, "TVXMediationAdapter") && !entry->factory) return nullptr;
  return cls;
}
