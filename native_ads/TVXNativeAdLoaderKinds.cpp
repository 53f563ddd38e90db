// The ad loader's public-ad kinds of native ads, registered at load: a rendered internal native
// ad becomes the public class its type names (a native ad, or a custom native ad whose
// attached-format notice asks not to start the ad session), given the loader's root view
// controller, and goes to the delegate's method of that class.
#include "native_ads/TVXNativeAdLoaderKinds.h"

#include "TavrixMobileAds/TVXCustomNativeAd.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "core/TVXAdLoaderPublicAds.h"
#include "foundation/TVXNotificationCenter.h"
#include "measurement/TVXAdVerificationNativeMonitor.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "platform/foundation/ResetHooks.h"

namespace {

TVXInternalNativeAdRef internalNativeAdOfClass(const TVXAdContentRef& ad, TVXNativeAdPublicClass publicClass) {
  auto internal = std::dynamic_pointer_cast<TVXInternalNativeAd>(ad);
  return internal && internal->publicAdClass() == publicClass ? internal : nullptr;
}

}  // namespace

void TVXRegisterNativeAdLoaderKinds() {
  TVXAdLoaderPublicAdKind native;
  native.name = TVXAdLoaderPublicAdKindNative;
  native.makePublicAd = [](const TVXAdContentRef& ad, const TVXResponseInfoRef& responseInfo, TVXAdLoader& loader) -> tvx::ObjectRef {
    auto internal = internalNativeAdOfClass(ad, TVXNativeAdPublicClass::NativeAd);
    if (!internal) return nullptr;
    auto publicAd = TVXNativeAd::create(internal, responseInfo);
    publicAd->setRootViewController(loader.rootViewController());
    return publicAd;
  };
  native.deliver = [](const std::shared_ptr<TVXAdLoader>& loader, const std::shared_ptr<TVXAdLoaderDelegate>& delegate,
                      const tvx::ObjectRef& publicAd) {
    auto nativeDelegate = std::dynamic_pointer_cast<TVXNativeAdLoaderDelegate>(delegate);
    auto ad = std::dynamic_pointer_cast<TVXNativeAd>(publicAd);
    if (nativeDelegate && ad) nativeDelegate->adLoaderDidReceiveNativeAd(loader, ad);
  };
  TVXRegisterAdLoaderPublicAdKind(std::move(native));

  TVXAdLoaderPublicAdKind custom;
  custom.name = TVXAdLoaderPublicAdKindCustomNative;
  custom.skipStartingAdSession = true;
  custom.makePublicAd = [](const TVXAdContentRef& ad, const TVXResponseInfoRef& responseInfo, TVXAdLoader& loader) -> tvx::ObjectRef {
    auto internal = internalNativeAdOfClass(ad, TVXNativeAdPublicClass::CustomNativeAd);
    if (!internal) return nullptr;
    auto publicAd = TVXCustomNativeAd::create(internal, responseInfo);
    publicAd->setRootViewController(loader.rootViewController());
    return publicAd;
  };
  custom.deliver = [](const std::shared_ptr<TVXAdLoader>& loader, const std::shared_ptr<TVXAdLoaderDelegate>& delegate,
                      const tvx::ObjectRef& publicAd) {
    auto ad = std::dynamic_pointer_cast<TVXCustomNativeAd>(publicAd);
    if (!ad) return;
    // A custom native ad with media content starts its measurement before the app sees it.
    if (ad->internalMediaContent()) TVXPostNotification(TVXNotificationNativeAdDidStartMeasurement, ad->internalNativeAd());
    auto customDelegate = std::dynamic_pointer_cast<TVXCustomNativeAdLoaderDelegate>(delegate);
    if (customDelegate) customDelegate->adLoaderDidReceiveCustomNativeAd(loader, ad);
  };
  TVXRegisterAdLoaderPublicAdKind(std::move(custom));
}

namespace {

const bool kNativeKindsRegistered = [] {
  TVXRegisterNativeAdLoaderKinds();
  return tvx::registerResetHook("native_ads.ad-loader-native-kinds", [] { TVXRegisterNativeAdLoaderKinds(); });
}();

}  // namespace
