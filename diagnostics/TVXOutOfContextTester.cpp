/*
 * Loads and shows test ads for the inspector, keyed by ad unit ID. A load records an entry in
 * loadingAdUnitIDs_ and starts a request for the ad type; banner and native results return through
 * delegate methods, full-screen ones through load callbacks. Both routes meet in
 * finishLoadingWithAdAdUnitIDError, which removes the entry, keeps a loaded ad in outOfContextAds_
 * and calls the completion. Showing takes the ad from that map, notes its server request ID and
 * presents it; banners and native ads share one reused controller.
 */
#include "diagnostics/TVXOutOfContextTester.h"

#include <mutex>

#include "TavrixMobileAds/TVXAdLoaderOptions.h"
#include "TavrixMobileAds/TVXAdSize.h"
#include "TavrixMobileAds/TVXAppOpenAd.h"
#include "TavrixMobileAds/TVXInterstitialAd.h"
#include "TavrixMobileAds/TVXNativeAd.h"
#include "TavrixMobileAds/TVXRequest.h"
#include "TavrixMobileAds/TVXResponseInfo.h"
#include "TavrixMobileAds/TVXRewardedAd.h"
#include "TavrixMobileAds/TVXRewardedInterstitialAd.h"
#include "core/TVXApplication.h"
#include "diagnostics/TVXOutOfContextAdViewController.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXWindowHelpers.h"
#include "platform/foundation/ResetHooks.h"
#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/WindowScene.h"
#include "settings/TVXSettingsDefaults.h"

const char* const TVXOutOfContextTesterRequestOrigin = "inspector_ooct";

namespace {

// Public request error 11 (the public code of internal code 0): a load already in flight.
tvx::ErrorRef loadInFlightError() { return TVXErrorWithRequestCodeAndDescription(TVXPublicErrorCodeForInternalCode(0)); }
// Used for an empty ad unit ID and for an unknown ad type.
tvx::ErrorRef invalidArgumentError() { return TVXErrorWithRequestCodeAndDescription(12); }

// The inspector makes its tester through this on the first test message.
void installTesterFactory() {
  TVXSetInspectorOutOfContextTesterFactory([]() -> std::shared_ptr<TVXInspectorOutOfContextTesting> {
    return TVXOutOfContextTester::create();
  });
}

// The constant exists for its initialiser, which installs the factory during static initialisation
// without a call from elsewhere. The hook installs it again on a reset.
const bool kTesterFactoryInstalled = [] {
  installTesterFactory();
  return tvx::registerResetHook("diagnostics.out-of-context-tester", [] { installTesterFactory(); });
}();

}  // namespace

std::shared_ptr<TVXOutOfContextTester> TVXOutOfContextTester::create() {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXOutOfContextTester());
}

TVXOutOfContextTester::TVXOutOfContextTester()
    : context_(TVXEventContext::createWithParent(TVXEventContext::rootContext(), std::string("out_of_context_tester"))),
      outOfContextAdViewController_(TVXOutOfContextAdViewController::create()) {
  outOfContextAdViewController_->setModalPresentationStyle(tvx::ModalPresentationStyle::FullScreen);
}

void TVXOutOfContextTester::loadOutOfContextAd(const std::string& adUnitID, const std::string& adType,
                                               const std::optional<tvx::Dictionary>& configuration,
                                               std::function<void()> completion) {
  // This form passes neither the ad nor the error on: its caller learns only that the load has
  // ended, whether it worked or not.
  loadOutOfContextAdWithAdUnitIDAdTypeConfigurationDictionaryCompletionHandler(
      adUnitID, adType, configuration, [completion](const tvx::ObjectRef&, const tvx::ErrorRef&) {
        if (completion) completion();
      });
}

void TVXOutOfContextTester::loadOutOfContextAdWithAdUnitIDAdTypeCompletionHandler(const std::string& adUnitID,
                                                                                 const std::string& adType,
                                                                                 CompletionHandler completionHandler) {
  loadOutOfContextAdWithAdUnitIDAdTypeConfigurationDictionaryCompletionHandler(adUnitID, adType, std::nullopt,
                                                                              std::move(completionHandler));
}

void TVXOutOfContextTester::loadOutOfContextAdWithAdUnitIDAdTypeConfigurationDictionaryCompletionHandler(
    const std::string& adUnitID, const std::string& adType, const std::optional<tvx::Dictionary>& configuration,
    CompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // Checked before any state changes, since a second entry under the same ID would overwrite the
  // first caller's completion handler.
  if (isLoadingAdUnitID(adUnitID)) {
    if (completionHandler) completionHandler(nullptr, loadInFlightError());
    return;
  }
  // finishLoadingWithAdAdUnitIDError turns empty IDs away, so an entry under one would never be
  // removed and its completion would never run.
  if (adUnitID.empty()) {
    if (completionHandler) completionHandler(nullptr, invalidArgumentError());
    return;
  }
  // The earlier ad goes as soon as a new load starts, so after a failed reload there is nothing to
  // show for this ID.
  outOfContextAds_.erase(adUnitID);
  // The entry must be in place before any request starts, because finishing looks it up. The
  // unknown-type branch below finishes within this very call.
  loadingAdUnitIDs_[adUnitID] = LoadingAdMetadata{nullptr, std::move(completionHandler)};

  if (adType == "banner") {
    const tvx::Value config = configuration ? tvx::Value(*configuration) : tvx::Value();
    requestBannerViewWithAdUnitIDWidthHeight(adUnitID, config["width"], config["height"]);
  } else if (adType == "native") {
    requestNativeAdWithAdUnitID(adUnitID);
  } else if (adType == "interstitial" || adType == "rewarded" || adType == "rewarded_interstitial" || adType == "app_open_ad") {
    requestFullScreenAdWithAdUnitID(adUnitID, adType);
  } else {
    // Goes through the common ending so that the entry just added is removed and the completion
    // gets the error.
    finishLoadingWithAdAdUnitIDError(nullptr, adUnitID, invalidArgumentError());
  }
}

std::shared_ptr<TVXRequest> TVXOutOfContextTester::outOfContextRequest() const {
  auto request = TVXRequest::request();
  request->setRequestOrigin(std::string(TVXOutOfContextTesterRequestOrigin));
  // The scene is set only when the application supports several and a main window is found;
  // otherwise the request goes out without one.
  if (TVXApplication::sharedInstance()->supportsMultipleScenes()) {
    if (auto window = TVXMainWindow()) request->setScene(window->windowScene());
  }
  return request;
}

void TVXOutOfContextTester::requestBannerViewWithAdUnitIDWidthHeight(const std::string& adUnitID, const tvx::Value& width,
                                                                     const tvx::Value& height) {
  TVXAdSize size = TVXAdSizeBanner;
  // Both values must be numbers. If just one is given, it is ignored and the standard banner size
  // stands.
  if (width.isNumber() && height.isNumber()) {
    size = TVXAdSizeFromCGSize(tvx::Size{static_cast<float>(width.doubleValue()), static_cast<float>(height.doubleValue())});
  }
  auto banner = TVXBannerView::create(size);
  banner->setAdUnitID(adUnitID);
  banner->setRootViewController(outOfContextAdViewController_);
  banner->setDelegate(self());
  // The entry keeps the banner alive while it loads, as the local pointer ends with this call.
  // Setting it after loadRequest would be wrong if the load finished at once: the index operator
  // would create a fresh entry, and the ID would stay marked as loading.
  loadingAdUnitIDs_[adUnitID].loadingObject = banner;
  banner->loadRequest(outOfContextRequest());
}

void TVXOutOfContextTester::requestNativeAdWithAdUnitID(const std::string& adUnitID) {
  auto options = std::make_shared<TVXNativeAdMediaAdLoaderOptions>();
  options->setMediaAspectRatio(static_cast<int64_t>(tvx::setting(tvx::settings::OOCTNativeAdMediaAspectRatio)));
  auto loader = TVXAdLoader::create(adUnitID, outOfContextAdViewController_, {TVXAdLoaderAdTypeNative}, {options});
  loader->setDelegate(self());
  // Stored before the request for the same reasons as the banner: the entry owns the loader until
  // the load ends.
  loadingAdUnitIDs_[adUnitID].loadingObject = loader;
  loader->loadRequest(outOfContextRequest());
}

void TVXOutOfContextTester::requestFullScreenAdWithAdUnitID(const std::string& adUnitID, const std::string& adType) {
  // A pending load does not keep the tester alive. If the tester has gone by the time the result
  // arrives, the result is dropped and the completion is not called. The ID is captured by copy
  // because the callback can outlive the caller's string.
  std::weak_ptr<TVXOutOfContextTester> weak = self();
  auto finish = [weak, adUnitID](const tvx::ObjectRef& ad, const tvx::ErrorRef& error) {
    if (auto self = weak.lock()) self->finishLoadingWithAdAdUnitIDError(ad, adUnitID, error);
  };
  auto request = outOfContextRequest();
  if (adType == "interstitial") {
    TVXInterstitialAd::loadWithAdUnitID(adUnitID, request, [finish](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& e) {
      finish(ad, e);
    });
  } else if (adType == "rewarded") {
    TVXRewardedAd::loadWithAdUnitID(adUnitID, request, [finish](const std::shared_ptr<TVXRewardedAd>& ad, const tvx::ErrorRef& e) {
      finish(ad, e);
    });
  } else if (adType == "rewarded_interstitial") {
    TVXRewardedInterstitialAd::loadWithAdUnitID(
        adUnitID, request, [finish](const std::shared_ptr<TVXRewardedInterstitialAd>& ad, const tvx::ErrorRef& e) { finish(ad, e); });
  } else {
    // Reached for "app_open_ad", but the type is not tested here; this relies on the caller having
    // let only the four full-screen types through. A new type needs its own branch above, or it
    // would load as an app open ad.
    TVXAppOpenAd::loadWithAdUnitID(adUnitID, request, [finish](const std::shared_ptr<TVXAppOpenAd>& ad, const tvx::ErrorRef& e) {
      finish(ad, e);
    });
  }
}

bool TVXOutOfContextTester::respondsToSelector(std::string_view selector) const {
  // Reports the two banner callbacks handled below; any other name gives false.
  return selector == "bannerViewDidReceiveAd:" || selector == "bannerView:didFailToReceiveAdWithError:";
}

void TVXOutOfContextTester::bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& bannerView) {
  // The banner's own ad unit ID is the key back to its entry, so it has to stay the one the load
  // began with.
  finishLoadingWithAdAdUnitIDError(bannerView, bannerView->adUnitID(), nullptr);
}

void TVXOutOfContextTester::bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>& bannerView,
                                                                  const tvx::ErrorRef& error) {
  finishLoadingWithAdAdUnitIDError(nullptr, bannerView->adUnitID(), error);
}

void TVXOutOfContextTester::adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>& adLoader,
                                                       const std::shared_ptr<TVXNativeAd>& nativeAd) {
  finishLoadingWithAdAdUnitIDError(nativeAd, adLoader->adUnitID(), nullptr);
}

void TVXOutOfContextTester::adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>& adLoader,
                                                                const tvx::ErrorRef& error) {
  finishLoadingWithAdAdUnitIDError(nullptr, adLoader->adUnitID(), error);
}

void TVXOutOfContextTester::finishLoadingWithAdAdUnitIDError(const tvx::ObjectRef& ad, const std::optional<std::string>& adUnitID,
                                                             const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // Looks the entry up only when there is an ID. A result without a matching entry, such as a
  // further callback once the load has ended, posts an event and changes nothing.
  auto loading = adUnitID ? loadingAdUnitIDs_.find(*adUnitID) : loadingAdUnitIDs_.end();
  if (!adUnitID || adUnitID->empty() || loading == loadingAdUnitIDs_.end()) {
    TVXPostErrorEvent(context_, "Out-of-context tester failed to finish loading ad.");
    return;
  }
  // A failed load stores nothing, and the earlier ad was already erased when the load began.
  if (ad) outOfContextAds_[*adUnitID] = ad;
  // The handler is moved out and the entry erased before it is called, so a completion may start
  // another load of the same ID without being refused as in flight. It also means the iterator is
  // no longer in use if the handler changes the map.
  auto completion = std::move(loading->second.completionHandler);
  // The banner view or loader goes with the metadata once this call returns to it.
  auto loadingObject = std::move(loading->second.loadingObject);
  loadingAdUnitIDs_.erase(loading);
  if (completion) completion(ad, error);
}

tvx::ObjectRef TVXOutOfContextTester::outOfContextAdForAdUnitID(const std::string& adUnitID) const {
  auto found = outOfContextAds_.find(adUnitID);
  return found == outOfContextAds_.end() ? nullptr : found->second;
}

void TVXOutOfContextTester::recordShown(const TVXResponseInfoRef& responseInfo) {
  // A response with no server request ID, or an empty one, leaves no record, so that ad cannot be
  // reported as shown later.
  if (!responseInfo || !responseInfo->serverRequestID() || responseInfo->serverRequestID()->empty()) return;
  // Held in a set, so showing the same ad twice keeps one record.
  shownOutOfContextServerRequestIDs_.insert(*responseInfo->serverRequestID());
}

void TVXOutOfContextTester::showOutOfContextAdWithAdUnitID(const std::string& adUnitID) {
  TVX_CHECK_MAIN_THREAD();
  // The ad stays in the map after being shown. An ID that has no loaded ad, or is still loading,
  // makes this call do nothing.
  auto ad = outOfContextAdForAdUnitID(adUnitID);
  if (!ad) return;
  // Nothing counts as shown unless there is a controller to show it from.
  auto from = TVXViewControllerToPresentFromForViewController(nullptr);
  if (!from) return;
  if (auto banner = std::dynamic_pointer_cast<TVXBannerView>(ad)) {
    // Recorded before presenting, so the record means that showing was started, not that the ad
    // reached the screen.
    recordShown(banner->responseInfo());
    outOfContextAdViewController_->configureWithBannerView(banner);
    // When the test screen is itself the controller to present from, it is already up and swapping
    // its content is enough; it cannot present itself.
    if (from != outOfContextAdViewController_) from->presentViewController(outOfContextAdViewController_, true);
  } else if (auto native = std::dynamic_pointer_cast<TVXNativeAd>(ad)) {
    recordShown(native->responseInfo());
    outOfContextAdViewController_->configureWithNativeAd(native);
    if (from != outOfContextAdViewController_) from->presentViewController(outOfContextAdViewController_, true);
  } else if (auto interstitial = std::dynamic_pointer_cast<TVXInterstitialAd>(ad)) {
    recordShown(interstitial->responseInfo());
    // Full-screen ads present themselves straight from the found controller and do not use the
    // shared test screen.
    interstitial->presentFromRootViewController(from);
  } else if (auto appOpen = std::dynamic_pointer_cast<TVXAppOpenAd>(ad)) {
    recordShown(appOpen->responseInfo());
    appOpen->presentFromRootViewController(from);
  } else if (auto rewarded = std::dynamic_pointer_cast<TVXRewardedAd>(ad)) {
    recordShown(rewarded->responseInfo());
    // The reward handler is empty, so earning a reward from a test ad has no effect here.
    rewarded->presentFromRootViewControllerUserDidEarnRewardHandler(from, [] {});
  } else if (auto rewardedInterstitial = std::dynamic_pointer_cast<TVXRewardedInterstitialAd>(ad)) {
    recordShown(rewardedInterstitial->responseInfo());
    rewardedInterstitial->presentFromRootViewControllerUserDidEarnRewardHandler(from, [] {});
  }
}

bool TVXOutOfContextTester::didShowOutOfContextAdWithServerRequestID(const std::string& serverRequestID) const {
  // recordShown stores no empty IDs, so an empty argument could not match in any case; the test
  // simply answers it without a lookup.
  return !serverRequestID.empty() && shownOutOfContextServerRequestIDs_.count(serverRequestID) > 0;
}
