/*
 * Turns video actions sent by an ad's web content into operations on a native player and its view.
 * Notifications arrive through observe, which routes each to a handler; a source action picks a
 * player item provider, and the paths meet in loadVideoFromVideoPlayerItemProvider, which builds
 * the player and then its view. Frame, mute, volume and player background are cached, because they
 * may arrive before a player exists and must be applied to the next one. Two counters discard
 * asynchronous work that a newer request has overtaken. The handlers run on the main thread.
 */
#include "web/TVXVideoActionMonitor.h"

#include <mutex>

#include "foundation/TVXActionNames.h"
#include "foundation/TVXActionParameters.h"
#include "foundation/TVXCollections.h"
#include "foundation/TVXColors.h"
#include "foundation/TVXReporting.h"
#include "foundation/TVXSeamRegistry.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"
#include "measurement/TVXMonitorRecipes.h"
#include "native/TVXAssetLoadingVideoPlayerItem.h"
#include "native/TVXNetworkVideoPlayerItem.h"
#include "native/TVXVXCache.h"
#include "native/TVXVXCacheContext.h"
#include "native/TVXVideoAnimationConfig.h"
#include "native/TVXVideoAssetLoader.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/ThreadChecks.h"
#include "web/TVXAnimateViewActionMonitor.h"
#include "web/TVXVideoActionParameters.h"
#include "web/TVXWebAdView.h"

namespace {

// Guards the provider while it is copied or replaced, not while it is called.
std::mutex gAudioVideoManagerMutex;
TVXVideoAudioVideoManagerProvider& audioVideoManagerProvider() {
  // Allocated on first use and never deleted, so it is usable from other static initializers and
  // has no destructor to run at exit.
  static auto* provider = new TVXVideoAudioVideoManagerProvider();
  return *provider;
}

// Returns a copy so that the lock is released before the provider runs; a provider that installs
// another one would otherwise deadlock on this mutex.
TVXVideoAudioVideoManagerProvider installedAudioVideoManagerProvider() {
  std::lock_guard lock(gAudioVideoManagerMutex);
  return audioVideoManagerProvider();
}

// Null when no provider is installed; the player is then created without a manager.
std::shared_ptr<TVXAudioVideoManager> audioVideoManager() {
  auto provider = installedAudioVideoManagerProvider();
  return provider ? provider() : nullptr;
}

// The probe looks the provider up each time it is asked, so an installation made after static
// initialization is still seen.
const bool kAudioVideoManagerProbe =
    tvx::registerSeamProbe("web.videoAudioVideoManager", [] { return bool(installedAudioVideoManagerProvider()); });

// The first video animation configuration of an animation notification, or null.
TVXVideoAnimationConfigRef firstAnimationConfig(const tvx::Notification& notification) {
  const tvx::Value animations =
      TVXObjectForKeyIfIsKindOfClass(TVXActionParametersFromNotification(notification), TVXAnimateViewNotificationUserInfoKeyAnimations,
                                     TVXClass::Array);
  // Entries of other kinds are skipped, and of several video configurations the first one counts.
  for (const tvx::Value& entry : animations.arrayValue()) {
    if (auto config = entry.objectAs<TVXVideoAnimationConfig>()) return config;
  }
  return nullptr;
}

}  // namespace

// Gathers the two configurations a monitor starts with: one from an empty dictionary, to be
// replaced when the new-video action arrives, and one from the settings for media-cache playback.
// It can be made ahead of time and handed to TVXVideoActionMonitor::create, which otherwise makes
// its own.
std::shared_ptr<TVXVideoActionMonitorPreparation> TVXVideoActionMonitorPreparation::create() {
  auto preparation = std::make_shared<TVXVideoActionMonitorPreparation>();
  preparation->videoConfiguration = TVXVideoConfiguration::create(tvx::Value(tvx::Dictionary{}));
  preparation->vxcacheVideoConfiguration =
      TVXVideoConfiguration::create(tvx::Value(tvx::setting(tvx::settings::VXCacheVideoConfiguration)));
  return preparation;
}

std::shared_ptr<TVXVideoActionMonitor> TVXVideoActionMonitor::create(
    const tvx::ViewRef& videoContainerView, const std::shared_ptr<TVXWebAdView>& webAdView,
    const tvx::ObjectRef& messageSource, const tvx::ObjectRef& visibilityMessageSource,
    std::shared_ptr<TVXAdVideoController> videoController,
    const std::shared_ptr<TVXVideoActionMonitorPreparation>& preparation) {
  TVX_CHECK_MAIN_THREAD();
  auto monitor = std::make_shared<TVXVideoActionMonitor>();
  monitor->videoContainerView_ = videoContainerView;
  monitor->adView_ = webAdView;
  monitor->visibilityMessageSource_ = visibilityMessageSource;
  monitor->videoController_ = std::move(videoController);
  const auto prepared = preparation ? preparation : TVXVideoActionMonitorPreparation::create();
  monitor->videoConfiguration_ = prepared->videoConfiguration;
  monitor->vxcacheVideoConfiguration_ = prepared->vxcacheVideoConfiguration;
  monitor->precacheMonitor_ = TVXPrecacheMonitor::create(webAdView, messageSource);
  // Comes last, when the fields the handlers read are filled in. It also cannot move into the
  // constructor, since it takes a weak reference to the monitor, which needs the shared pointer to
  // exist first.
  monitor->observe(messageSource, webAdView);
  return monitor;
}

TVXVideoActionMonitor::~TVXVideoActionMonitor() {
  // Stops playback in case something else still holds the player. The false marks the pause as not
  // made by the user.
  if (videoPlayer_) videoPlayer_->pauseUserInitiated(false);
}

void TVXVideoActionMonitor::observe(const tvx::ObjectRef& messageSource, const std::shared_ptr<TVXWebAdView>& webAdView) {
  // The observers hold the monitor weakly, so registering them does not keep it alive, and a
  // notification delivered after its end does nothing.
  std::weak_ptr<TVXVideoActionMonitor> weakSelf = tvx::weakFrom(this);
  auto main = tvx::OperationQueue::mainQueue();
  if (messageSource) {
    // Handlers that need a parameters dictionary; the others below take what they find.
    using Handler = void (TVXVideoActionMonitor::*)(const tvx::Value&);
    const std::pair<const char*, Handler> guarded[] = {
        {TVXNotificationReceivedActionVideoNew, &TVXVideoActionMonitor::createNewVideo},
        {TVXNotificationReceivedActionVideoUpdatePosition, &TVXVideoActionMonitor::positionVideo},
        {TVXNotificationReceivedActionVideoSetSource, &TVXVideoActionMonitor::setVideoSource},
        {TVXNotificationReceivedActionVideoPause, &TVXVideoActionMonitor::pauseVideo},
        {TVXNotificationReceivedActionVideoSetVolume, &TVXVideoActionMonitor::setVolume},
        {TVXNotificationReceivedActionVideoMute, &TVXVideoActionMonitor::setMute},
        {TVXNotificationReceivedActionVideoSeekToTime, &TVXVideoActionMonitor::seekToTime},
        {TVXNotificationReceivedActionVideoRotate, &TVXVideoActionMonitor::rotateVideo},
        {TVXNotificationReceivedActionVideoUpdateBackground, &TVXVideoActionMonitor::updateBackground},
        {TVXNotificationReceivedActionVideoUpdatePlayerBackground, &TVXVideoActionMonitor::updatePlayerBackground},
    };
    // The tables pair a notification name with a member function, so a new action needs one more
    // row in the table that fits its parameters. The handler is copied in the capture list by name
    // because C++17 lambdas cannot capture a structured binding directly.
    for (const auto& [name, handler] : guarded) {
      observers_->addObserverForName(name, messageSource, main, [weakSelf, handler = handler](const tvx::Notification& n) {
        auto self = weakSelf.lock();
        const tvx::Value parameters = TVXActionParametersFromNotification(n);
        if (self && parameters.isDictionary()) ((*self).*handler)(parameters);
      });
    }
    // These two run even when the action carries no parameters dictionary: a bare play action must
    // still start the player.
    const std::pair<const char*, Handler> unguarded[] = {
        {TVXNotificationReceivedActionVideoLoadControl, &TVXVideoActionMonitor::loadControl},
        {TVXNotificationReceivedActionVideoPlay, &TVXVideoActionMonitor::playVideo},
    };
    for (const auto& [name, handler] : unguarded) {
      observers_->addObserverForName(name, messageSource, main, [weakSelf, handler = handler](const tvx::Notification& n) {
        if (auto self = weakSelf.lock()) ((*self).*handler)(n.userInfo[TVXActionUserInfoKeyParameters]);
      });
    }
    using Plain = void (TVXVideoActionMonitor::*)();
    // These actions carry nothing the handler needs, so the notification is ignored.
    const std::pair<const char*, Plain> plain[] = {
        {TVXNotificationReceivedActionVideoSkip, &TVXVideoActionMonitor::skipVideo},
        {TVXNotificationReceivedActionVideoShow, &TVXVideoActionMonitor::showVideo},
        {TVXNotificationReceivedActionVideoHide, &TVXVideoActionMonitor::hideVideo},
    };
    for (const auto& [name, handler] : plain) {
      observers_->addObserverForName(name, messageSource, main, [weakSelf, handler = handler](const tvx::Notification&) {
        if (auto self = weakSelf.lock()) ((*self).*handler)();
      });
    }
  }
  if (webAdView) {
    // The animation notifications come from the web ad view, not from the message source, and are
    // registered without a queue. In the manner of the platform's notification centre they are
    // then handled at once on the posting thread, in step with the animation, and that thread must
    // be the main one.
    observers_->addObserverForName(TVXMainThreadNotificationAnimateViewPrepareAnimation, webAdView, nullptr,
                                   [weakSelf](const tvx::Notification& n) {
                                     auto self = weakSelf.lock();
                                     auto config = firstAnimationConfig(n);
                                     if (self && config) self->handlePrepareAnimation(config->initialFrame());
                                   });
    observers_->addObserverForName(TVXMainThreadNotificationAnimateViewPerformAnimation, webAdView, nullptr,
                                   [weakSelf](const tvx::Notification& n) {
                                     auto self = weakSelf.lock();
                                     auto config = firstAnimationConfig(n);
                                     if (self && config) self->handlePerformAnimation(config->finalFrame());
                                   });
  }
}

// Looked up through the weak ad view at each call, so it becomes null once that view is gone.
TVXEventContextRef TVXVideoActionMonitor::context() const {
  auto view = adView_.lock();
  return view ? view->context() : nullptr;
}

// Video and frame --------------------------------------------------------------------------------

void TVXVideoActionMonitor::createNewVideo(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  // A bad frame posts an error event but does not stop the new video; the frame cached earlier
  // then stays in force.
  positionVideo(parameters);
  videoConfiguration_ = TVXVideoConfiguration::create(parameters);
  videoPlayer_.reset();
  // The cached settings belong to the previous video. Without these resets, a mute set for the old
  // one would be applied to the next player.
  cachedVolume_.reset();
  cachedMuted_.reset();
  cachedPlayerBackgroundColor_.reset();
}

void TVXVideoActionMonitor::positionVideo(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<tvx::Rect> frame = TVXVideoFrameFromParameters(parameters);
  if (!frame) {
    TVXPostErrorEvent(context(), "Invalid video frame parameters %@", parameters);
    return;
  }
  // Kept even when there is no player view yet; createVideoPlayerView starts from it.
  cachedVideoPlayerFrame_ = *frame;
  layOutPlayerView(*frame);
}

void TVXVideoActionMonitor::layOutPlayerView(const tvx::Rect& frame) {
  if (!videoPlayerView_) return;
  videoPlayerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // An all-zero frame means filling the superview: in a container of 320 x 180 the view gets (0,
  // 0, 320, 180) and follows later size changes. With no superview yet the frame stays as it is,
  // and the layout is repeated after insertion.
  if (frame == tvx::Rect()) {
    if (auto superview = videoPlayerView_->superview()) videoPlayerView_->setFrame(superview->bounds());
    videoPlayerView_->setAutoresizingMask(tvx::ViewAutoresizingFlexibleWidth | tvx::ViewAutoresizingFlexibleHeight);
  } else {
    // An explicit frame must not stretch with the container, so the flexible mask of an earlier
    // filling layout is cleared.
    videoPlayerView_->setAutoresizingMask(tvx::ViewAutoresizingNone);
    videoPlayerView_->setFrame(frame);
  }
}

void TVXVideoActionMonitor::handlePrepareAnimation(const tvx::Rect& initialFrame) {
  TVX_CHECK_MAIN_THREAD();
  // The starting frame takes the same route as the final one, and so passes the same checks and
  // also replaces the cached frame.
  handlePerformAnimation(initialFrame);
}

void TVXVideoActionMonitor::handlePerformAnimation(const tvx::Rect& finalFrame) {
  TVX_CHECK_MAIN_THREAD();
  // The marker asks for no change of frame, so it leaves before the cache or the view is touched.
  if (finalFrame == TVXVideoAnimationConfig::currentFrameMarker()) return;
  // Stops NaN and infinite values from reaching the cache and the view's frame.
  if (!TVXVideoFrameIsFinite(finalFrame)) {
    TVXPostErrorEvent(context(), "Invalid video frame parameters %@", tvx::toString(finalFrame));
    return;
  }
  cachedVideoPlayerFrame_ = finalFrame;
  layOutPlayerView(finalFrame);
}

// Sources ----------------------------------------------------------------------------------------

void TVXVideoActionMonitor::setVideoSource(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value src = TVXObjectForKeyIfIsKindOfClass(parameters, "src", TVXClass::String);
  // A source that is missing or no string becomes nullopt, and without a resulting URL the action
  // ends silently with the current video untouched.
  std::optional<tvx::URL> url = TVXURLFromString(src.isString() ? std::optional<std::string_view>(src.stringValue()) : std::nullopt);
  if (!url) return;
  // The counter is not raised below for two kinds: a media-cache load raises it itself, and a
  // refused source must leave a pending resolution valid. For example, a cache load takes number
  // 5; a network source then makes it 6, and the late answer for 5 is dropped.
  const TVXVideoSourceKind kind = TVXVideoSourceKindForURL(*url);
  // A newer source of any kind supersedes a media-cache resolution still on its way.
  if (kind != TVXVideoSourceKind::Refused && kind != TVXVideoSourceKind::VXCache) ++vxcacheLoadRequestIdentifier_;
  switch (kind) {
    case TVXVideoSourceKind::PrecachedFile:
      loadPrecachedFileURL(*url);
      break;
    case TVXVideoSourceKind::VXCache: {
      // Stays empty when there is no context or no string id in it; the load goes ahead
      // regardless.
      std::string queryID;
      if (auto eventContext = context()) {
        const tvx::Value id =
            TVXObjectForKeyIfIsKindOfClass(eventContext->userInfo(), TVXEventContextInfoKeyPRXQueryID, TVXClass::String);
        if (id.isString()) queryID = id.stringValue();
      }
      loadVXCacheVideoURL(*url, queryID, TVXIntegerForKeyWithDefaultValue(parameters, "periodicReportIntervalMs", -1));
      break;
    }
    case TVXVideoSourceKind::Network:
      loadNetworkVideoURL(*url);
      break;
    case TVXVideoSourceKind::Refused:
      // Both refusals leave the current player alone and differ only in the message.
      if (url->isFileURL()) {
        TVXPostErrorEvent(context(), "Can't load video from no precached file. File URL: %@", url->absoluteString());
      } else {
        TVXPostErrorEvent(context(), "Unsupported video source URL: %@", url->absoluteString());
      }
      break;
  }
}

void TVXVideoActionMonitor::loadPrecachedFileURL(const tvx::URL& fileURL) {
  TVXResourceBufferRef buffer = precacheMonitor_->resourceBufferForFileSource(fileURL);
  if (!buffer) {
    TVXPostErrorEvent(context(), "Can't load video from no precached file. File URL: %@", fileURL.absoluteString());
    loadNetworkVideoURL(fileURL);
    return;
  }
  // The player item is addressed by the URL the buffer was originally requested from, not by the
  // file's. If that does not parse, nothing is loaded.
  std::optional<tvx::URL> source = tvx::URL::parse(buffer->request().url());
  if (!source) return;
  auto loader = std::make_shared<TVXVideoAssetLoader>(*source, buffer, videoConfiguration_);
  loadVideoFromVideoPlayerItemProvider(
      TVXAssetLoadingVideoPlayerItem::create(*source, loader, videoConfiguration_, false, false));
}

void TVXVideoActionMonitor::loadVXCacheVideoURL(const tvx::URL& url, const std::string& queryID, int64_t periodicReportIntervalMs) {
  // Raising the counter makes earlier cache loads stale, and the copy taken here tells the
  // callback whether it is still the latest.
  const int64_t identifier = ++vxcacheLoadRequestIdentifier_;
  auto vxcacheContext = std::make_shared<TVXVXCacheContext>(queryID, periodicReportIntervalMs);
  std::weak_ptr<TVXVideoActionMonitor> weakSelf = tvx::weakFrom(this);
  TVXVXCache::sharedInstance()->loadVXCacheURL(
      url, tvx::DispatchQueue::main(), vxcacheContext,
      [weakSelf, identifier](const tvx::URL& vxcacheURL, const std::optional<tvx::URL>& fileURL,
                             const std::optional<std::string>& contentType, int64_t contentLength,
                             const TVXResourceBufferRef& resourceBuffer, bool hit, const tvx::ErrorRef& error) {
        auto self = weakSelf.lock();
        // The answer may come after the monitor is gone or after a newer source was chosen; acting
        // on it then would replace the newer video.
        if (!self || identifier != self->vxcacheLoadRequestIdentifier_) return;
        // A failed cache load falls back to streaming from the HTTP URL derived from the cache
        // URL. If none can be derived, no video is loaded.
        if (!fileURL || error) {
          if (auto http = TVXHTTPURLFromVXCacheURL(vxcacheURL)) self->loadNetworkVideoURL(*http);
          return;
        }
        TVXResourceBufferRef buffer = resourceBuffer;
        // The cache may hand over a file without a buffer; one is then built over that file with
        // the reported type and length, so that the loader below has one in either case.
        if (!buffer) {
          buffer = TVXResourceBuffer::create(tvx::URLRequest(vxcacheURL), *fileURL, contentType.value_or(""), contentLength, false);
        }
        // The loader and the item use the media-cache configuration, while the player made from
        // them gets videoConfiguration_. A change to one does not reach the other.
        auto loader = std::make_shared<TVXVideoAssetLoader>(vxcacheURL, buffer, self->vxcacheVideoConfiguration_);
        self->loadVideoFromVideoPlayerItemProvider(
            TVXAssetLoadingVideoPlayerItem::create(vxcacheURL, loader, self->vxcacheVideoConfiguration_, true, hit));
      });
}

void TVXVideoActionMonitor::loadNetworkVideoURL(const tvx::URL& url) {
  std::shared_ptr<TVXAVPlayerItemProvider> provider;
  // Advanced buffering control needs the loader between player and network, here with no buffer to
  // start from. Otherwise a plain network item is enough.
  if (videoConfiguration_->enableAdvanceBufferingControl()) {
    auto loader = std::make_shared<TVXVideoAssetLoader>(url, nullptr, videoConfiguration_);
    provider = TVXAssetLoadingVideoPlayerItem::create(url, loader, videoConfiguration_, false, false);
  } else {
    provider = std::make_shared<TVXNetworkVideoPlayerItem>(url);
  }
  playerItemProvider_ = provider;
  loadVideoFromVideoPlayerItemProvider(provider);
}

void TVXVideoActionMonitor::loadVideoFromVideoPlayerItemProvider(const std::shared_ptr<TVXAVPlayerItemProvider>& provider) {
  auto view = adView_.lock();
  // The visibility source and the ad view are held weakly, so either may be null by now.
  videoPlayer_ = TVXVideoPlayer::create(view, provider, visibilityMessageSource_.lock(), videoConfiguration_,
                                        view ? view->context() : nullptr, audioVideoManager());
  // Without a player, no new view is built, and an existing one stays where it is.
  if (!videoPlayer_) return;
  // Replays what was set before this player existed: a volume of 0.3 sent ahead of the source
  // takes effect here. False is passed because the user did not act at this moment.
  if (cachedMuted_) videoPlayer_->setMutedUserInitiated(*cachedMuted_, false);
  if (cachedVolume_) videoPlayer_->setVolumeUserInitiated(*cachedVolume_, false);
  // The item had to exist before the player, so it learns of its player afterwards. Plain network
  // items have no such link.
  if (auto item = std::dynamic_pointer_cast<TVXAssetLoadingVideoPlayerItem>(provider)) item->setPlayer(videoPlayer_);
  createVideoPlayerView();
}

void TVXVideoActionMonitor::createVideoPlayerView() {
  // Each player gets a fresh view, so the old one must leave the hierarchy first or both would be
  // shown.
  if (videoPlayerView_) videoPlayerView_->removeFromSuperview();
  videoPlayerView_ = TVXVideoPlayerView::create(cachedVideoPlayerFrame_);
  const int64_t identifier = ++renderingIdentifier_;
  videoPlayerView_->setUpWithPlayer(videoPlayer_);
  // After the set-up, which clears the view's background for its player layer.
  if (cachedPlayerBackgroundColor_) videoPlayerView_->setBackgroundColor(cachedPlayerBackgroundColor_);
  std::weak_ptr<TVXVideoActionMonitor> weakSelf = tvx::weakFrom(this);
  // Insertion waits for a later turn of the main queue. If two sources arrive in quick succession,
  // their views get numbers 1 and 2; the block for 1 then finds 2 and returns, so the newest view
  // is inserted once.
  tvx::DispatchQueue::main()->async([weakSelf, identifier] {
    auto self = weakSelf.lock();
    if (!self || identifier != self->renderingIdentifier_ || !self->videoPlayerView_) return;
    auto container = self->videoContainerView_.lock();
    if (!container) return;
    // Index 0 puts the video behind the container's other subviews, which stay visible on top of
    // it.
    container->insertSubviewAtIndex(self->videoPlayerView_, 0);
    // Needed again here: the frame may have changed while the block was waiting, and a filling
    // layout has had no superview to measure until now.
    self->layOutPlayerView(self->cachedVideoPlayerFrame_);
    container->setNeedsLayout();
    container->layoutIfNeeded();
  });
}

// Playback ---------------------------------------------------------------------------------------

void TVXVideoActionMonitor::playVideo(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  // Not remembered: a play action that comes before a player exists has no effect on the player
  // made later.
  if (videoPlayer_) videoPlayer_->playUserInitiated(TVXBoolForKey(parameters, "user_initiated"));
}

void TVXVideoActionMonitor::pauseVideo(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  if (videoPlayer_) videoPlayer_->pauseUserInitiated(TVXBoolForKey(parameters, "user_initiated"));
}

void TVXVideoActionMonitor::setMute(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<bool> muted = TVXVideoMutedFromParameters(parameters);
  if (!muted) return;
  if (videoPlayer_) videoPlayer_->setMutedUserInitiated(*muted, TVXBoolForKey(parameters, "user_initiated"));
  // Cached whether or not a player took it, so the next source of the same video starts with the
  // same setting. Unusable parameters have returned before this and leave the cached value alone.
  cachedMuted_ = muted;
}

void TVXVideoActionMonitor::setVolume(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<float> volume = TVXVideoVolumeFromParameters(parameters);
  if (!volume) return;
  if (videoPlayer_) videoPlayer_->setVolumeUserInitiated(*volume, TVXBoolForKey(parameters, "user_initiated"));
  // As with mute, the value outlives the current player until a new video clears it.
  cachedVolume_ = volume;
}

void TVXVideoActionMonitor::seekToTime(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<double> time = TVXVideoSeekTimeFromParameters(parameters);
  // A seek is tied to the current player and is not cached for the next one.
  if (time && videoPlayer_) videoPlayer_->seekToTime(*time);
}

void TVXVideoActionMonitor::loadControl(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  // Changes the current configuration in place. The next new-video action builds another from its
  // own parameters, so these updates do not carry over.
  videoConfiguration_->updateDynamicConfigurationWithDictionary(parameters);
}

void TVXVideoActionMonitor::skipVideo() {
  TVX_CHECK_MAIN_THREAD();
  // Reports the end through the controller and does not touch the player here; with no controller
  // the action does nothing.
  if (videoController_) videoController_->setVideoPlaybackState(TVXVideoPlaybackStateEnded);
}

// View changes -----------------------------------------------------------------------------------

void TVXVideoActionMonitor::showVideo() {
  TVX_CHECK_MAIN_THREAD();
  if (videoPlayerView_) videoPlayerView_->setHidden(false);
}

void TVXVideoActionMonitor::hideVideo() {
  TVX_CHECK_MAIN_THREAD();
  // Acts on the present view and is not cached, unlike the frame or the player background.
  if (videoPlayerView_) videoPlayerView_->setHidden(true);
}

void TVXVideoActionMonitor::rotateVideo(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  std::optional<double> radians = TVXVideoRotationRadiansFromParameters(parameters);
  if (!radians) {
    TVXPostErrorEvent(context(), "Invalid video rotation parameters %@", parameters);
    return;
  }
  // Starts from identity, so the angle is absolute: two actions of a quarter turn leave the view
  // at a quarter turn, not a half.
  if (videoPlayerView_) videoPlayerView_->setTransform(tvx::AffineTransform::identity().rotatedBy(*radians));
  if (auto container = videoContainerView_.lock()) container->setNeedsLayout();
}

void TVXVideoActionMonitor::updateBackground(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value color = TVXObjectForKeyIfIsKindOfClass(parameters, "color", TVXClass::String);
  std::optional<tvx::Color> parsed =
      TVXColorWith24BitRGBHexString(color.isString() ? std::optional<std::string_view>(color.stringValue()) : std::nullopt);
  if (!parsed) {
    // Covers both a missing colour and an unreadable one, since a value that is no string is
    // passed to the parser as nullopt. The message shows the raw value.
    TVXPostErrorEvent(context(), "Error parsing hexadecimal color value %@.", parameters["color"]);
    return;
  }
  // Not cached, because the container stays the same from one video to the next.
  if (auto container = videoContainerView_.lock()) container->setBackgroundColor(parsed);
}

void TVXVideoActionMonitor::updatePlayerBackground(const tvx::Value& parameters) {
  TVX_CHECK_MAIN_THREAD();
  const tvx::Value color = TVXObjectForKeyIfIsKindOfClass(parameters, "color", TVXClass::String);
  // Unlike the container's colour, a missing value has its own message here, separate from one
  // that does not parse.
  if (!color.isString()) {
    TVXPostErrorEvent(context(), "%@", "No hexadecimal color value passed in.");
    return;
  }
  std::optional<tvx::Color> parsed = TVXColorWith24BitRGBHexString(color.stringValue());
  if (!parsed) {
    TVXPostErrorEvent(context(), "Error parsing hexadecimal color value %@.", color);
    return;
  }
  if (videoPlayerView_) videoPlayerView_->setBackgroundColor(parsed);
  // Stored after both checks, so a bad colour keeps the last good one for the next player view.
  cachedPlayerBackgroundColor_ = parsed;
}

void TVXSetVideoAudioVideoManagerProvider(TVXVideoAudioVideoManagerProvider provider) {
  (void)kAudioVideoManagerProbe;
  // The replacement takes effect with the next player created; existing players keep the manager
  // they were given.
  std::lock_guard lock(gAudioVideoManagerMutex);
  audioVideoManagerProvider() = std::move(provider);
}

void TVXInstallVideoActionMonitorFactory() {
  TVXRecipeMonitorFactories factories;
  // The factory's signature uses general object types, so that its callers need not know the video
  // classes; the casts below recover the concrete ones.
  factories.videoActionMonitor = [](const tvx::ViewRef& videoContainerView, const tvx::ViewRef& webAdView,
                                    const tvx::ObjectRef& messageSource, const tvx::ObjectRef& visibilityMessageSource,
                                    const tvx::ObjectRef& videoController,
                                    const tvx::ObjectRef& preparation) -> tvx::ObjectRef {
    auto view = std::dynamic_pointer_cast<TVXWebAdView>(webAdView);
    // The monitor needs a web ad view for its context and animation notifications, so another kind
    // of view gets no monitor.
    if (!view) return nullptr;
    // A failed cast of the other two gives null, which create accepts: without a controller the
    // skip action does nothing, and without a preparation a new one is made.
    return TVXVideoActionMonitor::create(videoContainerView, view, messageSource, visibilityMessageSource,
                                         std::dynamic_pointer_cast<TVXAdVideoController>(videoController),
                                         std::dynamic_pointer_cast<TVXVideoActionMonitorPreparation>(preparation));
  };
  TVXInstallRecipeMonitorFactories(factories);
}

namespace {
// Runs during static initialization, so linking this code in is enough to install the factory.
const bool kFactoryInstalled = [] {
  TVXInstallVideoActionMonitorFactory();
  return true;
}();
}  // namespace
