/*
 * A render's state lives in one shared object that the steps fill in, while a dispatch group
 * counts the loads still running. The steps start on the render's own queue; downloads write their
 * results back there, and web content is created on the main queue. When the group empties, a
 * main-queue block loads the native script context, and its callback checks the required assets,
 * completes the ad, attaches the monitors and reports. A required asset that fails may report an
 * error earlier, and whichever report comes first wins. A new load must enter the group before the
 * step starting it ends and leave after its last write, or the final step may read half-filled
 * state.
 */
#include "native_ads/TVXInlineSingleNativeAdRenderer.h"

#include <atomic>

#include "TavrixMobileAds/TVXNativeAdView.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "core/TVXTargeting.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXOperation.h"
#include "foundation/TVXRequestConstants.h"
#include "foundation/TVXRootViewControllerProvider.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXActiveViewMonitor.h"
#include "measurement/TVXAdVerificationNativeMonitor.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "native_ads/TVXAdMediaContent.h"
#include "native_ads/TVXHTMLMediaContent.h"
#include "native_ads/TVXImageMediaContent.h"
#include "native_ads/TVXNativeAdClickAndImpressionMonitor.h"
#include "native_ads/TVXNativeAdContext.h"
#include "native_ads/TVXNativeAdViewMonitor.h"
#include "native_ads/TVXNativeClickConfirmingViewMonitor.h"
#include "native_ads/TVXNativeAdFeatures.h"
#include "native_ads/TVXNativeAdImageDownload.h"
#include "native_ads/TVXNativeAdKeys.h"
#include "native_ads/TVXNativeRendererConfiguration.h"
#include "native_ads/TVXNativeRenderingUtilities.h"
#include "native_ads/TVXOverlayView.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXJSContext.h"
#include "web/TVXWebViewConfiguration.h"
#include "web/TVXWebViewController.h"

namespace {

// Built during static initialisation, with no other reference to it here; without it the renderer
// table would have no entry for this class from this source.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXInlineSingleNativeAdRenderer>("TVXInlineSingleNativeAdRenderer"));

// Goes into the metadata handed over with the ads or the error.
constexpr char kAdNetworkClassName[] = "TVXMAdapterTavrixMorvikAds";
// The placeholder takes the localized description of the load's error, or an empty text when there
// is no error object.
constexpr char kRequiredAssetErrorFormat[] = "Failed to load required asset due to error: %@";
constexpr char kRequiredAssetError[] = "Failed to load required asset.";

// A missing key and a value of another type both give nullopt, so a number stored under "ping_url"
// reads as absent. An empty string still counts as a value, so callers that need text must check
// for it.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// Gives a null value when the key is missing or holds something other than a dictionary. Callers
// test that with isNull or pass it straight on to a further lookup.
tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}

// Keeps absent apart from empty: an empty dictionary gives an engaged optional, anything that is
// not a dictionary gives nullopt.
std::optional<tvx::Dictionary> optionalDictionary(const tvx::Value& value) {
  if (!value.isDictionary()) return std::nullopt;
  return value.dictionaryValue();
}

}  // namespace

// The state of the one render a renderer serves. The asset dictionary and the loaded-image slots
// are written only on `queue` until the asset group empties; the final step reads them on the
// main queue after that.
struct TVXInlineSingleNativeAdRenderer::Render {
  TVXServerTransactionRef transaction;
  tvx::Value configuration;
  // Moved out by the first report, so nothing may call it directly.
  TVXAdRenderingCompletionHandler completion;
  TVXAdRenderingMetadataRef metadata;
  TVXEventContextRef adContext;
  std::shared_ptr<TVXURLSession> session;
  tvx::DispatchQueueRef queue = tvx::DispatchQueue::create("com.tavrix.morvik.native-renderer.assets");
  // Counts unfinished work. Enter and leave must balance: a missing leave holds the final step
  // back for good, and an early one lets it run before a result is written.
  tvx::DispatchGroup assetLoadingGroup;
  // Atomic because failures are reported from the render's queue while the final steps check it on
  // the main queue.
  std::atomic<bool> reported{false};

  bool disableImageLoading = false;
  // The transparent comparator lets required() look up a string_view without building a string.
  std::set<std::string, std::less<>> requiredAssets;
  TVXInternalNativeAdRef internalNativeAd;
  TVXNativeAdAssetDictionary assets;
  // The configured images in server order, whether or not their pictures load; the first one is
  // also the fallback for failed media content.
  std::vector<TVXNativeAdImageRef> images;
  // The images of "images" and the attribution icons that loaded, by their place in the server's
  // array (null until loaded), so the ad lists them in the server's order.
  std::vector<TVXNativeAdImageRef> loadedImages;
  std::vector<TVXNativeAdImageRef> loadedAttributionIcons;
  // Stays null when the configuration has no attribution, which is how the final step knows not to
  // build one.
  tvx::Value attributionDictionary;

  // A render creates either this or the HTML content below, depending on whether the configuration
  // has an HTML asset dictionary.
  std::shared_ptr<TVXAdMediaContent> mediaContent;
  std::shared_ptr<TVXHTMLMediaContent> HTMLMediaContent;
  // What the ad will show: the loaded content, or an image content standing in after a failed
  // load. It can therefore differ from both pointers above.
  TVXMediaContentDisplayingRef renderedMediaContent;
  // Set for a video whose media content loaded; the verification monitor then uses this controller
  // instead of the separate page's.
  TVXWebViewControllerRef mediaContentWebViewController;
  // Set when the verification page is hosted through a script context; otherwise the controller
  // below is created on its own and this stays null.
  std::shared_ptr<TVXJSContext> adVerificationContext;
  TVXWebViewControllerRef adVerificationWebViewController;

  // The web views go with the last reference to the render, which may be a download's block:
  // they are released on the main queue, the media content's first.
  ~Render() {
    // The references are moved into locals because the block below runs after this object is gone
    // and so cannot capture it.
    auto media = std::move(mediaContentWebViewController);
    auto verification = std::move(adVerificationWebViewController);
    auto verificationContext = std::move(adVerificationContext);
    if (tvx::isMainThread() || !(media || verification || verificationContext)) return;
    tvx::DispatchQueue::main()->async([media, verification, verificationContext]() mutable {
      media.reset();
      verification.reset();
      verificationContext.reset();
    });
  }

  bool isVideo() const { return configuration[TVXAdConfigKeyNativeVideoConfiguration].isDictionary(); }
  bool required(std::string_view name) const { return requiredAssets.find(name) != requiredAssets.end(); }

  // Reports once, on the main queue.
  void report(std::vector<TVXAdContentRef> ads, std::vector<tvx::ErrorRef> errors) {
    // The exchange picks one winner even when two callers race, so the completion is moved out
    // once. Later calls, such as a second required asset failing, drop their arguments.
    if (reported.exchange(true)) return;
    auto handler = std::make_shared<TVXAdRenderingCompletionHandler>(std::move(completion));
    auto data = metadata;
    tvx::DispatchQueue::main()->async([handler, ads = std::move(ads), errors = std::move(errors), data] { (*handler)(ads, errors, data); });
  }
  void fail(const tvx::ErrorRef& error) { report({}, {error}); }
  // Used by the single-image and media content loads. The render is reported as failed at once,
  // but the other loads go on and still have to leave the group.
  void failRequiredAsset(const tvx::ErrorRef& cause) {
    fail(TVXErrorWithInternalCodeAndDescription(
        TVXNativeRequiredAssetErrorCode, tvx::formatString(kRequiredAssetErrorFormat, cause ? cause->localizedDescription() : std::string())));
  }
};

TVXInlineSingleNativeAdRenderer::TVXInlineSingleNativeAdRenderer() {
  tvx::URLSessionConfiguration configuration = tvx::URLSessionConfiguration::defaultSessionConfiguration();
  // A resource time-out limits the whole transfer of an image, not the gap between packets. The
  // setting is read when the renderer is created, so a later change does not reach this session.
  configuration.timeoutIntervalForResource = tvx::setting(tvx::settings::NativeAdImageAssetLoadTimeoutInterval);
  session_ = TVXURLSession::createWithConfiguration(configuration);
}

TVXInlineSingleNativeAdRenderer::~TVXInlineSingleNativeAdRenderer() {
  // The render's state shares the session, so dropping this reference alone might not end it; the
  // downloads are cancelled explicitly.
  if (session_) session_->invalidateAndCancel();
}

void TVXInlineSingleNativeAdRenderer::invalidateAndCancel() {
  if (session_) session_->invalidateAndCancel();
}

TVXWebViewControllerRef TVXInlineSingleNativeAdRenderer::adVerificationWebViewController() const {
  // Null before a render starts, when no separate page was needed, and after its load failed.
  return render_ ? render_->adVerificationWebViewController : nullptr;
}

bool TVXInlineSingleNativeAdRenderer::isVideo() const { return render_ && render_->isVideo(); }

// The steps of the render, each over the render's state.
namespace tvx::native_render {

using R = TVXInlineSingleNativeAdRenderer::Render;
using RRef = std::shared_ptr<R>;

// Downloads one image under the asset name; the picture is set on the image object the asset
// dictionary holds.
void loadSingleImage(const RRef& render, const TVXNativeAdImageRef& image, const std::string& assetName) {
  // Returning before the enter keeps the group balanced when there is nothing to download.
  if (!image || render->disableImageLoading || !image->imageURL()) return;
  render->assetLoadingGroup.enter();
  TVXNativeCreateImageFromURL(
      *image->imageURL(), render->session, render->adContext,
      [render, image, assetName](const tvx::ImageRef& picture, const tvx::ErrorRef& error) {
        // Moves to the render's queue so that callbacks for several images do not write at the
        // same time.
        render->queue->async([render, image, assetName, picture, error] {
          if (error) {
            // An optional asset that fails is left without a picture and the render goes on; a
            // required one fails the render at once.
            if (render->required(assetName)) render->failRequiredAsset(error);
          } else if (picture) {
            image->setImage(picture);
          }
          // Comes last, after the picture is set and also after an error, so the final step sees
          // the finished result.
          render->assetLoadingGroup.leave();
        });
      },
      image->scale());
}

// Downloads every image at once into the slots; failures leave their slot empty.
void loadImageArray(const RRef& render, const std::vector<TVXNativeAdImageRef>& images, std::vector<TVXNativeAdImageRef> R::*slots) {
  (render.get()->*slots).assign(images.size(), nullptr);
  // The slots have their full size before the first download starts, so a callback can write by
  // index in any order of arrival. With three images where the second fails, the slots end as
  // first, null, third, and compact() turns them into first, third.
  for (size_t i = 0; i < images.size(); ++i) {
    const auto& image = images[i];
    if (!image || !image->imageURL()) continue;
    render->assetLoadingGroup.enter();
    TVXNativeCreateImageFromURL(
        *image->imageURL(), render->session, render->adContext,
        [render, image, slots, i](const tvx::ImageRef& picture, const tvx::ErrorRef& error) {
          render->queue->async([render, image, slots, i, picture, error] {
            if (!error && picture) {
              image->setImage(picture);
              (render.get()->*slots)[i] = image;
            }
            render->assetLoadingGroup.leave();
          });
        },
        image->scale());
  }
}

// Drops the empty slots and keeps the order of the rest.
std::vector<TVXNativeAdImageRef> compact(const std::vector<TVXNativeAdImageRef>& slots) {
  std::vector<TVXNativeAdImageRef> loaded;
  for (const auto& image : slots) {
    if (image) loaded.push_back(image);
  }
  return loaded;
}

void renderIcon(const RRef& render) {
  auto icon = TVXNativeAdImage::createWithDictionary(dictionaryForKey(render->configuration, TVXInternalNativeAdAssetKeyIcon));
  if (!icon) return;
  // Stored before the download starts. The dictionary and the callback refer to the same image
  // object, so the picture appears in the asset without another write to the dictionary.
  render->assets[TVXInternalNativeAdAssetKeyIcon] = icon;
  loadSingleImage(render, icon, TVXInternalNativeAdAssetKeyIcon);
}

void renderCustomAssets(const RRef& render) {
  TVXNativeCustomAssets custom = TVXNativeCustomAssetsFromAdConfiguration(render->configuration);
  render->assets[TVXInternalNativeAdAssetKeyCustomAssets] = custom;
  // Custom assets hold several types; the image ones are downloaded here. The asset's own name is
  // the key checked against the required assets, so one custom image can be required while another
  // is not.
  for (const auto& [name, asset] : custom) {
    if (const auto* image = std::get_if<TVXNativeAdImageRef>(&asset)) loadSingleImage(render, *image, name);
  }
}

void renderMuteAdInfo(const RRef& render) {
  tvx::Value mute = dictionaryForKey(render->configuration, "mute");
  if (mute.isNull()) return;
  auto reasons = TVXMuteThisAdReasonFromMuteReasonsConfigurationArray(mute["reasons"]);
  auto url = TVXURLFromString(stringForKey(dictionaryForKey(mute, "default_reason"), "ping_url"));
  // The reasons and the default ping URL are stored together or not at all, so the ad never
  // carries one of these entries from here without the other.
  if (!reasons || !url) return;
  render->assets[TVXInternalNativeAdAssetKeyMuteThisAdReasons] = *reasons;
  render->assets[TVXInternalNativeAdAssetKeyMuteThisAdDefaultMuteURL] = *url;
}

void renderImages(const RRef& render) {
  render->images = TVXNativeAdImagesFromImageConfigurationArray(render->configuration["images"]).value_or(std::vector<TVXNativeAdImageRef>());
  // With loading off, the ad lists the configured image objects without pictures, and the final
  // step leaves that list as it is.
  if (render->disableImageLoading) {
    render->assets[TVXInternalNativeAdAssetKeyImages] = render->images;
    return;
  }
  // An empty list holds the place until the final step replaces it with the images that did load.
  render->assets[TVXInternalNativeAdAssetKeyImages] = std::vector<TVXNativeAdImageRef>();
  loadImageArray(render, render->images, &R::loadedImages);
}

// The completion of either media content's load.
TVXMediaContentLoadCompletion mediaContentCompletion(const RRef& render, TVXMediaContentDisplayingRef content,
                                                     TVXNativeAdImageRef fallbackImage) {
  // Entered when the completion is created, before the load starts, and matched by the leave at
  // the end of the block below. The caller still holds its own enter at this point, so the group
  // cannot empty between the two.
  render->assetLoadingGroup.enter();
  // A weak reference, so this completion does not itself keep the render alive; if the render has
  // gone, there is no state left to fill in.
  std::weak_ptr<R> weak = render;
  return [weak, content, fallbackImage](const tvx::ErrorRef& error, const TVXWebViewControllerRef& controller) {
    auto render = weak.lock();
    if (!render) return;
    render->queue->async([render, content, fallbackImage, error, controller] {
      TVXMediaContentDisplayingRef rendered;
      // An error fails the render when media content is required and no image is configured. With
      // a fallback image, or when the content is optional, an image content takes its place, so a
      // required video that fails still passes if "images" has an entry.
      if (error && !fallbackImage && render->required(TVXInternalNativeAdAssetKeyMediaContent)) {
        render->failRequiredAsset(error);
      } else if (error) {
        rendered = TVXImageMediaContent::create(fallbackImage);
      } else {
        rendered = content;
        if (render->isVideo()) render->mediaContentWebViewController = controller;
      }
      if (rendered) {
        render->renderedMediaContent = rendered;
        render->assets[TVXInternalNativeAdAssetKeyMediaContent] = rendered;
      }
      render->assetLoadingGroup.leave();
    });
  };
}

// The media contents are made and started on the main queue.
void renderMediaContent(const RRef& render) {
  // Needs renderImages() to have run first, since that fills the list. The first configured image
  // is taken here, before its picture is known to load.
  TVXNativeAdImageRef fallback = render->images.empty() ? nullptr : render->images.front();
  tvx::Value html = dictionaryForKey(render->configuration, TVXAdConfigKeyNativeHTMLAssetConfiguration);
  // Covers the hop to the main queue. Without it the group could empty before the block there has
  // entered for the load itself.
  render->assetLoadingGroup.enter();
  tvx::DispatchQueue::main()->async([render, fallback, html] {
    // An HTML asset takes precedence: when a configuration has both HTML and video, the HTML
    // content is loaded.
    if (!html.isNull()) {
      render->HTMLMediaContent = TVXHTMLMediaContent::create(render->internalNativeAd, render->configuration, html);
      render->HTMLMediaContent->loadMediaContentWithCompletionHandler(mediaContentCompletion(render, render->HTMLMediaContent, fallback));
    } else {
      render->mediaContent = TVXAdMediaContent::create(render->internalNativeAd, render->configuration);
      render->mediaContent->loadVideoWithCompletionHandler(mediaContentCompletion(render, render->mediaContent, fallback));
    }
    render->assetLoadingGroup.leave();
  });
}

void loadAdVerificationWebView(const RRef& render) {
  TVXPostNotification(TVXNotificationServerRequestWillLoadOMID, render->internalNativeAd);
  const tvx::Value& configuration = render->configuration;
  if (!TVXBoolForKey(configuration, TVXAdConfigKeyOMIDEnabled)) return;
  tvx::Value omid = dictionaryForKey(configuration, TVXAdConfigKeyOMIDSettings);
  // With the setting on, the media type decides: 1 means no separate page, while any other value,
  // or a missing one read as 0, asks for it. With the setting off, a page is loaded unless the
  // configuration has a video.
  bool needed = tvx::setting(tvx::settings::OMIDUseMediaTypeForNative)
                    ? TVXIntegerForKeyWithDefaultValue(omid, TVXAdConfigKeyOMIDSettingsMediaType, 0) != 1
                    : !render->isVideo();
  auto html = stringForKey(omid, TVXAdConfigKeyOMIDSettingsHTML);
  if (!needed || !html) return;
  auto webViewConfiguration = TVXWebViewConfiguration::fromSetting(tvx::settings::OMIDWebViewConfiguration);
  // The presence of the key is tested apart from its type: without the key the configuration's
  // user agent is left alone, while a value that is not a string sets nullopt.
  if (configuration.isDictionary() && configuration.dictionaryValue().count("custom_user_agent")) {
    webViewConfiguration->setCustomUserAgent(stringForKey(configuration, "custom_user_agent"));
  }
  // Server text never gives the page a local origin.
  std::string baseURL = TVXNativeHTMLBaseURLString(stringForKey(omid, TVXAdConfigKeyOMIDSettingsBaseURL));
  std::weak_ptr<R> weak = render;
  auto ad = render->internalNativeAd;
  auto operation = TVXOperation::create(
      "com.tavrix.morvik.n.load-omid-web-view", tvx::setting(tvx::settings::OMIDNativeWebViewTimeoutInterval),
      [weak, webViewConfiguration, html = *html, baseURL](TVXOperation::FinishBlock finish) {
        auto render = weak.lock();
        if (!render) {
          finish(tvx::Value(), TVXErrorWithInternalCodeAndDescription(22));
          return;
        }
        // Matched by the leave in the operation's completion below, which the final step therefore
        // waits for.
        render->assetLoadingGroup.enter();
        tvx::DispatchQueue::main()->async([weak, webViewConfiguration, html, baseURL, finish] {
          auto render = weak.lock();
          if (!render) {
            finish(tvx::Value(), TVXErrorWithInternalCodeAndDescription(22));
            return;
          }
          auto done = [finish](const tvx::ErrorRef& error) { finish(tvx::Value(), error); };
          // Either branch sets the controller the monitors look for; the first also keeps the
          // script context that supplies it. Both finish the operation through the same callback.
          if (tvx::setting(tvx::settings::OMIDWebviewAttachToViewHierarchy)) {
            render->adVerificationContext = TVXJSContext::create(webViewConfiguration, render->adContext);
            render->adVerificationWebViewController = render->adVerificationContext->webViewController();
            render->adVerificationContext->loadWithHTMLString(html, baseURL, done);
          } else {
            render->adVerificationWebViewController =
                TVXWebViewController::create(tvx::Rect(0, 0, 1, 1), render->adContext, webViewConfiguration, {});
            render->adVerificationWebViewController->loadHTMLString(html, baseURL, done);
          }
        });
      },
      [weak, ad](tvx::Value, tvx::ErrorRef error) {
        auto render = weak.lock();
        if (render) {
          // A failed page does not fail the render. The reset is queued on the main queue before
          // the group is left, so it runs ahead of the final step there, which then finds no
          // controller and adds no verification monitor for this page.
          if (error) {
            tvx::DispatchQueue::main()->async([render] {
              render->adVerificationWebViewController.reset();
              render->adVerificationContext.reset();
            });
          }
          TVXPostNotification(TVXNotificationServerRequestDidLoadOMID, ad);
          render->assetLoadingGroup.leave();
        }
      });
  operation->start();
}

void renderAttribution(const RRef& render) {
  tvx::Value attribution = dictionaryForKey(render->configuration, TVXInternalNativeAdAssetKeyAttribution);
  if (attribution.isNull()) return;
  // Kept even if no icon loads, so the final step can still build the attribution from the
  // dictionary with an empty icon list.
  render->attributionDictionary = attribution;
  auto icons = TVXNativeAdImagesFromImageConfigurationArray(attribution["images"]).value_or(std::vector<TVXNativeAdImageRef>());
  // Attribution icons load even with image loading off.
  loadImageArray(render, icons, &R::loadedAttributionIcons);
}

// Runs on the main thread as the last step before the report, when the ad already has its assets,
// overlay and context.
void attachMonitors(const RRef& render, const TVXNativeAdContextRef& nativeAdContext) {
  const auto& ad = render->internalNativeAd;
  const tvx::Value& configuration = render->configuration;
  tvx::Value tracking = dictionaryForKey(configuration, "tracking_urls_and_actions");
  ad->addMonitor(TVXActiveViewMonitor::create(ad, ad, nullptr, TVXActiveViewAdFormatNative,
                                              TVXBoolForKey(configuration, TVXAdConfigKeyIsAnalyticsLoggingEnabled),
                                              optionalDictionary(dictionaryForKey(tracking, TVXAdConfigKeyActiveView))));
  // The video's controller comes first and the separate page's second. If neither exists, the
  // verification monitor is left out even when the configuration enables it.
  TVXWebViewControllerRef verificationController =
      render->mediaContentWebViewController ? render->mediaContentWebViewController : render->adVerificationWebViewController;
  if (TVXBoolForKey(configuration, TVXAdConfigKeyOMIDEnabled) && verificationController) {
    tvx::Value omid = dictionaryForKey(configuration, TVXAdConfigKeyOMIDSettings);
    ad->addMonitor(TVXAdVerificationNativeMonitor::create(
        ad, verificationController, stringForKey(omid, TVXAdConfigKeyOMIDSettingsPartnerName),
        stringForKey(configuration, TVXAdConfigKeyContentURL),
        static_cast<uint64_t>(TVXIntegerForKeyWithDefaultValue(configuration, TVXAdConfigKeyImpressionType, 0)), TVXAdTypeNative,
        TVXBoolForKey(omid, TVXAdConfigKeyOMIDJsSessionServiceEnabled),
        TVXIntegerForKeyWithDefaultValue(omid, TVXAdConfigKeyOMIDSettingsMediaType, 0)));
  }
  // Created ahead of the native ad view monitor, which is given this same instance.
  auto viewVisibilityMonitor = TVXViewVisibilityMonitor::create(nullptr, ad);
  ad->addMonitor(viewVisibilityMonitor);
  ad->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(ad, ad));
  ad->addMonitor(TVXNativeAdViewMonitor::create(ad, true, render->renderedMediaContent, viewVisibilityMonitor, configuration));
  ad->addMonitor(TVXOnePixelImpressionMonitor::create(ad));
  TVXAttachCommonMonitors(ad, nullptr, TVXAdTypeNative, configuration, nativeAdContext);
  ad->addMonitor(TVXNativeAdClickAndImpressionMonitor::create(ad, nativeAdContext, configuration));
  tvx::Value storeKitParameters = dictionaryForKey(configuration, TVXAdConfigKeyStoreKitParameters);
  // One click protection object is shared by the open monitors and the expand monitor, so both
  // work with the same state.
  auto clickProtection = TVXClickProtection::create();
  TVXAttachOpenMonitors(*ad, ad, nullptr, nativeAdContext, clickProtection, storeKitParameters, false);
  auto expandConfiguration = TVXExpandActionMonitorConfiguration::createWithSwappableView(
      nullptr, nullptr, TVXBoolForKey(configuration, TVXAdConfigKeyIsCustomCloseBlocked), clickProtection,
      storeKitParameters.isDictionary() ? storeKitParameters.dictionaryValue() : tvx::Dictionary());
  ad->addMonitor(TVXExpandActionMonitor::create(ad, nullptr, nativeAdContext, expandConfiguration));
  ad->addMonitor(TVXNativeClickConfirmingViewMonitor::create(ad));
}

// The native script context's completion: checks the required assets, then builds the ad's
// assets and monitors. Main thread.
void finish(const RRef& render, const TVXNativeAdContextRef& nativeAdContext, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // Checked again because the context loads asynchronously after the first check.
  if (render->reported.load()) return;
  if (!nativeAdContext || error) {
    // A missing context fails the render even when no error comes with it; the description is then
    // left out.
    render->fail(TVXErrorWithInternalCodeAndDescription(5, error ? std::optional(error->localizedDescription()) : std::nullopt));
    return;
  }
  auto images = compact(render->loadedImages);
  // Skipped with loading off, when the slots were never filled and this would wipe out the
  // configured list stored earlier.
  if (!render->disableImageLoading) render->assets[TVXInternalNativeAdAssetKeyImages] = images;
  TVXNativeAdAttributionRef attribution;
  if (!render->attributionDictionary.isNull()) {
    attribution = std::make_shared<TVXNativeAdAttribution>(render->attributionDictionary, compact(render->loadedAttributionIcons));
    render->assets[TVXInternalNativeAdAssetKeyAttribution] = attribution;
  }
  bool imagesEmpty = true;
  if (auto it = render->assets.find(TVXInternalNativeAdAssetKeyImages); it != render->assets.end()) {
    if (auto* list = std::get_if<std::vector<TVXNativeAdImageRef>>(&it->second)) imagesEmpty = list->empty();
  }
  // Arrays are judged here, not in their downloads, because one loaded image is enough: of three
  // images with two failures the requirement is met, with three failures it is not. With loading
  // off, a non-empty configured list also meets it. Attribution needs at least one loaded icon.
  if ((render->required(TVXInternalNativeAdAssetKeyImages) && imagesEmpty) ||
      (render->required(TVXInternalNativeAdAssetKeyAttribution) && (!attribution || attribution->icons().empty()))) {
    render->fail(TVXErrorWithInternalCodeAndDescription(TVXNativeRequiredAssetErrorCode, kRequiredAssetError));
    return;
  }
  const auto& ad = render->internalNativeAd;
  auto overlay = TVXOverlayView::create(render->adContext, nativeAdContext);
  if (render->mediaContent) render->mediaContent->registerOverlayViewObservers(overlay);
  if (render->HTMLMediaContent) render->HTMLMediaContent->registerOverlayViewObservers(overlay);
  ad->setWatermarkView(TVXWatermarkViewFromNSString(stringForKey(render->configuration, TVXAdConfigKeyWatermarkString)));
  // The image list and the attribution must be in the dictionary by now, as the ad's assets are
  // built from it here.
  ad->setAssets(std::make_shared<TVXNativeAdAssets>(render->assets));
  ad->setOverlayView(overlay);
  ad->setNativeAdContext(nativeAdContext);
  // The first icon that loaded, not the first configured: if the server lists two and the first
  // fails, the second is used.
  if (attribution && !attribution->icons().empty()) ad->setAdChoicesIcon(attribution->icons().front());
  attachMonitors(render, nativeAdContext);
  render->report({ad}, {});
}

}  // namespace tvx::native_render

void TVXInlineSingleNativeAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                  const tvx::Value& adConfiguration,
                                                                  TVXAdRenderingCompletionHandler completionHandler) {
  using namespace tvx::native_render;
  // The queued blocks capture this pointer, so the state can outlive the renderer while work is
  // pending.
  auto render = std::make_shared<Render>();
  render_ = render;
  render->transaction = serverTransaction;
  render->configuration = adConfiguration;
  // A render that is cancelled before its assets load never reports.
  render->completion = std::move(completionHandler.allowDropping());
  render->metadata = std::make_shared<TVXAdRenderingMetadata>(std::string(kAdNetworkClassName));
  auto serverRequest = serverTransaction ? serverTransaction->serverRequest() : nullptr;
  render->adContext = TVXEventContext::createWithParent(serverRequest ? serverRequest->context() : nullptr, std::string("ad"));
  render->session = session_;

  tvx::Value nativeOptions = TVXNativeAdFeatures::nativeOptionsOfAdConfiguration(adConfiguration);
  auto features = std::make_shared<TVXNativeAdFeatures>(adConfiguration, nativeOptions);
  auto adType = TVXInternalNativeAd::adTypeFromSingleNativeAdConfiguration(adConfiguration);
  auto targeting = serverRequest ? serverRequest->targeting() : nullptr;
  // Handed to the ad while still empty and filled in later, because the root view controller is
  // read on the main queue and this method may run on another.
  auto provider = std::make_shared<TVXRootViewControllerProvider>();
  if (targeting) {
    tvx::DispatchQueue::main()->async([provider, targeting] { provider->updateViewController(targeting->rootViewController()); });
  }
  // Created before the loads start, since the media contents and the verification page's
  // notifications take the ad as an argument.
  render->internalNativeAd = TVXInternalNativeAd::create(render->adContext, adType.value_or(""), features, provider);
  render->disableImageLoading = TVXBoolForKey(nativeOptions, "disable_image_loading");
  render->requiredAssets = TVXNativeRequiredAssetsFromAdConfiguration(adConfiguration);

  // Nothing loads yet, so the steps below may fill the dictionary here; the loads they start
  // write only on the render's queue.
  render->assetLoadingGroup.enter();
  render->queue->async([render] {
    TVXConfigureSharedSingleNativeAssets(render->assets, render->configuration);
    renderIcon(render);
    renderCustomAssets(render);
    renderMuteAdInfo(render);
    // Must stay ahead of the media content step, which takes its fallback from the list built
    // here.
    renderImages(render);
    renderMediaContent(render);
    loadAdVerificationWebView(render);
    renderAttribution(render);
    render->assetLoadingGroup.leave();
  });
  render->assetLoadingGroup.notify(tvx::DispatchQueue::main(), [render] {
    // A required asset may have failed while others were loading; the error is already on its way,
    // so the context is not loaded.
    if (render->reported.load()) return;
    auto loaded = [render](const TVXNativeAdContextRef& context, const tvx::ErrorRef& error) { finish(render, context, error); };
    auto key = stringForKey(render->configuration, TVXAdConfigKeyNotificationKey);
    // A configuration with a non-empty notification key uses the shared context for that key; a
    // missing or empty key gets the plain context load. Both come back through the same callback.
    if (key && !key->empty()) {
      TVXNativeAdContext::loadSharedInstanceWithEventContext(render->adContext, *key, loaded);
    } else {
      TVXNativeAdContext::loadWithEventContext(render->adContext, loaded);
    }
  });
}
