/*
 * Turns an HTML interstitial configuration into full-screen ad content with its web view, view
 * controller, presenter and monitors. The entry point reads what it can on the calling thread and
 * moves to the main queue, where the ad is assembled and the HTML is loaded last. The load monitor
 * then runs a finishing step that either reports the error or adds the remaining monitors and
 * delivers the ad. A cancel may arrive at any point: an atomic flag stops a render that has not
 * begun, and a main queue step drops the load monitor of one that has.
 */
#include "formats/TVXInlineInterstitialAdRenderer.h"

#include "core/TVXAdConfigurationHelpers.h"
#include "core/TVXRendererTable.h"
#include "core/TVXServerRequest.h"
#include "formats/TVXAdCloseMonitor.h"
#include "formats/TVXAdPresenter.h"
#include "formats/TVXFullScreenAdContent.h"
#include "formats/TVXIntermission.h"
#include "formats/TVXRendererDeveloperToolsSeam.h"
#include "formats/TVXRewardedEventMonitor.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXOrientation.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXActiveViewMonitor.h"
#include "measurement/TVXAdVerificationMonitor.h"
#include "measurement/TVXAdVisibilityMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "measurement/TVXOnePixelImpressionMonitor.h"
#include "measurement/TVXVideoPingMonitor.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXAdMetadataMonitor.h"
#include "web/TVXAnimateViewActionMonitor.h"
#include "web/TVXAppEventMonitor.h"
#include "web/TVXApplicationVolumeMonitor.h"
#include "web/TVXCloseButton.h"
#include "web/TVXClosePresenterActionMonitor.h"
#include "web/TVXDelayPageCloseMonitor.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXFullScreenAdViewController.h"
#include "web/TVXLocalStorageMonitor.h"
#include "web/TVXOrientationMonitor.h"
#include "web/TVXPresentationMonitor.h"
#include "web/TVXVideoActionMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

// Built during static initialization, which enters the class in the renderer table under this name
// before any render is asked for.
const TVXRendererRegistration kRegistration(
    TVXAdRendererClass::of<TVXInlineInterstitialAdRenderer>("TVXInlineInterstitialAdRenderer"));

// A missing key and a value of another type both come back as null, so callers test isDictionary()
// before they take the dictionary out.
tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}
// Keeps a missing or wrongly typed string apart from an empty one. The creative's HTML gives up
// that difference with value_or, while the base URL carries it through to the render.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (!value.isString()) return std::nullopt;
  return value.stringValue();
}
// Tells an absent number from a zero, so that a setter can be skipped and the controller keeps its
// own value.
bool hasNumber(const tvx::Value& dictionary, std::string_view key) {
  return !TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Number).isNull();
}

// The view controller's settings that the configuration carries.
void configureViewController(TVXFullScreenAdViewController& controller, const tvx::Value& configuration) {
  // The duration belongs to the style and is ignored when no style is given. A negative style is
  // raised to 0 before the cast, since -1 would turn into the largest unsigned value.
  if (hasNumber(configuration, "close_button_animation_style")) {
    controller.setCloseButtonAnimationStyle(
        static_cast<unsigned long>(std::max<int64_t>(0, TVXIntegerForKeyWithDefaultValue(configuration, "close_button_animation_style", 0))));
    controller.setCloseButtonAnimationDuration(TVXDoubleForKeyWithDefaultValue(configuration, "close_button_animation_duration", 0));
  }
  controller.setPreferHomeIndicatorHidden(TVXBoolForKey(configuration, "prefer_home_indicator_hidden"));
  controller.setMaxBackgroundTimeIntervalWithoutDismissing(
      TVXDoubleForKeyWithDefaultValue(configuration, "max_background_time_without_dismissing", 0));
  tvx::InterfaceOrientationMask mask = TVXInterfaceOrientationMaskFromString(stringForKey(configuration, "orientation"));
  // An orientation text that yields no mask means no restriction. Passing the 0 on would leave the
  // ad without a single permitted orientation.
  controller.setAdOrientations(mask == 0 ? tvx::kInterfaceOrientationMaskAll : mask);
  // Skipped when absent, because a default of 0 would reach the controller as a cropping limit.
  if (hasNumber(configuration, "max_cropped_width")) {
    controller.setMaxCroppedWidth(TVXDoubleForKeyWithDefaultValue(configuration, "max_cropped_width", 0));
  }
  if (hasNumber(configuration, "max_cropped_height")) {
    controller.setMaxCroppedHeight(TVXDoubleForKeyWithDefaultValue(configuration, "max_cropped_height", 0));
  }
  // Absence leaves the controller's own rotation behaviour alone instead of turning it off.
  if (hasNumber(configuration, "should_auto_rotate")) {
    controller.setShouldAdAutoRotate(TVXBoolForKey(configuration, "should_auto_rotate"));
  }
  controller.setUseAdViewFrameForContentSizePriorToPresentation(TVXBoolForKey(configuration, "cropped_size_use_frame"));
  // A controller may come without a close button. The configuration's position wins, and the
  // global setting fills in when it has none.
  if (const auto& button = controller.closeButton()) {
    button->setPreferredPosition(static_cast<long>(TVXIntegerForKeyWithDefaultValue(
        configuration, "close_button_position", tvx::setting(tvx::settings::CloseButtonPosition))));
  }
}

}  // namespace

// May run off the main thread, so it reads values and touches no view. A transaction without a
// request is accepted, and the ad's context then hangs below the root context.
void TVXInlineInterstitialAdRenderer::renderWithServerTransaction(const TVXServerTransactionRef& serverTransaction,
                                                                  const tvx::Value& adConfiguration,
                                                                  TVXAdRenderingCompletionHandler completionHandler) {
  tvx::Value ad = dictionaryForKey(adConfiguration, "ad");
  std::string html = stringForKey(ad, "ad_html").value_or("");
  std::optional<std::string> baseURL = stringForKey(ad, "ad_base_url");
  // The ad's context (its identifier draws on the system's random source) is made here, off the main thread.
  TVXEventContextRef parent = serverTransaction && serverTransaction->serverRequest() ? serverTransaction->serverRequest()->context()
                                                                                       : TVXEventContext::rootContext();
  TVXEventContextRef context = TVXEventContext::createWithParent(parent, std::string("ad"));
  // What the video action monitor reads of the settings is read here too.
  tvx::ObjectRef videoMonitorPreparation = TVXVideoActionMonitorPreparation::create();
  // The queued block holds the renderer strongly, so it stays alive until the assembly has run
  // even if the caller lets go at once.
  auto self = tvx::sharedFrom(this);
  tvx::DispatchQueue::main()->async(
      [self, serverTransaction, context, adConfiguration, html, baseURL, videoMonitorPreparation, completionHandler] {
        self->render(serverTransaction, context, adConfiguration, html, baseURL, videoMonitorPreparation, completionHandler);
      });
}

// Assembles the ad in one go on the main queue. Order matters: the content has to exist before the
// monitors that refer to it, and the load comes last so that the creative finds its listeners in
// place.
void TVXInlineInterstitialAdRenderer::render(const TVXServerTransactionRef& serverTransaction, const TVXEventContextRef& context,
                                             const tvx::Value& configuration,
                                             const std::string& html, const std::optional<std::string>& baseURLString,
                                             const tvx::ObjectRef& videoMonitorPreparation,
                                             TVXAdRenderingCompletionHandler completionHandler) {
  TVX_CHECK_MAIN_THREAD();
  // Catches a cancel that came while this block was queued, before anything is built. A later
  // cancel is handled by its own main queue block, which cannot interleave with this method.
  if (cancelRequested_.load()) {
    completionHandler.allowDropping();
    return;
  }
  // Made ahead of the size check so that a refusal carries the metadata too.
  auto metadata = std::make_shared<TVXAdRenderingMetadata>(std::string(TVXTavrixAdNetworkClassName));
  // Checked before the web view exists, so an oversized creative costs no view and its options are
  // not read.
  if (auto error = TVXErrorForOversizedCreativeHTML(html, context)) {
    completionHandler({}, {error}, metadata);
    return;
  }

  auto webAdView = TVXWebAdViewForAdConfiguration(configuration, TVXAdTypeInterstitial, context);
  auto controller = TVXFullScreenAdViewController::create(webAdView, context);
  configureViewController(*controller, configuration);
  auto presenter = std::make_shared<TVXAdPresenter>(controller);
  controller->setModalTransitionStyle(
      static_cast<tvx::ModalTransitionStyle>(TVXIntegerForKeyWithDefaultValue(configuration, "full_screen_transition_style", 0)));

  std::optional<std::string> adType = stringForKey(configuration, "ad_type");
  std::shared_ptr<TVXFullScreenAdContent> content;
  // A consent form is identified by its action identifier, with -1 when the configuration gives
  // none, and gets access to local storage through an extra monitor. Other ads take their format
  // from ad_type.
  if (TVXBoolForKey(configuration, "is_consent")) {
    content = std::make_shared<TVXFullScreenAdContent>(
        TVXIntegerForKeyWithDefaultValue(configuration, "consent_form_action_identifier", -1), context, presenter);
    content->addMonitor(TVXLocalStorageMonitor::create(webAdView));
  } else {
    content = std::make_shared<TVXFullScreenAdContent>(context, TVXAdFormatForAdType(adType), presenter);
  }
  presenter->setAd(content);
  // Switched on before the HTML is loaded further down, so that a message the creative sends early
  // is already covered.
  webAdView->bufferNotificationsUntilAdAvailableToDelegate(content);

  content->addMonitor(TVXCreateVideoActionMonitor(webAdView, webAdView, webAdView, content, nullptr, videoMonitorPreparation));
  content->addMonitor(TVXAnimateViewActionMonitor::create(webAdView, webAdView));
  content->addMonitor(TVXOrientationMonitor::create(webAdView, controller));

  tvx::Value safeBrowsing = dictionaryForKey(configuration, "safe_browsing");
  // One click protection object is shared by the open monitors and the expand configuration, so
  // both ways of leaving the ad go by the same state.
  auto clickProtection = TVXClickProtection::create(content, webAdView, TVXBoolForKey(safeBrowsing, "protection_enabled"),
                                                    stringForKey(configuration, "debug_dialog_string"));
  std::optional<tvx::URL> baseURL = TVXURLFromString(baseURLString);
  const tvx::RendererDeveloperToolsServices tools = tvx::rendererDeveloperToolsServices();
  // The developer tools are optional services and may be unset. The monitor is given an empty
  // dictionary in place of null when safe browsing is not configured.
  if (tools.makeSafeBrowsingMonitor) {
    content->addMonitor(tools.makeSafeBrowsingMonitor(serverTransaction, baseURL, content->context(),
                                                      safeBrowsing.isDictionary() ? safeBrowsing : tvx::Value(tvx::Dictionary{})));
  }

  tvx::Value storeKitParameters = dictionaryForKey(configuration, "app_store_parameters");
  TVXAttachOpenMonitors(*content, content, webAdView, webAdView, clickProtection, storeKitParameters, false);

  const bool customCloseBlocked = TVXBoolForKey(configuration, "is_custom_close_blocked");
  // The same configuration object goes to the MRAID monitors and to the expand monitor, which
  // keeps their view of presenter, close rule and click protection identical.
  auto expandConfiguration = TVXExpandActionMonitorConfiguration::createWithPresenter(
      controller, webAdView, customCloseBlocked, clickProtection,
      storeKitParameters.isDictionary() ? storeKitParameters.dictionaryValue() : tvx::Dictionary{});
  TVXAttachMRAIDAndVisibilityChangeMonitors(*content, content, content, webAdView, expandConfiguration, controller);
  content->addMonitor(TVXExpandActionMonitor::create(content, webAdView, webAdView, expandConfiguration));

  // With the closable area disabled the button is hidden and gets no custom close monitor. Without
  // a button neither branch does anything.
  if (TVXBoolForKey(configuration, "is_closable_area_disabled")) {
    if (controller->closeButton()) controller->closeButton()->setHidden(true);
  } else if (controller->closeButton()) {
    content->addMonitor(TVXCustomCloseActionMonitor::create(controller->closeButton(), webAdView, customCloseBlocked));
  }
  content->addMonitor(TVXAdCloseMonitor::create(content, webAdView, configuration, controller));
  content->addMonitor(TVXClosePresenterActionMonitor::create(controller, webAdView));
  content->addMonitor(TVXFullScreenPropertiesActionMonitor::create(controller, webAdView));
  if (tools.addDebugGestureMonitor) tools.addDebugGestureMonitor(content, configuration, webAdView);
  content->addMonitor(TVXIntermission::createWithAd(content));
  TVXAttachCommonMonitors(content, webAdView, TVXAdTypeInterstitial, configuration, webAdView);
  content->addMonitor(TVXDelayPageCloseMonitor::create(content, webAdView));
  content->addMonitor(TVXAdMetadataMonitor::create(content, webAdView));
  content->addMonitor(TVXAppEventMonitor::create(content, webAdView));
  tvx::Value activeView = dictionaryForKey(configuration, "active_view");
  // The missing settings are passed as nullopt, which stays distinct from a configured but empty
  // dictionary.
  content->addMonitor(TVXActiveViewMonitor::create(
      content, webAdView, webAdView, "interstitial_mb", TVXBoolForKey(configuration, "is_analytics_logging_enabled"),
      activeView.isDictionary() ? std::optional<tvx::Dictionary>(activeView.dictionaryValue()) : std::nullopt));
  if (TVXBoolForKey(configuration, "enable_omid")) {
    tvx::Value omid = dictionaryForKey(configuration, "omid_settings");
    // The impression type is held at 0 or above before the unsigned cast: -1 becomes 0 and not
    // 18446744073709551615.
    content->addMonitor(TVXAdVerificationMonitor::create(
        content, webAdView, controller->closeButton(), TVXIntegerForKeyWithDefaultValue(omid, "media_type", 0),
        stringForKey(configuration, "content_url"),
        static_cast<uint64_t>(std::max<int64_t>(0, TVXIntegerForKeyWithDefaultValue(configuration, "impression_type", 0))),
        TVXAdTypeInterstitial, TVXBoolForKey(omid, "javascript_session_service_enabled")));
  }

  std::weak_ptr<TVXWebAdView> weakView = webAdView;
  std::weak_ptr<TVXFullScreenAdViewController> weakController = controller;
  // The view and the controller belong to the content, which the finishing step holds until it
  // hands it over.
  auto finish = [weakView, weakController, content, configuration, metadata,
                 completionHandler](const tvx::ErrorRef& error) mutable {
    // Moving the content into a local ends the closure's ownership. The renderer keeps the load
    // monitor after delivery, and a content left in the closure would live as long as the renderer
    // does.
    auto ad = std::move(content);
    if (error) {
      completionHandler({}, {error}, metadata);
      return;
    }
    // Both locks rely on the local ad above, which keeps the content and what it owns alive
    // through this step.
    auto view = weakView.lock();
    auto viewController = weakController.lock();
    // The monitors from here on join after a successful load, so a failed creative is reported
    // without them.
    TVXVideoPingMonitor::addMonitorToAd(ad, configuration);
    auto volume = TVXApplicationVolumeMonitor::create(view);
    ad->addMonitor(volume);
    // Reported once by hand, so the loaded page learns the present audio state without waiting for
    // a change.
    if (volume) volume->reportCurrentAudioState();
    ad->addMonitor(TVXPresentationMonitor::create(view, viewController));
    TVXRewardedEventMonitor::addMonitorToAd(ad, configuration, view);
    // The reward is taken from the same user info that a granted reward would carry. If the
    // configuration yields no reward object, the ad is given a null one.
    tvx::Dictionary rewardInfo = TVXRewardGrantedUserInfo(configuration, std::nullopt, std::nullopt);
    ad->setReward(TVXObjectForKeyIfIsKindOfClass<TVXAdReward>(tvx::Value(rewardInfo), TVXRewardUserInfoKeyReward));
    ad->addMonitor(TVXViewVisibilityMonitor::create(view, ad));
    ad->addMonitor(std::make_shared<TVXAdVisibilityMonitor>(ad, ad));
    ad->addMonitor(TVXOnePixelImpressionMonitor::create(ad));
    completionHandler({ad}, {}, metadata);
  };
  // Set before the load starts, since the load callback below looks for the monitor in this
  // member. The handler's copy beside it is what a later cancel releases.
  adLoadMonitor_ = TVXAdLoadMonitor::create(webAdView, finish);
  handler_ = completionHandler;

  std::weak_ptr<TVXInlineInterstitialAdRenderer> weakSelf = tvx::weakFrom(this);
  // The callback holds the renderer weakly, so a load in progress does not keep it alive. It
  // checks twice because a dropped renderer fails the lock, while a cancelled one may still exist
  // with its load monitor already reset.
  webAdView->loadHTMLString(html, baseURLString.value_or(""), [weakSelf](const tvx::ErrorRef& error) {
    auto self = weakSelf.lock();
    if (self && self->adLoadMonitor_) self->adLoadMonitor_->assetsDidFinishLoadWithError(error);
  });
}

// Covers the case where the block queued by the cancel can no longer lock the renderer and so
// cannot release the handler itself. Without a cancel the handler is not excused here.
TVXInlineInterstitialAdRenderer::~TVXInlineInterstitialAdRenderer() {
  // Cancelled and gone before the main queue heard of it: the handler may still go uncalled.
  if (cancelRequested_.load()) handler_.allowDropping();
}

// Can be called from any thread, since it sets the atomic flag and leaves the rest to the main
// queue. The flag takes effect at once for a render still waiting there; the block deals with one
// that is already loading.
void TVXInlineInterstitialAdRenderer::invalidateAndCancel() {
  cancelRequested_.store(true);
  std::weak_ptr<TVXInlineInterstitialAdRenderer> weakSelf = tvx::weakFrom(this);
  tvx::DispatchQueue::main()->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    // The pipeline has given up on this render, so its handler may go uncalled.
    self->handler_.allowDropping();
    // Lets go of the load monitor and the finishing step it was given. An end of load that arrives
    // afterwards finds null here and is ignored.
    self->adLoadMonitor_.reset();
  });
}
