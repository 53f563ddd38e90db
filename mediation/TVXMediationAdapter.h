// The mediation adapter contract: ad format numbers, adapter credentials and the set-up
// configuration, and the class side of adapters as the SDK sees them. Adapters are found only
// through the class registry (platform/foundation/ClassRegistry.h): an adapter registers a class
// object (its class operations) under its class name with TVXRegisterAdapterClass, together with
// the factory that makes its instances. Data objects are built once and read from any thread;
// class operations may be called from any queue (set-up runs on a background global queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
int64_t TVXAdFormatForAdType(std::optional<std::string_view> adType);

// One adapter credential: a format and the network's settings (never absent).
class TVXMediationCredentials : public tvx::Object {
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
class TVXMediationServerConfiguration : public tvx::Object {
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
class TVXAdapterClass : public tvx::Object {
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
class TVXMediationAdapterClass : public virtual TVXAdapterClass {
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
class TVXRTBAdapterClass : public virtual TVXMediationAdapterClass {
 protected:
  TVXRTBAdapterClass() : TVXAdapterClass("") {}
};

// The legacy adapter interface ("TVXMAdNetworkAdapter"); adapterVersion answered by default.
class TVXMAdNetworkAdapterClass : public virtual TVXAdapterClass {
 public:
  bool respondsToSelector(std::string_view selector) const override;
  virtual std::string legacyAdapterVersion() const = 0;  // class operation adapterVersion
  virtual std::string networkExtrasClass() const { return {}; }

 protected:
  TVXMAdNetworkAdapterClass() : TVXAdapterClass("") {}
};

// Custom events ("TVXCustomEventBanner", "TVXCustomEventInterstitial", "TVXCustomEventNativeAd").
class TVXCustomEventBannerClass : public virtual TVXAdapterClass {
 protected:
  TVXCustomEventBannerClass() : TVXAdapterClass("") {}
};
class TVXCustomEventInterstitialClass : public virtual TVXAdapterClass {
 protected:
  TVXCustomEventInterstitialClass() : TVXAdapterClass("") {}
};
class TVXCustomEventNativeAdClass : public virtual TVXAdapterClass {
 protected:
  TVXCustomEventNativeAdClass() : TVXAdapterClass("") {}
};

// Instances of current-interface adapters; the load operations come with the renderers.
class TVXMediationAdapter : public tvx::Object {
 public:
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
};

// Whether the class speaks the interface of that name (the names above); false for null and
// for unknown names.
bool TVXClassConformsToProtocol(const TVXAdapterClassRef& cls, std::string_view protocolName);

// Registers the class object under its class name, with the factory of its instances (required
// for the current interface, whose instances the SDK makes itself). Replaces an earlier class of
// that name. Any thread.
void TVXRegisterAdapterClass(TVXAdapterClassRef cls, tvx::ClassRegistry::Factory instanceFactory = {});

// The registered class of that name when it fulfils the contract: its registry entry holds a
// class object of that very name, and a current-interface class has an instance factory. Null
// for names never registered and for entries that do not fulfil it. Any thread.
TVXAdapterClassRef TVXAdapterClassForName(std::string_view className);
