// The legacy adapter interface: an adapter object made for one ad and bound to a connector that
// the SDK implements, through which it asks about the request and reports what happened.
// The SDK calls the adapter on the main queue; adapters call the connector on the main queue.
#pragma once

#include "TavrixMobileAds/TVXExport.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavrixMobileAds/TVXAdNetworkExtras.h"
#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXMediationAd.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace tvx {
class View;
class ViewController;
}  // namespace tvx

class TVXMAdNetworkAdapter;

// What a legacy adapter may ask about the request.
class TVX_EXPORT TVXMediationAdRequest {
 public:
  virtual ~TVXMediationAdRequest() = default;
  virtual std::optional<std::string> publisherId() = 0;
  virtual tvx::Dictionary credentials() = 0;
  virtual bool testMode() = 0;
  virtual std::shared_ptr<TVXAdNetworkExtras> networkExtras() = 0;
  virtual std::optional<int64_t> childDirectedTreatment() = 0;
  virtual std::optional<std::string> maxAdContentRating() = 0;
  virtual std::optional<int64_t> underAgeOfConsent() = 0;
  virtual std::vector<std::string> userKeywords() = 0;
};

// The connector: the request and the adapter's reports.
class TVX_EXPORT TVXMAdNetworkConnector : public TVXMediationAdRequest {
 public:
  virtual std::shared_ptr<tvx::ViewController> viewControllerForPresentingModalView() = 0;
  virtual float adVolume() = 0;
  virtual bool adMuted() = 0;
  virtual void adapterDidFailAd(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) = 0;
  virtual void adapterDidReceiveAdView(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View> view) = 0;
  virtual void adapterDidReceiveInterstitial(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterDidReceiveMediatedUnifiedNativeAd(TVXMAdNetworkAdapter* adapter,
                                                        std::shared_ptr<TVXMediatedUnifiedNativeAd> ad) = 0;
  virtual void adapterDidGetAdClick(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillPresentFullScreenModal(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterDidDismissFullScreenModal(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillPresentInterstitial(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterWillDismissInterstitial(TVXMAdNetworkAdapter* adapter) = 0;
  virtual void adapterDidDismissInterstitial(TVXMAdNetworkAdapter* adapter) = 0;
  // "adapter:didReceiveInterstitial:" with the network's ad object.
  virtual void adapterDidReceiveInterstitialObject(TVXMAdNetworkAdapter* adapter, tvx::ObjectRef interstitial) = 0;
  virtual void adapterClickDidOccurInBanner(TVXMAdNetworkAdapter* adapter, std::shared_ptr<tvx::View> view) = 0;
  virtual void adapterDidFailInterstitial(TVXMAdNetworkAdapter* adapter, tvx::ErrorRef error) = 0;
  virtual void adapterWillLeaveApplication(TVXMAdNetworkAdapter* adapter) = 0;
};

// The adapter object. Made by its class's registered factory, then bound once to its connector
// (initWithTVXMAdNetworkConnector), which it holds weakly: the renderer owns both. Optional
// operations answer only when named in respondsToSelector.
class TVX_EXPORT TVXMAdNetworkAdapter : public tvx::Object {
 public:
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual void initWithTVXMAdNetworkConnector(std::weak_ptr<TVXMAdNetworkConnector> connector) = 0;
  virtual void getBannerWithSize(TVXAdSize adSize) = 0;
  virtual void getInterstitial() = 0;
  virtual void stopBeingDelegate() = 0;
  virtual void presentInterstitialFromRootViewController(std::shared_ptr<tvx::ViewController> rootViewController) = 0;
  // Optional.
  virtual void getNativeAdWithAdTypes(std::vector<std::string> /*adTypes*/, TVXAdLoaderOptionsArray /*options*/) {}
  virtual bool handlesUserClicks() const { return false; }
  virtual bool handlesUserImpressions() const { return false; }
  virtual void changeAdSizeTo(TVXAdSize /*adSize*/) {}
};
