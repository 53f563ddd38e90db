/*
 * Turns a banner's ad configuration into a web view loaded inside a container view, and hands one
 * banner ad or one error to the completion handler. The work passes through three stages that
 * share one Render record: the calling queue reads the configuration, the main queue builds the
 * views, attaches monitors and starts the HTML load, and a finishing step on the main queue
 * attaches the last monitors and completes. Each stage is queued by the one before it or by the
 * end of the load, so the record's fields need no lock. The renderer owns the load monitor, whose
 * callback owns the record, so the renderer has to stay alive until the load ends.
 */
#include "formats/TVXInlineBannerAdRenderer.h"

#include "TavrixMobileAds/TVXAdSize.h"
#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "formats/TVXBannerAd.h"
#include "formats/TVXContainerAdView.h"
#include "formats/TVXContentSizeMonitor.h"
#include "formats/TVXFluidContainerAdView.h"
#include "formats/TVXFluidSizedAdView.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXInterscrollerContainerAdView.h"
#include "formats/TVXRendererDeveloperToolsSeam.h"
#include "formats/TVXSizedAdView.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXActiveViewMonitor.h"
#include "measurement/TVXAdVerificationMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "native/TVXAdVideoController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXApplicationVolumeMonitor.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXSwappableView.h"
#include "web/TVXVideoActionMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

// Being a namespace-scope object, this is constructed during static initialisation, so the class
// is registered without an explicit call from anywhere.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXInlineBannerAdRenderer>("TVXInlineBannerAdRenderer"));

// Absence and emptiness stay distinct: a missing value or one of another type gives nullopt, a
// present empty string gives "".
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

// Gives a null value, not an empty dictionary, when nothing suitable is found. Callers test for
// null or pass the result straight into another lookup.
tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}

}  // namespace

// What one render carries from the calling queue to the main queue and to its finishing step.
struct TVXInlineBannerAdRenderer::Render {
  // May be null. The main queue passes it on to the safe-browsing monitor.
  TVXServerTransactionRef transaction;
  tvx::Value configuration;
  TVXEventContextRef context;
  TVXAdRenderingCompletionHandler completion;
  TVXAdRenderingMetadataRef metadata;
  TVXAdSize adSize;
  TVXAdSize containerSize;
  // The two flags are independent: the ad's picks the sized view and the content-size monitor, the
  // container's picks the container. A fixed ad in a fluid container is therefore a valid mix and
  // gets its own sizing rule.
  bool adSizeIsFluid = false;
  bool containerSizeIsFluid = false;
  std::string html;
  std::optional<tvx::URL> baseURL;
  bool isInterscroller = false;
  tvx::Value adCover;
  bool isCollapsible = false;
  tvx::ObjectRef videoMonitorPreparation;
  // Unset when the HTML is over the size limit (renderError then says why).
  TVXWebAdViewPreparation webAdViewPreparation;
  tvx::ErrorRef renderError;
  // What the monitors take of the configuration.
  tvx::Value safeBrowsing;
  tvx::Value storeKitParameters;
  std::optional<std::string> debugDialogString;
  bool isCustomCloseBlocked = false;
  bool isAnalyticsLoggingEnabled = false;
  // Stays unset when the configuration has no such dictionary, which differs from an empty one.
  // The main-queue stage moves it into its monitor, so later code can't read it.
  std::optional<tvx::Dictionary> activeView;
  bool omidEnabled = false;
  int64_t omidMediaType = 0;
  bool omidJsSessionServiceEnabled = false;
  std::optional<std::string> contentURL;
  uint64_t impressionType = 0;
  tvx::Value videoOptions;

  // This and the fields below are filled on the main queue. They stay null if the render fails
  // before the ad is built.
  std::shared_ptr<TVXBannerAd> ad;
  std::shared_ptr<TVXWebAdView> webAdView;
  // Set, like contentSizeMonitor, just when the ad size is fluid; the finishing step tests these
  // pointers instead of the flag.
  std::shared_ptr<TVXFluidSizedAdView> fluidSizedView;
  std::shared_ptr<TVXContentSizeMonitor> contentSizeMonitor;

  // Failure passes an empty ad list and one error, success one ad and no errors; both pass the
  // metadata. Callers return right after fail so that one render doesn't complete twice.
  void fail(const tvx::ErrorRef& error) { completion({}, {error}, metadata); }
  void succeed() { completion({ad}, {}, metadata); }
  // The finishing step, once the creative is ready or failed.
  static void finish(const std::shared_ptr<Render>& render, const tvx::ErrorRef& error);
};

void TVXInlineBannerAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                            const tvx::Value& adConfiguration,
                                                            TVXAdRenderingCompletionHandler completionHandler) {
  auto render = std::make_shared<Render>();
  render->transaction = serverTransaction;
  render->configuration = adConfiguration;
  // A renderer dropped before the creative loads (cancelled, timed out) never reports.
  render->completion = std::move(completionHandler.allowDropping());
  render->metadata = std::make_shared<TVXAdRenderingMetadata>(std::string(TVXTavrixAdNetworkClassName));
  render->adSize = TVXAdSizeForAdConfiguration(adConfiguration);
  render->containerSize = TVXContainerSizeForAdConfiguration(adConfiguration);
  render->adSizeIsFluid = TVXAdSizeIsFluid(render->adSize);
  render->containerSizeIsFluid = TVXAdSizeIsFluid(render->containerSize);
  tvx::Value ad = dictionaryForKey(adConfiguration, TVXAdConfigKeyAd);
  // Missing HTML becomes an empty string and goes through the size check and the load like any
  // other creative.
  render->html = stringForKey(ad, TVXAdConfigKeyAdHTML).value_or("");
  render->baseURL = TVXURLFromString(stringForKey(ad, TVXAdConfigKeyAdBaseURL));
  render->isInterscroller = TVXBoolForKey(adConfiguration, TVXAdConfigKeyIsInterscroller);
  render->adCover = dictionaryForKey(adConfiguration, TVXAdConfigKeyInterscrollerConfiguration);
  render->isCollapsible = TVXBoolForKey(adConfiguration, TVXAdConfigKeyIsCollapsible);
  // The ad's context (its identifier draws on the system's random source) is made here, off the main thread.
  TVXEventContextRef parentContext =
      serverTransaction && serverTransaction->serverRequest() ? serverTransaction->serverRequest()->context() : nullptr;
  // When the transaction or its request is missing, the parent is null and the ad's context is
  // created all the same.
  render->context = TVXEventContext::createWithParent(parentContext, std::string("ad"));
  // The size check and the web view's configuration (settings and ad configuration reads) are
  // done here too, in the order the main queue would do them; so is what the video action
  // monitor reads of the settings.
  render->renderError = TVXErrorForOversizedCreativeHTML(render->html, render->context);
  // An oversized creative isn't reported from here. The error travels in the record, so this
  // failure also completes on the main queue, and the web view preparation is skipped because no
  // view will be made.
  if (!render->renderError) {
    render->webAdViewPreparation = TVXWebAdViewPreparationForAdConfiguration(adConfiguration, TVXAdTypeBanner, render->context);
  }
  render->videoMonitorPreparation = TVXVideoActionMonitorPreparation::create();
  render->safeBrowsing = dictionaryForKey(adConfiguration, TVXAdConfigKeySafeBrowsing);
  render->storeKitParameters = dictionaryForKey(adConfiguration, TVXAdConfigKeyStoreKitParameters);
  render->debugDialogString = stringForKey(adConfiguration, TVXAdConfigKeyDebugDialogString);
  render->isCustomCloseBlocked = TVXBoolForKey(adConfiguration, TVXAdConfigKeyIsCustomCloseBlocked);
  render->isAnalyticsLoggingEnabled = TVXBoolForKey(adConfiguration, TVXAdConfigKeyIsAnalyticsLoggingEnabled);
  if (tvx::Value activeView = dictionaryForKey(adConfiguration, TVXAdConfigKeyActiveView); !activeView.isNull()) {
    render->activeView = activeView.dictionaryValue();
  }
  render->omidEnabled = TVXBoolForKey(adConfiguration, TVXAdConfigKeyOMIDEnabled);
  // The details are read just when the feature is on; otherwise the record keeps its defaults of
  // 0, false and unset, and no verification monitor is made from them.
  if (render->omidEnabled) {
    tvx::Value omid = dictionaryForKey(adConfiguration, TVXAdConfigKeyOMIDSettings);
    render->omidMediaType = TVXIntegerForKeyWithDefaultValue(omid, TVXAdConfigKeyOMIDSettingsMediaType, 0);
    render->omidJsSessionServiceEnabled = TVXBoolForKey(omid, TVXAdConfigKeyOMIDJsSessionServiceEnabled);
    render->contentURL = stringForKey(adConfiguration, TVXAdConfigKeyContentURL);
    render->impressionType = static_cast<uint64_t>(TVXIntegerForKeyWithDefaultValue(adConfiguration, TVXAdConfigKeyImpressionType, 0));
  }
  // Two lookups in a row: without "options" the inner one gives null, and the outer one then looks
  // in that null value.
  render->videoOptions = dictionaryForKey(dictionaryForKey(adConfiguration, "options"), "video");

  // The queued block holds the renderer strongly, so it survives until the main-queue stage even
  // if the caller lets go of it. This requires that the renderer is owned by a shared_ptr.
  auto self = std::static_pointer_cast<TVXInlineBannerAdRenderer>(shared_from_this());
  tvx::DispatchQueue::main()->async([self, render] { self->renderOnMainQueue(render); });
}

// Views are built from the inside out: web view, swappable wrapper, sized view, container.
// Monitors follow, and the load starts last, so everything attached here is in place before the
// page runs.
void TVXInlineBannerAdRenderer::renderOnMainQueue(const std::shared_ptr<Render>& render) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value& configuration = render->configuration;
  const TVXEventContextRef& context = render->context;
  if (render->renderError) {
    render->fail(render->renderError);
    return;
  }

  auto webAdView = TVXWebAdViewWithPreparation(render->webAdViewPreparation, context);
  auto swappable = TVXSwappableView::create(webAdView, context);
  auto videoController = TVXAdVideoController::create(webAdView, webAdView);

  tvx::Rect containerFrame(0, 0, render->containerSize.size.width, render->containerSize.size.height);
  // One of these three is set, and container refers to the same view. The typed pointer is kept
  // because each kind takes its content through a different setter.
  std::shared_ptr<TVXInterscrollerContainerAdView> interscroller;
  std::shared_ptr<TVXFluidContainerAdView> fluidContainer;
  std::shared_ptr<TVXContainerAdView> plainContainer;
  tvx::ViewRef container;
  // The interscroller is tested first, so it wins even when the container size is fluid.
  if (render->isInterscroller) {
    container = interscroller = TVXInterscrollerContainerAdView::create(containerFrame, context, render->adCover);
  } else if (render->containerSizeIsFluid) {
    container = fluidContainer = TVXFluidContainerAdView::create(containerFrame, context);
  } else {
    container = plainContainer = TVXContainerAdView::create(containerFrame, context);
  }

  // A null container gives a null ad, which ends the render with an error before any monitor or
  // load exists.
  auto ad = container ? std::make_shared<TVXBannerAd>(context, container, videoController, render->adSizeIsFluid, render->isCollapsible)
                      : nullptr;
  if (!ad) {
    render->fail(TVXErrorWithRequestCodeAndDescription(11));
    return;
  }
  render->ad = ad;
  render->webAdView = webAdView;
  // Has to come before loadHTMLString below, since the page can send notifications while it loads,
  // well before the ad is delivered.
  webAdView->bufferNotificationsUntilAdAvailableToDelegate(ad);

  tvx::ViewRef sizedView;
  if (render->adSizeIsFluid) {
    sizedView = render->fluidSizedView = TVXFluidSizedAdView::create(swappable, ad);
  } else {
    // A fixed container dictates the size, whatever the ad's own is: a 300x50 ad in a 320x50
    // container gets 320x50. In a fluid container the width is left open and the ad's height is
    // kept, so a 300x250 ad gets no intrinsic width and a height of 250.
    tvx::Size size = render->containerSize.size;
    if (render->containerSizeIsFluid) size = tvx::Size{tvx::kViewNoIntrinsicMetric, render->adSize.size.height};
    sizedView = TVXSizedAdView::create(swappable, size, context, ad);
  }
  if (interscroller) {
    interscroller->setAdView(sizedView);
  } else if (fluidContainer) {
    fluidContainer->setView(sizedView);
  } else {
    // The plain container is the one kind that is given a source for resize messages, and it gets
    // it before its view.
    plainContainer->setResizeMessageSource(ad);
    plainContainer->setView(sizedView);
  }

  // The monitors, in their fixed order.
  if (auto videoMonitor = TVXCreateVideoActionMonitor(webAdView, webAdView, webAdView, ad, videoController,
                                                      render->videoMonitorPreparation)) {
    ad->addMonitor(videoMonitor);
  }
  const tvx::Value& safeBrowsing = render->safeBrowsing;
  const tvx::Value& storeKitParameters = render->storeKitParameters;
  // Created ahead of the expand and open monitors because both take this same object.
  auto clickProtection =
      TVXClickProtection::create(ad, container, TVXBoolForKey(safeBrowsing, "protection_enabled"), render->debugDialogString);
  // The hooks in this table are optional, so each is tested before it is called and the render
  // goes on without it.
  const tvx::RendererDeveloperToolsServices tools = tvx::rendererDeveloperToolsServices();
  if (tools.makeSafeBrowsingMonitor) {
    ad->addMonitor(tools.makeSafeBrowsingMonitor(render->transaction, render->baseURL, context,
                                                 safeBrowsing.isNull() ? tvx::Value(tvx::Dictionary()) : safeBrowsing));
  }
  // The expand monitor and the MRAID monitors share this one configuration, so both act on the
  // same swappable view, container and custom-close setting.
  auto expandConfiguration = TVXExpandActionMonitorConfiguration::createWithSwappableView(
      swappable, container, render->isCustomCloseBlocked, clickProtection,
      storeKitParameters.isDictionary() ? storeKitParameters.dictionaryValue() : tvx::Dictionary());
  ad->addMonitor(TVXExpandActionMonitor::create(ad, webAdView, webAdView, expandConfiguration));
  TVXAttachOpenMonitors(*ad, ad, container, webAdView, clickProtection, storeKitParameters, false);
  TVXAttachMRAIDAndVisibilityChangeMonitors(*ad, ad, ad, webAdView, expandConfiguration, nullptr);
  ad->addMonitor(TVXIntermission::createWithAd(ad));
  TVXAttachCommonMonitors(ad, container, TVXAdTypeBanner, configuration, webAdView);
  // The monitor is also kept in the record because the finishing step asks it for the content
  // height before delivering the ad.
  if (render->adSizeIsFluid) {
    render->contentSizeMonitor = TVXContentSizeMonitor::create(webAdView, ad);
    ad->addMonitor(render->contentSizeMonitor);
  }
  if (tools.addDebugGestureMonitor) tools.addDebugGestureMonitor(ad, configuration, container);
  ad->addMonitor(TVXAppEventMonitor::create(ad, webAdView));
  ad->addMonitor(TVXActiveViewMonitor::create(ad, ad, webAdView, TVXActiveViewAdFormatBanner, render->isAnalyticsLoggingEnabled,
                                              std::move(render->activeView)));
  if (render->omidEnabled) {
    ad->addMonitor(TVXAdVerificationMonitor::create(ad, webAdView, nullptr, render->omidMediaType, std::move(render->contentURL),
                                                    render->impressionType, TVXAdTypeBanner,
                                                    render->omidJsSessionServiceEnabled));
  }

  // The callback captures the record and not the renderer. Capturing the renderer would make it
  // own itself through adLoadMonitor_, and dropping it would no longer cancel the render.
  adLoadMonitor_ = TVXAdLoadMonitor::create(webAdView, [render](const tvx::ErrorRef& error) {
    // The load monitor may end on the thread of a creative's action; the rest is main-queue work.
    tvx::DispatchQueue::main()->async([render, error] { Render::finish(render, error); });
  });
  // The web view's callback holds the renderer weakly: if the renderer is gone when the HTML
  // finishes, the result is ignored and nothing is reported. Otherwise it goes to the load
  // monitor, which was assigned above so that even an early callback finds it.
  std::weak_ptr<TVXInlineBannerAdRenderer> weak = std::static_pointer_cast<TVXInlineBannerAdRenderer>(shared_from_this());
  webAdView->loadHTMLString(render->html, render->baseURL ? render->baseURL->absoluteString() : std::string(),
                            [weak](const tvx::ErrorRef& error) {
                              auto self = weak.lock();
                              if (self && self->adLoadMonitor_) self->adLoadMonitor_->assetsDidFinishLoadWithError(error);
                            });
}

// Static and given the shared pointer, so that the height callback at the end can keep the record
// alive after this function returns.
void TVXInlineBannerAdRenderer::Render::finish(const std::shared_ptr<Render>& render, const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (error) {
    render->fail(error);
    return;
  }
  const auto& ad = render->ad;
  // The ad exposes its video controller through a more general type. The cast yields null for
  // another kind or for none, and the initial state is then skipped.
  if (auto videoController = std::dynamic_pointer_cast<TVXAdVideoController>(ad->videoController())) {
    videoController->setInitialStateWithConfigurations(render->videoOptions);
  }
  // Attached here and not with the earlier monitors, so a creative that failed to load doesn't get
  // them.
  TVXAttachCommonBannerMonitors(ad, render->webAdView, ad->adView(), render->configuration);
  auto volumeMonitor = TVXApplicationVolumeMonitor::create(render->webAdView);
  ad->addMonitor(volumeMonitor);
  // Sent once now that the page has loaded and can receive it, instead of leaving the page to wait
  // for the first volume change.
  volumeMonitor->reportCurrentAudioState();
  // With a fixed size nothing is left to measure, so the ad is delivered at once.
  if (!render->contentSizeMonitor) {
    render->succeed();
    return;
  }
  // A fluid ad is delivered with its content height already set (no-intrinsic-metric when the
  // page gave none).
  render->contentSizeMonitor->updateContentHeightWithCompletionHandler([render](double height) {
    // The height is set before success is reported, so the receiver doesn't see the ad at a
    // provisional height. A page that measures 180 leads to setContentHeight(180) and then the
    // completion, which waits until this callback runs.
    if (render->fluidSizedView) render->fluidSizedView->setContentHeight(height);
    render->succeed();
  });
}
