// What an adapter receives with each request: the ad configuration of one load (per format), and
// for bidding adapters the signal request's parameters. Built by the SDK once and read
// afterwards; the view-controller provider is the only settable part (main thread). The derived
// properties are read on the main queue, where loads run.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXMediationAdapter.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXTargeting;
class TVXRootViewControllerProvider;
namespace tvx {
class ViewController;
}  // namespace tvx

class TVX_EXPORT TVXMediationAdConfiguration : public tvx::Object {
 public:
  TVXMediationAdConfiguration(tvx::Dictionary adConfiguration, std::shared_ptr<TVXTargeting> targeting,
                              std::shared_ptr<TVXMediationCredentials> credentials,
                              std::shared_ptr<TVXAdNetworkExtras> extras);

  const tvx::Dictionary& adConfiguration() const { return adConfiguration_; }
  const std::shared_ptr<TVXTargeting>& targeting() const { return targeting_; }
  const std::shared_ptr<TVXMediationCredentials>& credentials() const { return credentials_; }
  // The app's network extras for this adapter, or null.
  const std::shared_ptr<TVXAdNetworkExtras>& extras() const { return extras_; }

  const std::shared_ptr<TVXRootViewControllerProvider>& viewControllerProvider() const { return viewControllerProvider_; }
  void setViewControllerProvider(std::shared_ptr<TVXRootViewControllerProvider> provider) {
    viewControllerProvider_ = std::move(provider);
  }

  // "bid_response" when it is a string.
  std::optional<std::string> bidResponse() const;
  // "watermark" decoded from base64; none when absent, empty, not a string or not base64.
  std::optional<tvx::Data> watermark() const;
  // The SDK's test mode, read at each call.
  bool isTestRequest() const;
  // The provider's top view controller at each call; null without a provider. Main thread.
  std::shared_ptr<tvx::ViewController> topViewController() const;

 private:
  const tvx::Dictionary adConfiguration_;
  const std::shared_ptr<TVXTargeting> targeting_;
  const std::shared_ptr<TVXMediationCredentials> credentials_;
  const std::shared_ptr<TVXAdNetworkExtras> extras_;
  std::shared_ptr<TVXRootViewControllerProvider> viewControllerProvider_;
};

// A banner load: also the requested size. There is no constructor without one.
class TVX_EXPORT TVXMediationBannerAdConfiguration : public TVXMediationAdConfiguration {
 public:
  TVXMediationBannerAdConfiguration(TVXAdSize adSize, tvx::Dictionary adConfiguration,
                                    std::shared_ptr<TVXTargeting> targeting,
                                    std::shared_ptr<TVXMediationCredentials> credentials,
                                    std::shared_ptr<TVXAdNetworkExtras> extras)
      : TVXMediationAdConfiguration(std::move(adConfiguration), std::move(targeting), std::move(credentials),
                                    std::move(extras)),
        adSize_(adSize) {}
  TVXAdSize adSize() const { return adSize_; }

 private:
  const TVXAdSize adSize_;
};

// A native load: also the app's native ad loader options. There is no constructor without them.
class TVX_EXPORT TVXMediationNativeAdConfiguration : public TVXMediationAdConfiguration {
 public:
  TVXMediationNativeAdConfiguration(TVXAdLoaderOptionsArray options, tvx::Dictionary adConfiguration,
                                    std::shared_ptr<TVXTargeting> targeting,
                                    std::shared_ptr<TVXMediationCredentials> credentials,
                                    std::shared_ptr<TVXAdNetworkExtras> extras)
      : TVXMediationAdConfiguration(std::move(adConfiguration), std::move(targeting), std::move(credentials),
                                    std::move(extras)),
        options_(std::move(options)) {}
  const TVXAdLoaderOptionsArray& options() const { return options_; }

 private:
  const TVXAdLoaderOptionsArray options_;
};

class TVX_EXPORT TVXMediationInterstitialAdConfiguration : public TVXMediationAdConfiguration {
 public:
  using TVXMediationAdConfiguration::TVXMediationAdConfiguration;
};

// Serves both rewarded and rewarded interstitial loads.
class TVX_EXPORT TVXMediationRewardedAdConfiguration : public TVXMediationAdConfiguration {
 public:
  using TVXMediationAdConfiguration::TVXMediationAdConfiguration;
};

class TVX_EXPORT TVXMediationAppOpenAdConfiguration : public TVXMediationAdConfiguration {
 public:
  using TVXMediationAdConfiguration::TVXMediationAdConfiguration;
};

// The credentials a bidding adapter produces signals for.
class TVX_EXPORT TVXRTBMediationSignalsConfiguration : public tvx::Object {
 public:
  explicit TVXRTBMediationSignalsConfiguration(std::vector<std::shared_ptr<TVXMediationCredentials>> credentials)
      : credentials_(std::move(credentials)) {}
  const std::vector<std::shared_ptr<TVXMediationCredentials>>& credentials() const { return credentials_; }

 private:
  const std::vector<std::shared_ptr<TVXMediationCredentials>> credentials_;
};

// What a bidding adapter receives when asked for signals.
class TVX_EXPORT TVXRTBRequestParameters : public tvx::Object {
 public:
  TVXRTBRequestParameters(std::shared_ptr<TVXRTBMediationSignalsConfiguration> configuration,
                          std::shared_ptr<TVXAdNetworkExtras> extras, TVXAdSize adSize)
      : configuration_(std::move(configuration)), extras_(std::move(extras)), adSize_(adSize) {}
  const std::shared_ptr<TVXRTBMediationSignalsConfiguration>& configuration() const { return configuration_; }
  const std::shared_ptr<TVXAdNetworkExtras>& extras() const { return extras_; }
  TVXAdSize adSize() const { return adSize_; }

 private:
  const std::shared_ptr<TVXRTBMediationSignalsConfiguration> configuration_;
  const std::shared_ptr<TVXAdNetworkExtras> extras_;
  const TVXAdSize adSize_;
};
