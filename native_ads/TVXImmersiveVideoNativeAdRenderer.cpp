/*
 * Builds one native ad whose video source must first be worked out by a web page. Rendering runs
 * in stages: collect the plain assets, load the media content for its source URL, load the native
 * ad context, then assemble the ad and attach its paid event monitor. The assets live in a shared
 * dictionary that the later stages go on filling. An error at any stage ends the render with that
 * error and no ad.
 */
#include "native_ads/TVXImmersiveVideoNativeAdRenderer.h"

#include "TavrixMobileAds/TVXAdValue.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "measurement/TVXPaidEventMonitor.h"
#include "native_ads/TVXImmersiveVideoMediaContent.h"
#include "native_ads/TVXInternalNativeAd.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeRendererConfiguration.h"
#include "native_ads/TVXNativeRenderingUtilities.h"
#include "platform/foundation/Dispatch.h"

namespace {

// The registration is a namespace-scope object, so the class enters the renderer table during
// static initialization, before anything can look it up in main.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXImmersiveVideoNativeAdRenderer>("TVXImmersiveVideoNativeAdRenderer"));

constexpr char kAdNetworkClassName[] = "TVXMAdapterTavrixMorvikAds";

tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}

}  // namespace

void TVXImmersiveVideoNativeAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                    const tvx::Value& adConfiguration,
                                                                    TVXAdRenderingCompletionHandler completionHandler) {
  // The nested callbacks below are copied, so they share one handler through this pointer.
  auto completion = std::make_shared<TVXAdRenderingCompletionHandler>(std::move(completionHandler));
  auto metadata = std::make_shared<TVXAdRenderingMetadata>(std::string(kAdNetworkClassName));
  tvx::Value ad = TVXImmersiveVideoAdConfiguration(adConfiguration);
  if (ad.isNull()) {
    (*completion)({}, {TVXErrorWithInternalCodeAndDescription(22, "Did not receive an ad configuration during immersive video rendering.")},
                  metadata);
    return;
  }
  // A missing transaction or request is tolerated: the ad's context then gets a null parent, and
  // no root view controller is set below.
  auto serverRequest = serverTransaction ? serverTransaction->serverRequest() : nullptr;
  auto context = TVXEventContext::createWithParent(serverRequest ? serverRequest->context() : nullptr, std::string("ad"));
  auto assets = std::make_shared<TVXNativeAdAssetDictionary>();
  TVXConfigureSharedSingleNativeAssets(*assets, ad);
  // The icon keeps its URL; it is not downloaded.
  if (auto icon = TVXNativeAdImage::createWithDictionary(dictionaryForKey(ad, TVXInternalNativeAdAssetKeyIcon))) {
    (*assets)[TVXInternalNativeAdAssetKeyIcon] = icon;
  }
  auto targeting = serverRequest ? serverRequest->targeting() : nullptr;
  auto mediaContent = TVXImmersiveVideoMediaContent::create(ad, context);
  // The closure holds the media content, which is needed because the content's own callbacks refer
  // to it weakly. This makes a cycle, since the content stores the closure, and it is broken when
  // the load finishes and the handler is cleared.
  mediaContent->loadNativeVideoJS([=](const std::optional<std::string>& mediaURL, const tvx::ErrorRef& error) {
    if (error) {
      (*completion)({}, {error}, metadata);
      return;
    }
    tvx::Value extra = dictionaryForKey(ad, TVXInternalNativeAdAssetKeyExtraAssets);
    // The configuration's extra assets are the starting point, or an empty dictionary when there
    // are none. A "mediaUrl" already among them is replaced by the one the page found.
    tvx::Dictionary extraAssets = extra.isDictionary() ? extra.dictionaryValue() : tvx::Dictionary();
    if (mediaURL) extraAssets["mediaUrl"] = *mediaURL;
    (*assets)[TVXInternalNativeAdAssetKeyExtraAssets] = extraAssets;
    (*assets)[TVXInternalNativeAdAssetKeyMediaContent] = TVXMediaContentDisplayingRef(mediaContent);
    // The next stage starts from a fresh main-queue block, after the media content has returned
    // from its completion.
    tvx::DispatchQueue::main()->async([=] {
      TVXNativeAdContext::loadWithEventContext(context, [=](const TVXNativeAdContextRef& nativeContext, const tvx::ErrorRef& loadError) {
        // A context that comes with an error counts as a failure too. The error's text, if there
        // is one, is carried into the code 5 error.
        if (!nativeContext || loadError) {
          (*completion)({}, {TVXErrorWithInternalCodeAndDescription(5, loadError ? std::optional(loadError->localizedDescription()) : std::nullopt)},
                        metadata);
          return;
        }
        auto features = std::make_shared<TVXNativeAdFeatures>(adConfiguration, TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(adConfiguration));
        auto provider = std::make_shared<TVXRootViewControllerProvider>();
        if (targeting) provider->updateViewController(targeting->rootViewController());
        auto internalAd = TVXInternalNativeAd::create(context, "6", features, provider);
        // The assets are handed over here, after the media content and extra assets were added;
        // additions to the dictionary after this point would come too late.
        internalAd->setAssets(std::make_shared<TVXNativeAdAssets>(*assets));
        // The monitor is attached before the ad is handed out. The closure turns its dictionary
        // into the ad value object.
        TVXPaidEventMonitor::addMonitorToAd(internalAd, adConfiguration, [](const tvx::Value& dictionary) -> tvx::ObjectRef {
          return TVXAdValue::createWithDictionary(dictionary);
        });
        (*completion)({internalAd}, {}, metadata);
      });
    });
  });
}
