/*
 * Loads an HTML creative into a web ad view and turns its several possible endings into one
 * completion. A request hops to the main queue, which arms the time-out, builds the view, attaches
 * the monitors and hands over the HTML. The page's result goes to the load monitor, whose verdict
 * returns to the main queue, and there the video controller is prepared before the caller is told.
 * The monitors sit behind a serial queue because the playback getters may be called from other
 * threads, while the view and the completion stay on the main thread.
 */
#include "native_ads/TVXHTMLMediaContent.h"

#include "foundation/TVXActionNames.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXDispatch.h"
#include "foundation/TVXErrors.h"
#include "foundation/TVXSettingsSeam.h"
#include "native/TVXAdVideoController.h"
#include "measurement/TVXViewVisibilityMonitor.h"
#include "native_ads/TVXNativeRenderingUtilities.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXAdLoadMonitor.h"
#include "web/TVXWebAdView.h"

namespace {

tvx::Value dictionaryForKey(const tvx::Value& dictionary, std::string_view key) {
  return TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::Dictionary);
}

// Keeps a missing string apart from an empty one: only null becomes no value, so a creative of ""
// passes the check in the load while an absent one fails it.
std::optional<std::string> stringForKey(const tvx::Value& dictionary, std::string_view key) {
  tvx::Value value = TVXObjectForKeyIfIsKindOfClass(dictionary, key, TVXClass::String);
  if (value.isNull()) return std::nullopt;
  return value.stringValue();
}

}  // namespace

std::shared_ptr<TVXHTMLMediaContent> TVXHTMLMediaContent::create(const std::shared_ptr<TVXAdContent>& internalNativeAd,
                                                                 const tvx::Value& adConfiguration,
                                                                 const tvx::Value& mediaConfiguration) {
  return std::make_shared<TVXHTMLMediaContent>(internalNativeAd, adConfiguration, mediaConfiguration);
}

// The video options are picked out once, from options and then video, and wait here until the page
// has loaded. A null ad is accepted: the context then has no parent, and the load ends with an
// error when it looks for the ad.
TVXHTMLMediaContent::TVXHTMLMediaContent(const std::shared_ptr<TVXAdContent>& internalNativeAd, const tvx::Value& adConfiguration,
                                         const tvx::Value& mediaConfiguration)
    : adConfiguration_(adConfiguration),
      mediaConfiguration_(mediaConfiguration),
      videoOptions_(dictionaryForKey(dictionaryForKey(adConfiguration, "options"), "video")),
      internalNativeAd_(internalNativeAd),
      context_(TVXEventContext::createWithParent(internalNativeAd ? internalNativeAd->context() : nullptr,
                                                 std::string(TVXEventContextComponentAdMediaContent))),
      lockQueue_(TVXDispatchQueueCreateInternal("com.tavrix.morvik.n.html-media-content", tvx::DispatchQueue::Type::Serial,
                                                tvx::QoS::Utility)) {}

TVXHTMLMediaContent::~TVXHTMLMediaContent() = default;

bool TVXHTMLMediaContent::isVideo() const { return !dictionaryForKey(adConfiguration_, "video").isNull(); }

// The queued block holds the content weakly. If the content is released before the block runs, the
// completion is dropped without being called.
void TVXHTMLMediaContent::loadMediaContentWithCompletionHandler(TVXMediaContentLoadCompletion completionHandler) {
  std::weak_ptr<TVXHTMLMediaContent> weak = self();
  tvx::DispatchQueue::main()->async([weak, completionHandler = std::move(completionHandler)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->completionHandler_ = std::move(completionHandler);
    self->load();
  });
}

void TVXHTMLMediaContent::load() {
  TVX_CHECK_MAIN_THREAD();
  std::weak_ptr<TVXHTMLMediaContent> weak = self();
  // Armed before the other steps so that the load is bounded whichever of them stalls. The timer
  // is not cancelled on success; when it fires later, the guard in the finish step turns it into
  // nothing.
  tvx::DispatchQueue::main()->afterSeconds(tvx::timeoutSetting(tvx::settings::MediaContentLoadTimeoutInterval), [weak] {
    if (auto self = weak.lock()) self->finish(TVXErrorWithInternalCodeAndDescription(17, "Media content load timed out."));
  });
  auto configuration = TVXNativeMediaWebViewConfiguration(adConfiguration_, true, context_);
  std::optional<std::string> html = stringForKey(mediaConfiguration_, "html");
  // Checked before the view is created, so this failure reaches the caller with a null web view
  // controller.
  if (!html) {
    finish(TVXErrorWithInternalCodeAndDescription(22, "Attempted to load HTML media content but an HTML string was not specified."));
    return;
  }
  // A configuration without width and height gives a frame of 0 by 0.
  tvx::Size size = intrinsicContentSize();
  adView_ = TVXWebAdView::create(tvx::Rect(0, 0, size.width, size.height), configuration, context_);

  auto ad = internalNativeAd_.lock();
  if (!ad) {
    finish(TVXErrorWithInternalCodeAndDescription(22, "Native ad was deallocated while loading media content."));
    return;
  }
  // A creative with a "video" dictionary in the ad configuration passes this entry to the
  // monitors; others pass none.
  std::optional<tvx::Dictionary> activeView;
  if (isVideo()) activeView = tvx::Dictionary{{"html_media_content", 1}};
  auto monitors = TVXAttachMediaContentMonitors(*this, self(), ad, adView_, context_, adConfiguration_, activeView, true,
                                                [weak](const tvx::ErrorRef& error) {
                                                  // The verdict is moved to the main queue because the
                                                  // step it calls checks for the main thread and
                                                  // changes the view.
                                                  tvx::DispatchQueue::main()->async([weak, error] {
                                                    if (auto self = weak.lock()) self->adLoadDidFinish(error);
                                                  });
                                                });
  // Stored before the HTML is handed over, so that the video controller can be found once the page
  // reports back. The write goes through the queue that the getters read on.
  lockQueue_->sync([&] { monitors_ = monitors; });

  std::weak_ptr<TVXAdLoadMonitor> weakLoadMonitor = monitors.adLoadMonitor;
  // The callback passes both success and failure to the monitor, which decides when the load is
  // over. The monitor is held weakly so that a pending page does not keep it alive, and a result
  // for a released content is ignored.
  adView_->loadHTMLString(*html, TVXNativeHTMLBaseURLString(stringForKey(mediaConfiguration_, "base_url")),
                          [weak, weakLoadMonitor](const tvx::ErrorRef& error) {
                            if (!weak.lock()) return;
                            if (auto monitor = weakLoadMonitor.lock()) monitor->assetsDidFinishLoadWithError(error);
                          });
}

void TVXHTMLMediaContent::adLoadDidFinish(const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // The view is dropped first, so the completion receives a null controller and the media view is
  // null from then on.
  if (error) {
    adView_.reset();
    finish(error);
    return;
  }
  // The options are applied and the page is announced as loaded before the completion runs, so the
  // caller finds a video controller that is already set up.
  if (auto controller = videoController()) controller->setInitialStateWithConfigurations(videoOptions_);
  TVXPostNotification(TVXNotificationReceivedActionMRAIDLoaded, adView_);
  finish(nullptr);
}

void TVXHTMLMediaContent::finish(const tvx::ErrorRef& error) {
  TVX_CHECK_MAIN_THREAD();
  // The exchange returns the old value: the first call gets false and goes on, later ones get true
  // and stop. The flag is not reset, so one content serves one load.
  if (completionHandlerExecuted_.exchange(true)) return;
  // Moved to a local first, so the member is already empty when the caller's code runs, and
  // whatever the completion captured is freed when this returns.
  auto completion = std::move(completionHandler_);
  completionHandler_ = nullptr;
  if (completion) completion(error, adView_ ? adView_->webViewController() : nullptr);
}

// The list ties the monitors' references to the content's life; null is ignored.
void TVXHTMLMediaContent::addMonitor(const tvx::ObjectRef& monitor) {
  if (monitor) adViewMonitors_.push_back(monitor);
}

// The monitor is fetched on the queue but called outside it, so the registration does not hold up
// other readers. Before the load has attached the monitors there is none, and the call does
// nothing.
void TVXHTMLMediaContent::registerOverlayViewObservers(const tvx::ObjectRef& overlayView) {
  auto monitor = lockQueue_->sync([&] { return monitors_.viewVisibilityMonitor; });
  if (monitor) monitor->registerOverlayViewObservers(overlayView);
}

tvx::ViewRef TVXHTMLMediaContent::mediaView() { return adView_; }

// Null until the load has attached the monitors. It waits on the serial queue, so it must not be
// called from a block running there.
std::shared_ptr<TVXAdVideoController> TVXHTMLMediaContent::videoController() const {
  return lockQueue_->sync([&] { return monitors_.videoController; });
}

tvx::Size TVXHTMLMediaContent::intrinsicContentSize() const {
  return {TVXDoubleForKeyWithDefaultValue(mediaConfiguration_, "width", 0),
          TVXDoubleForKeyWithDefaultValue(mediaConfiguration_, "height", 0)};
}

// A configured 300 by 250 gives 1.2; a missing height counts as 0 and takes the guarded branch
// instead of dividing.
double TVXHTMLMediaContent::aspectRatio() const {
  tvx::Size size = intrinsicContentSize();
  return size.height > 0 ? size.width / size.height : 0;
}

// Zero can mean that no controller exists yet as well as a duration of zero; the current time
// below follows the same rule.
double TVXHTMLMediaContent::duration() const {
  auto controller = videoController();
  return controller ? controller->duration() : 0;
}

double TVXHTMLMediaContent::currentTime() const {
  auto controller = videoController();
  return controller ? controller->currentTime() : 0;
}

// Uses its own mutex, so reading the image does not wait behind work on the monitors' queue.
std::shared_ptr<TVXNativeAdImage> TVXHTMLMediaContent::mainImage() const {
  std::lock_guard lock(mutex_);
  return mainImage_;
}

void TVXHTMLMediaContent::setMainImage(std::shared_ptr<TVXNativeAdImage> image) {
  std::lock_guard lock(mutex_);
  mainImage_ = std::move(image);
}
