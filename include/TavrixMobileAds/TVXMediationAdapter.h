// The mediation adapter contract: ad format numbers, adapter credentials and the set-up
// configuration, the class side of adapters as the SDK sees them, the instance side of the
// current interface (one load operation per format) and its bidding extension, and the two
// helper functions for adapters. Adapters are found only through the class registry
// (platform/foundation/ClassRegistry.h): an adapter registers a class object (its class
// operations) under its class name with TVXRegisterAdapterClass, together with the factory that
// makes its instances. Data objects are built once and read from any thread;
// class operations may be called from any queue (set-up runs on a background global queue).
// Loads are called on the main queue; signal collection on a global queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXMediationAdEventDelegate.h"
#include "foundation/TVXVersionNumber.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// Ad format numbers of adapters and credentials (5 is not used).
enum TVXAdFormat : int64_t {
  TVXAdFormatUnknown = -1,
  TVXAdFormatBanner = 0,
  TVXAdFormatInterstitial = 1,
  TVXAdFormatRewarded = 2,
  TVXAdFormatNative = 3,
  TVXAdFormatRewardedInterstitial = 4,
  TVXAdFormatAppOpen = 6,
};

// The format of an ad-type string by exact equality; -1 for anything else or nil.
TVX_EXPORT int64_t TVXAdFormatForAdType(std::optional<std::string_view> adType);

// The largest candidate (boxed with NSValueFromTVXAdSize) that fits the requested size: at most
// as wide and as high, and at least "med_ban_w_r" of its width and "med_ban_h_r" of its height
// (no height minimum for an inline adaptive request). The earlier of two equal areas wins;
// TVXAdSizeInvalid when none fits. Any thread.
TVX_EXPORT TVXAdSize TVXClosestValidSizeForAdSizes(TVXAdSize original, const std::vector<tvx::Value>& possibleAdSizes);

// One adapter credential: a format and the network's settings (never absent).
class TVX_EXPORT TVXMediationCredentials : public tvx::Object {
 public:
  // A settings object that is not a dictionary becomes empty (with an error event); null too.
  TVXMediationCredentials(int64_t format, const tvx::Value& credentials);
  // From {"format": ad-type string, "data": dictionary}; null (and an error event) for an
  // unknown format.
  static std::shared_ptr<TVXMediationCredentials> fromDictionary(const tvx::Value& dictionary);

  int64_t format() const { return format_; }
  const tvx::Dictionary& settings() const { return settings_; }

  bool isEqual(const TVXMediationCredentials& other) const;
  size_t hash() const;
  std::string description() const override;

 private:
  int64_t format_;
  tvx::Dictionary settings_;
};

// What an adapter receives at set-up: the credentials built from {"data": [credentials...]}.
class TVX_EXPORT TVXMediationServerConfiguration : public tvx::Object {
 public:
  TVXMediationServerConfiguration() = default;
  // Elements that are not dictionaries, and credentials that cannot be built, are skipped.
  explicit TVXMediationServerConfiguration(const tvx::Value& dictionary);
  const std::vector<std::shared_ptr<TVXMediationCredentials>>& credentials() const { return credentials_; }

 private:
  std::vector<std::shared_ptr<TVXMediationCredentials>> credentials_;
};

// The class side of an adapter or custom event. A class object knows its class name and
// answers which of its optional class operations it implements (respondsToSelector, by
// selector text) and which instance operations its instances answer
// (instancesRespondToSelector). Which interface family it speaks is the family base it derives
// from (TVXClassConformsToProtocol).
class TVX_EXPORT TVXAdapterClass : public tvx::Object {
 public:
  const std::string& className() const { return className_; }
  virtual bool respondsToSelector(std::string_view selector) const;
  virtual bool instancesRespondToSelector(std::string_view /*selector*/) const { return false; }
  // Class operation "mainAdapterClass": the name of the class that serves in place of this one
  // (answered when respondsToSelector("mainAdapterClass")).
  virtual std::string mainAdapterClass() const { return {}; }
  std::string description() const override { return "<" + className_ + ">"; }

 protected:
  explicit TVXAdapterClass(std::string className) : className_(std::move(className)) {}

 private:
  std::string className_;
};
using TVXAdapterClassRef = std::shared_ptr<TVXAdapterClass>;

// The current adapter interface ("TVXMediationAdapter"). adapterVersion, adSDKVersion and
// networkExtrasClass are required and answered by default; "version" (the older form of
// adapterVersion) and "setUpWithConfiguration:completionHandler:" are optional.
class TVX_EXPORT TVXMediationAdapterClass : public virtual TVXAdapterClass {
 public:
  using SetUpCompletionHandler = std::function<void(tvx::ErrorRef error)>;

  bool respondsToSelector(std::string_view selector) const override;
  virtual TVXVersionNumber adapterVersion() const = 0;
  virtual TVXVersionNumber adSDKVersion() const = 0;
  virtual TVXVersionNumber version() const { return adapterVersion(); }
  // The class name of the adapter's extras, or "" for none.
  virtual std::string networkExtrasClass() const { return {}; }
  // Called on a background global queue; the adapter calls the handler once, from any thread.
  // May throw: the initializer records the class and never calls it again.
  virtual void setUpWithConfiguration(std::shared_ptr<TVXMediationServerConfiguration> configuration,
                                      SetUpCompletionHandler completionHandler);

 protected:
  TVXMediationAdapterClass() : TVXAdapterClass("") {}
};

// Bidding adapters ("TVXRTBAdapter"): the current interface plus signal collection.
class TVX_EXPORT TVXRTBAdapterClass : public virtual TVXMediationAdapterClass {
 protected:
  TVXRTBAdapterClass() : TVXAdapterClass("") {}
};

// The legacy adapter interface ("TVXMAdNetworkAdapter"); adapterVersion answered by default.
class TVX_EXPORT TVXMAdNetworkAdapterClass : public virtual TVXAdapterClass {
 public:
  bool respondsToSelector(std::string_view selector) const override;
  virtual std::string legacyAdapterVersion() const = 0;  // class operation adapterVersion
  virtual std::string networkExtrasClass() const { return {}; }

 protected:
  TVXMAdNetworkAdapterClass() : TVXAdapterClass("") {}
};

// Custom events ("TVXCustomEventBanner", "TVXCustomEventInterstitial", "TVXCustomEventNativeAd").
class TVX_EXPORT TVXCustomEventBannerClass : public virtual TVXAdapterClass {
 protected:
  TVXCustomEventBannerClass() : TVXAdapterClass("") {}
};
class TVX_EXPORT TVXCustomEventInterstitialClass : public virtual TVXAdapterClass {
 protected:
  TVXCustomEventInterstitialClass() : TVXAdapterClass("") {}
};
class TVX_EXPORT TVXCustomEventNativeAdClass : public virtual TVXAdapterClass {
 protected:
  TVXCustomEventNativeAdClass() : TVXAdapterClass("") {}
};

class TVXMediationAdConfiguration;
class TVXMediationBannerAdConfiguration;
class TVXMediationInterstitialAdConfiguration;
class TVXMediationNativeAdConfiguration;
class TVXMediationRewardedAdConfiguration;
class TVXMediationAppOpenAdConfiguration;
class TVXRTBRequestParameters;

// Load completions: the adapter calls one once, from any thread, with its ad or an error, and
// gets back the event delegate through which it reports that ad's events.
using TVXMediationBannerLoadCompletionHandler = std::function<std::shared_ptr<TVXMediationBannerAdEventDelegate>(
    std::shared_ptr<TVXMediationBannerAd> ad, tvx::ErrorRef error)>;
using TVXMediationInterscrollerAdLoadCompletionHandler = std::function<std::shared_ptr<TVXMediationBannerAdEventDelegate>(
    std::shared_ptr<TVXMediationInterscrollerAd> ad, tvx::ErrorRef error)>;
using TVXMediationInterstitialLoadCompletionHandler =
    std::function<std::shared_ptr<TVXMediationInterstitialAdEventDelegate>(std::shared_ptr<TVXMediationInterstitialAd> ad,
                                                                         tvx::ErrorRef error)>;
using TVXMediationNativeLoadCompletionHandler = std::function<std::shared_ptr<TVXMediationNativeAdEventDelegate>(
    std::shared_ptr<TVXMediationNativeAd> ad, tvx::ErrorRef error)>;
using TVXMediationRewardedLoadCompletionHandler = std::function<std::shared_ptr<TVXMediationRewardedAdEventDelegate>(
    std::shared_ptr<TVXMediationRewardedAd> ad, tvx::ErrorRef error)>;
using TVXMediationAppOpenLoadCompletionHandler = std::function<std::shared_ptr<TVXMediationAppOpenAdEventDelegate>(
    std::shared_ptr<TVXMediationAppOpenAd> ad, tvx::ErrorRef error)>;
// Signal collection: the signals string or an error, once, from any thread.
using TVXRTBSignalCompletionHandler =
    std::function<void(std::optional<std::string> signals, tvx::ErrorRef error)>;

// Instances of current-interface adapters, made by the factory their class registered. Every
// load operation is optional: an adapter overrides the ones it implements and names each in
// respondsToSelector (by selector text, e.g. "loadBannerForAdConfiguration:completionHandler:");
// the SDK asks before every call. Loads are called on the main queue.
class TVX_EXPORT TVXMediationAdapter : public tvx::Object {
 public:
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }

  virtual void loadBannerForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration,
                                            TVXMediationBannerLoadCompletionHandler completionHandler);
  virtual void loadInterscrollerAdForAdConfiguration(std::shared_ptr<TVXMediationBannerAdConfiguration> adConfiguration,
                                                     TVXMediationInterscrollerAdLoadCompletionHandler completionHandler);
  virtual void loadInterstitialForAdConfiguration(std::shared_ptr<TVXMediationInterstitialAdConfiguration> adConfiguration,
                                                  TVXMediationInterstitialLoadCompletionHandler completionHandler);
  virtual void loadNativeAdForAdConfiguration(std::shared_ptr<TVXMediationNativeAdConfiguration> adConfiguration,
                                              TVXMediationNativeLoadCompletionHandler completionHandler);
  virtual void loadRewardedAdForAdConfiguration(std::shared_ptr<TVXMediationRewardedAdConfiguration> adConfiguration,
                                                TVXMediationRewardedLoadCompletionHandler completionHandler);
  virtual void loadRewardedInterstitialAdForAdConfiguration(
      std::shared_ptr<TVXMediationRewardedAdConfiguration> adConfiguration,
      TVXMediationRewardedLoadCompletionHandler completionHandler);
  virtual void loadAppOpenAdForAdConfiguration(std::shared_ptr<TVXMediationAppOpenAdConfiguration> adConfiguration,
                                               TVXMediationAppOpenLoadCompletionHandler completionHandler);
};

// Instances of bidding adapters: also produce the signals of a request. Called on a global
// queue; the SDK waits "tvxs:rtb_signal_timeout" seconds for the answer.
class TVX_EXPORT TVXRTBAdapter : public TVXMediationAdapter {
 public:
  virtual void collectSignalsForRequestParameters(std::shared_ptr<TVXRTBRequestParameters> params,
                                                  TVXRTBSignalCompletionHandler completionHandler) = 0;
};

// Whether the class speaks the interface of that name (the names above); false for null and
// for unknown names.
TVX_EXPORT bool TVXClassConformsToProtocol(const TVXAdapterClassRef& cls, std::string_view protocolName);

// Registers the class object under its class name, with the factory of its instances (required
// for the current interface, whose instances the SDK makes itself). Replaces an earlier class of
// that name. Any thread.
TVX_EXPORT void TVXRegisterAdapterClass(TVXAdapterClassRef cls, tvx::ClassRegistry::Factory instanceFactory = {});

// The registered class of that name when it fulfils the contract: its registry entry holds a
// class object of that very name, and a current-interface class has an instance factory. Null
// for names never registered and for entries that do not fulfil it. Any thread.
TVX_EXPORT TVXAdapterClassRef TVXAdapterClassForName(std::string_view className);
