// Custom events: the app's own classes that load an ad for a mediated configuration, found by
// the class name in its "data" "class_name". Each kind has a request operation and a delegate,
// held weakly, that the SDK's custom-event renderers implement. The SDK calls custom events on
// the main queue; custom events call their delegate on the main queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXTargeting;
namespace tvx {
class View;
class ViewController;
}  // namespace tvx

// The key of the server parameter string in a custom event's "data".
TVX_EXPORT extern const char* const TVXCustomEventParametersServer;  // "parameter"
// The network class name that custom-event renderers report.
TVX_EXPORT extern const char* const TVXCustomEventAdNetworkClassName;  // "TVXMAdapterCustomEvents"

// What a custom event receives about the request. Built on the main thread; read-only after.
class TVX_EXPORT TVXCustomEventRequest : public tvx::Object {
 public:
  // Copies the targeting's keywords, the custom-event extras registered for the label (when the
  // targeting holds a TVXCustomEventExtras) and the SDK's test mode of this moment.
  TVXCustomEventRequest(const std::shared_ptr<TVXTargeting>& targeting, std::optional<std::string> extrasLabel);
  const std::optional<std::vector<std::string>>& userKeywords() const { return userKeywords_; }
  const std::optional<tvx::Dictionary>& additionalParameters() const { return additionalParameters_; }
  bool isTesting() const { return isTesting_; }

 private:
  std::optional<std::vector<std::string>> userKeywords_;
  std::optional<tvx::Dictionary> additionalParameters_;
  bool isTesting_ = false;
};

class TVXCustomEventBanner;
class TVXCustomEventInterstitial;
class TVXCustomEventNativeAd;

class TVX_EXPORT TVXCustomEventBannerDelegate {
 public:
  virtual ~TVXCustomEventBannerDelegate() = default;
  virtual void customEventBannerDidReceiveAd(TVXCustomEventBanner* customEvent, std::shared_ptr<tvx::View> view) = 0;
  virtual void customEventBannerDidFailAd(TVXCustomEventBanner* customEvent, tvx::ErrorRef error) = 0;
  virtual void customEventBannerWasClicked(TVXCustomEventBanner* customEvent) = 0;
  virtual void customEventBannerWillPresentModal(TVXCustomEventBanner* customEvent) = 0;
  virtual void customEventBannerWillDismissModal(TVXCustomEventBanner* customEvent) = 0;
  virtual void customEventBannerDidDismissModal(TVXCustomEventBanner* customEvent) = 0;
  virtual void customEventBannerClickDidOccurInAd(TVXCustomEventBanner* customEvent, std::shared_ptr<tvx::View> view) = 0;
  virtual void customEventBannerWillLeaveApplication(TVXCustomEventBanner* customEvent) = 0;
  virtual std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() = 0;
};

class TVX_EXPORT TVXCustomEventInterstitialDelegate {
 public:
  virtual ~TVXCustomEventInterstitialDelegate() = default;
  virtual void customEventInterstitialDidReceiveAd(TVXCustomEventInterstitial* customEvent) = 0;
  virtual void customEventInterstitialDidFailAd(TVXCustomEventInterstitial* customEvent, tvx::ErrorRef error) = 0;
  virtual void customEventInterstitialWasClicked(TVXCustomEventInterstitial* customEvent) = 0;
  virtual void customEventInterstitialWillPresent(TVXCustomEventInterstitial* customEvent) = 0;
  virtual void customEventInterstitialWillDismiss(TVXCustomEventInterstitial* customEvent) = 0;
  virtual void customEventInterstitialDidDismiss(TVXCustomEventInterstitial* customEvent) = 0;
  // "customEventInterstitial:didReceiveAd:" with the network's ad object.
  virtual void customEventInterstitialDidReceiveAdObject(TVXCustomEventInterstitial* customEvent,
                                                         tvx::ObjectRef ad) = 0;
  virtual void customEventInterstitialWillLeaveApplication(TVXCustomEventInterstitial* customEvent) = 0;
};

class TVX_EXPORT TVXCustomEventNativeAdDelegate {
 public:
  virtual ~TVXCustomEventNativeAdDelegate() = default;
  virtual void customEventNativeAdDidFailToLoadWithError(TVXCustomEventNativeAd* customEvent, tvx::ErrorRef error) = 0;
  virtual void customEventNativeAdDidReceiveMediatedUnifiedNativeAd(
      TVXCustomEventNativeAd* customEvent, std::shared_ptr<TVXMediatedUnifiedNativeAd> mediatedUnifiedNativeAd) = 0;
};

// The instance side of each kind; made by the factory its class registered. The delegate is
// held weakly: the renderer that set it owns it.
template <class Delegate>
class TVXCustomEventWithDelegate : public tvx::Object {
 public:
  std::shared_ptr<Delegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<Delegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::weak_ptr<Delegate> delegate_;
};

class TVX_EXPORT TVXCustomEventBanner : public TVXCustomEventWithDelegate<TVXCustomEventBannerDelegate> {
 public:
  virtual void requestBannerAd(TVXAdSize adSize, std::optional<std::string> serverParameter,
                               std::optional<std::string> serverLabel,
                               std::shared_ptr<TVXCustomEventRequest> request) = 0;
};

class TVX_EXPORT TVXCustomEventInterstitial : public TVXCustomEventWithDelegate<TVXCustomEventInterstitialDelegate> {
 public:
  virtual void requestInterstitialAdWithParameter(std::optional<std::string> serverParameter,
                                                  std::optional<std::string> serverLabel,
                                                  std::shared_ptr<TVXCustomEventRequest> request) = 0;
  virtual void presentFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) = 0;
};

class TVX_EXPORT TVXCustomEventNativeAd : public TVXCustomEventWithDelegate<TVXCustomEventNativeAdDelegate> {
 public:
  virtual void requestNativeAdWithParameter(std::optional<std::string> serverParameter,
                                            std::shared_ptr<TVXCustomEventRequest> request,
                                            std::vector<std::string> adTypes, TVXAdLoaderOptionsArray options,
                                            std::shared_ptr<tvx::ViewController> rootViewController) = 0;
  virtual bool handlesUserClicks() const = 0;
  virtual bool handlesUserImpressions() const = 0;
};
