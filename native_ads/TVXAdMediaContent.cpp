/*
 * Loads the video page of a native ad in a web ad view and reports the result through a stored
 * completion. The load registers its notification observers, attaches the monitors and then
 * requests the page; the page's script-ready notification starts the rendering, and the ad load
 * monitor's report closes the load. A missing configuration, the time-out, a lost ad and a
 * rendering error end in the same finishing step, where the first to arrive takes the completion.
 * Pending callbacks hold the content weakly, so they don't prolong its life. One mutex guards the
 * attached monitors, the video size and the main image.
 */
#include "native_ads/TVXAdMediaContent.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXServerTransactionKeys.h"
#include "foundation/TVXSettingsSeam.h"
#include "measurement/TVXActiveViewMonitor.h"
#include "measurement/TVXClickProtection.h"
#include "measurement/TVXMonitorRecipes.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoPlayer.h"
#include "native_ads/TVXNativeRenderingUtilities.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXAnimateViewActionMonitor.h"
#include "web/TVXApplicationVolumeMonitor.h"
#include "web/TVXExpandActionMonitor.h"
#include "web/TVXSwappableView.h"
#include "web/TVXWebAdView.h"
#include "web/TVXWebViewConfiguration.h"

namespace {

std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  // A null lookup result becomes nullopt, so a caller can tell a value that isn't there from an
  // empty string.
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it and test only CR and LF. "A\r\nB" is refused, while an empty string passes.
bool isUsableHeaderValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

}  // namespace

std::shared_ptr<TVXWebViewConfiguration> TVXNativeMediaWebViewConfiguration(const tvx::Value& adConfiguration, bool withMRAID,
                                                                            const TVXEventContextRef& context) {
  auto configuration = TVXWebViewConfiguration::fromSetting(tvx::settings::NativeMediaWebViewConfiguration.name);
  if (withMRAID) configuration->setMRAIDURLString(tvx::setting(tvx::settings::BannerMRAIDURLString));
  configuration->setCollectDynamicContentSize(false);
  configuration->setScrollEnabled(false);
  configuration->setContentKind(TVXWebViewContentKind::AdContent);
  if (auto userAgent = stringForKey(adConfiguration, TVXAdConfigKeyCustomUserAgent)) {
    if (isUsableHeaderValue(*userAgent)) {
      configuration->setCustomUserAgent(std::move(userAgent));
    } else {
      // A refused user agent doesn't stop the load: the event is posted and the configuration is
      // returned without that agent.
      TVXPostErrorEvent(context, "Custom user agent refused: it holds a line break or NUL.");
    }
  }
  return configuration;
}

TVXMediaContentMonitors TVXAttachMediaContentMonitors(TVXMonitorOwner& owner, const tvx::ObjectRef& content,
                                                      const std::shared_ptr<TVXAdContent>& ad,
                                                      const std::shared_ptr<TVXWebAdView>& webAdView,
                                                      const TVXEventContextRef& context, const tvx::Value& adConfiguration,
                                                      const std::optional<tvx::Dictionary>& activeViewConfiguration,
                                                      bool shouldCallNativeClickDelegate,
                                                      std::function<void(const tvx::ErrorRef&)> loadCompletion) {
  TVX_CHECK_MAIN_THREAD();
  TVXMediaContentMonitors monitors;
  // The controller has to exist before the video action monitor, which takes it as an argument;
  // the same controller is returned to the caller in the struct.
  monitors.videoController = TVXAdVideoController::create(webAdView, webAdView);
  owner.addMonitor(TVXCreateVideoActionMonitor(webAdView, webAdView, webAdView, content, monitors.videoController));
  owner.addMonitor(TVXAnimateViewActionMonitor::create(webAdView, webAdView));
  auto swappable = TVXSwappableView::create(webAdView, context);
  tvx::Value safeBrowsing = dictionaryForKey(adConfiguration, TVXAdConfigKeySafeBrowsing);
  // One click protection object serves both the expand configuration and the open monitors below,
  // so the two share its state.
  auto clickProtection = TVXClickProtection::create(ad, webAdView, TVXBoolForKey(safeBrowsing, "protection_enabled"),
                                                    stringForKey(adConfiguration, TVXAdConfigKeyDebugDialogString));
  tvx::Value storeKitParameters = dictionaryForKey(adConfiguration, TVXAdConfigKeyStoreKitParameters);
  auto expandConfiguration = TVXExpandActionMonitorConfiguration::createWithSwappableView(
      swappable, webAdView, false, clickProtection,
      storeKitParameters.isDictionary() ? storeKitParameters.dictionaryValue() : tvx::Dictionary());
  owner.addMonitor(TVXExpandActionMonitor::create(ad, webAdView, webAdView, expandConfiguration));
  auto volumeMonitor = TVXApplicationVolumeMonitor::create(webAdView);
  volumeMonitor->reportCurrentAudioState();
  owner.addMonitor(volumeMonitor);
  monitors.viewVisibilityMonitor = TVXViewVisibilityMonitor::create(webAdView, content);
  owner.addMonitor(monitors.viewVisibilityMonitor);
  // Only the presence of the optional counts: an empty dictionary still creates the monitor,
  // nullopt doesn't.
  if (activeViewConfiguration) {
    owner.addMonitor(TVXActiveViewMonitor::create(ad, content, webAdView, TVXActiveViewAdFormatMediaContent, false,
                                                  activeViewConfiguration));
  }
  TVXAttachOpenMonitors(*ad, ad, webAdView, webAdView, clickProtection, storeKitParameters, shouldCallNativeClickDelegate);
  TVXAttachMRAIDAndVisibilityChangeMonitors(owner, ad, content, webAdView, expandConfiguration, nullptr);
  monitors.adLoadMonitor = TVXAdLoadMonitor::create(webAdView, std::move(loadCompletion));
  owner.addMonitor(monitors.adLoadMonitor);
  return monitors;
}

std::shared_ptr<TVXAdMediaContent> TVXAdMediaContent::create(const std::shared_ptr<TVXAdContent>& internalNativeAd,
                                                             const tvx::Value& adConfiguration) {
  // The load calls self(), which relies on shared_from_this(), so the object must be owned by a
  // shared_ptr before a load starts.
  return std::make_shared<TVXAdMediaContent>(internalNativeAd, adConfiguration);
}

TVXAdMediaContent::TVXAdMediaContent(const std::shared_ptr<TVXAdContent>& internalNativeAd, const tvx::Value& adConfiguration)
    : adConfiguration_(adConfiguration),
      videoConfiguration_(dictionaryForKey(adConfiguration, "video")),
      videoOptions_(dictionaryForKey(dictionaryForKey(adConfiguration, "options"), "video")),
      internalNativeAd_(internalNativeAd),
      context_(TVXEventContext::createWithParent(internalNativeAd ? internalNativeAd->context() : nullptr,
                                                 std::string(TVXEventContextComponentAdMediaContent))),
      observers_(std::make_shared<TVXObserverCollection>()) {}

TVXAdMediaContent::~TVXAdMediaContent() = default;

void TVXAdMediaContent::loadVideoWithCompletionHandler(TVXMediaContentLoadCompletion completionHandler) {
  std::weak_ptr<TVXAdMediaContent> weak = self();
  tvx::DispatchQueue::main()->async([weak, completionHandler = std::move(completionHandler)]() mutable {
    // If the content is released before this block runs, the completion is dropped without a call,
    // so the caller has to keep the content alive.
    auto self = weak.lock();
    if (!self) return;
    self->completionHandler_ = std::move(completionHandler);
    self->load();
  });
}

void TVXAdMediaContent::load() {
  TVX_CHECK_MAIN_THREAD();
  // Ends the load before the timer, the view or any observer is set up, so a first load without a
  // configuration completes with a null controller.
  if (videoConfiguration_.isNull()) {
    finish(TVXErrorWithInternalCodeAndDescription(18));
    return;
  }
  std::weak_ptr<TVXAdMediaContent> weak = self();
  // The timer isn't cancelled when the load ends; a late firing finds the completion already taken
  // and finish() returns at once. On a real time-out adView_ still exists, so the completion gets
  // the error together with a controller.
  tvx::DispatchQueue::main()->afterSeconds(tvx::timeoutSetting(tvx::settings::MediaContentLoadTimeoutInterval), [weak] {
    if (auto self = weak.lock()) self->finish(TVXErrorWithInternalCodeAndDescription(17, "Media content load timed out."));
  });

  auto configuration = TVXNativeMediaWebViewConfiguration(adConfiguration_, true, context_);
  adView_ = TVXWebAdView::create(tvx::Rect(), configuration, context_);
  auto mainQueue = tvx::OperationQueue::mainQueue();
  // The observers are registered before loadURL() below, so a notification the page sends early
  // isn't missed.
  observers_->addObserverForName(TVXNotificationMediaContentJSLoaded, adView_, mainQueue, [weak](const tvx::Notification&) {
    if (auto self = weak.lock()) self->renderVideo();
  });
  observers_->addObserverForName(
      TVXNotificationVideoPlayerDidPostCanPlayThrough, adView_, mainQueue, [weak](const tvx::Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        {
          // The lock ends before the notification is posted. An observer that calls
          // intrinsicContentSize() on this thread would otherwise lock the same non-recursive
          // mutex twice.
          std::lock_guard lock(self->mutex_);
          // A missing key counts as 0: a width of 640 without a height is stored as {640, 0}.
          self->intrinsicVideoSize_ = {TVXDoubleForKeyWithDefaultValue(notification.userInfo, "videoWidth", 0),
                                       TVXDoubleForKeyWithDefaultValue(notification.userInfo, "videoHeight", 0)};
        }
        TVXPostNotification(TVXNotificationMediaContentVideoDidLoad, self);
      });
  observers_->addObserverForName(
      TVXNotificationVideoPlayerMetadataAvailable, adView_, mainQueue, [weak](const tvx::Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        tvx::Value text = TVXObjectForKeyIfIsKindOfClass(notification.userInfo, TVXVideoPlayerMetadataKeyVideoSize, TVXClass::String);
        {
          std::lock_guard lock(self->mutex_);
          // Both size observers write this field, so the notification that arrives last decides
          // the size.
          self->intrinsicVideoSize_ = tvx::sizeFromBracedString(text.isString() ? text.stringValue() : std::string());
        }
        TVXPostNotification(TVXNotificationMediaContentVideoDidLoad, self);
      });

  auto ad = internalNativeAd_.lock();
  if (!ad) {
    finish(TVXErrorWithInternalCodeAndDescription(22, "Native ad was deallocated while loading media content."));
    return;
  }
  // The content passes itself as owner, so the monitors end up in adViewMonitors_ through
  // addMonitor(). The dictionary given here is always present, which means an active view monitor
  // is made for each load that gets this far.
  auto monitors = TVXAttachMediaContentMonitors(
      *this, self(), ad, adView_, context_, adConfiguration_, tvx::Dictionary{{"media_content", 1}}, false,
      [weak](const tvx::ErrorRef& error) {
        // The hop to the main queue is needed because adLoadDidFinish() checks for the main thread
        // and the monitor may report from another one.
        tvx::DispatchQueue::main()->async([weak, error] {
          if (auto self = weak.lock()) self->adLoadDidFinish(error);
        });
      });
  {
    std::lock_guard lock(mutex_);
    monitors_ = monitors;
  }

  std::weak_ptr<TVXAdLoadMonitor> weakLoadMonitor = monitors.adLoadMonitor;
  adView_->loadURL(tvx::setting(tvx::settings::MediaContentVideoSupportURL), [weak, weakLoadMonitor](const tvx::ErrorRef& error) {
    if (!weak.lock()) return;
    // The page result goes to the load monitor instead of finish(), so page failures take the same
    // path through adLoadDidFinish() as the monitor's other reports.
    if (auto monitor = weakLoadMonitor.lock()) monitor->assetsDidFinishLoadWithError(error);
  });
}

void TVXAdMediaContent::renderVideo() {
  // Success doesn't end the load, which stays open until the load monitor reports or the time-out
  // fires. An error ends it here with adView_ still set.
  if (auto error = TVXRenderVideoDictionary(adView_, videoConfiguration_)) finish(error);
}

void TVXAdMediaContent::adLoadDidFinish(const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (error) {
    // Dropping the view before finish() makes the completion receive a null controller with the
    // error.
    adView_.reset();
    finish(error);
    return;
  }
  // The initial video state is applied before the MRAID notification and the completion, so code
  // reacting to either finds the controller already configured.
  if (auto controller = videoController()) controller->setInitialStateWithConfigurations(videoOptions_);
  TVXPostNotification(TVXNotificationReceivedActionMRAIDLoaded, adView_);
  finish(nullptr);
}

void TVXAdMediaContent::finish(const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  if (!completionHandler_) return;
  // The handler is taken out before it runs, so a finish() call made from inside the completion
  // returns early. The explicit nullptr is needed because a moved-from std::function is left in an
  // unspecified state.
  auto completion = std::move(completionHandler_);
  completionHandler_ = nullptr;
  completion(error, adView_ ? adView_->webViewController() : nullptr);
}

void TVXAdMediaContent::addMonitor(const tvx::ObjectRef& monitor) {
  if (monitor) adViewMonitors_.push_back(monitor);
}

void TVXAdMediaContent::registerOverlayViewObservers(const tvx::ObjectRef& overlayView) {
  std::shared_ptr<TVXViewVisibilityMonitor> monitor;
  {
    // The pointer is copied under the lock and used after it, so the monitor's code never runs
    // with the mutex held. Before the monitors are attached it is null and the overlay view isn't
    // registered.
    std::lock_guard lock(mutex_);
    monitor = monitors_.viewVisibilityMonitor;
  }
  if (monitor) monitor->registerOverlayViewObservers(overlayView);
}

tvx::ViewRef TVXAdMediaContent::mediaView() { return adView_; }

std::shared_ptr<TVXAdVideoController> TVXAdMediaContent::videoController() const {
  std::lock_guard lock(mutex_);
  return monitors_.videoController;
}

tvx::Size TVXAdMediaContent::intrinsicContentSize() const {
  std::lock_guard lock(mutex_);
  return intrinsicVideoSize_;
}

double TVXAdMediaContent::aspectRatio() const {
  // videoController() takes and releases the mutex itself; locking it here as well would deadlock.
  // Without a controller the result is 0, so test it before dividing by it.
  auto controller = videoController();
  return controller ? controller->aspectRatio() : 0;
}

double TVXAdMediaContent::duration() const {
  auto controller = videoController();
  return controller ? controller->duration() : 0;
}

double TVXAdMediaContent::currentTime() const {
  auto controller = videoController();
  return controller ? controller->currentTime() : 0;
}

std::shared_ptr<TVXNativeAdImage> TVXAdMediaContent::mainImage() const {
  std::lock_guard lock(mutex_);
  return mainImage_;
}

void TVXAdMediaContent::setMainImage(std::shared_ptr<TVXNativeAdImage> image) {
  // The getter hands out its own shared pointer, so an image replaced here stays alive for a
  // reader that is still using it.
  std::lock_guard lock(mutex_);
  mainImage_ = std::move(image);
}
