// Carries out a web creative's video actions with a native player: the creative places a video
// surface beneath its web content, gives it a source (a precached file, a media-cache URL or an
// http(s) URL), plays, pauses, mutes, seeks, rotates, shows, hides and colours it, and hears back
// through the player's events. Created on the main thread; every action is handled there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/TVXObserverCollection.h"
#include "native/TVXAVPlayerItemProvider.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXPrecacheMonitor.h"
#include "native/TVXVideoConfiguration.h"
#include "native/TVXVideoPlayer.h"
#include "native/TVXVideoPlayerView.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/View.h"

class TVXWebAdView;

// The settings-made part of a video action monitor: its starting video configuration and the
// one of the "vxcache" setting. Plain values; made on any thread (a renderer makes it before its
// main-queue step) and given to one monitor.
class TVXVideoActionMonitorPreparation : public tvx::Object {
 public:
  static std::shared_ptr<TVXVideoActionMonitorPreparation> create();

  TVXVideoConfigurationRef videoConfiguration;
  TVXVideoConfigurationRef vxcacheVideoConfiguration;
};

class TVXVideoActionMonitor : public tvx::Object {
 public:
  // The container view, the web ad view and the visibility message source are held weakly, the
  // video controller (may be nil) strongly; the actions come from `messageSource`. Without a
  // preparation the monitor makes its own.
  static std::shared_ptr<TVXVideoActionMonitor> create(
      const tvx::ViewRef& videoContainerView, const std::shared_ptr<TVXWebAdView>& webAdView,
      const tvx::ObjectRef& messageSource, const tvx::ObjectRef& visibilityMessageSource,
      std::shared_ptr<TVXAdVideoController> videoController,
      const std::shared_ptr<TVXVideoActionMonitorPreparation>& preparation = nullptr);
  // Pauses the current player (not user-initiated).
  ~TVXVideoActionMonitor() override;

  // Action handlers (main thread), given the action's "parameters".
  void createNewVideo(const tvx::Value& parameters);
  void positionVideo(const tvx::Value& parameters);
  void setVideoSource(const tvx::Value& parameters);
  void loadControl(const tvx::Value& parameters);
  void playVideo(const tvx::Value& parameters);
  void pauseVideo(const tvx::Value& parameters);
  void setVolume(const tvx::Value& parameters);
  void setMute(const tvx::Value& parameters);
  void seekToTime(const tvx::Value& parameters);
  void skipVideo();
  void showVideo();
  void hideVideo();
  void rotateVideo(const tvx::Value& parameters);
  void updateBackground(const tvx::Value& parameters);
  void updatePlayerBackground(const tvx::Value& parameters);
  void handlePrepareAnimation(const tvx::Rect& initialFrame);
  void handlePerformAnimation(const tvx::Rect& finalFrame);

  // Main thread, for tests and owners.
  const TVXVideoPlayerRef& videoPlayer() const { return videoPlayer_; }
  const std::shared_ptr<TVXVideoPlayerView>& videoPlayerView() const { return videoPlayerView_; }
  const TVXVideoConfigurationRef& videoConfiguration() const { return videoConfiguration_; }
  const TVXVideoConfigurationRef& vxcacheVideoConfiguration() const { return vxcacheVideoConfiguration_; }
  const std::shared_ptr<TVXPrecacheMonitor>& precacheMonitor() const { return precacheMonitor_; }
  const tvx::Rect& cachedVideoPlayerFrame() const { return cachedVideoPlayerFrame_; }
  int64_t vxcacheLoadRequestIdentifier() const { return vxcacheLoadRequestIdentifier_; }
  int64_t renderingIdentifier() const { return renderingIdentifier_; }

  std::string description() const override { return "<TVXVideoActionMonitor>"; }

  TVXVideoActionMonitor() = default;

 private:
  void observe(const tvx::ObjectRef& messageSource, const std::shared_ptr<TVXWebAdView>& webAdView);
  void loadPrecachedFileURL(const tvx::URL& fileURL);
  void loadVXCacheVideoURL(const tvx::URL& url, const std::string& queryID, int64_t periodicReportIntervalMs);
  void loadNetworkVideoURL(const tvx::URL& url);
  void loadVideoFromVideoPlayerItemProvider(const std::shared_ptr<TVXAVPlayerItemProvider>& provider);
  void createVideoPlayerView();
  void layOutPlayerView(const tvx::Rect& frame);
  TVXEventContextRef context() const;

  std::weak_ptr<tvx::View> videoContainerView_;
  std::weak_ptr<TVXWebAdView> adView_;
  std::shared_ptr<TVXObserverCollection> observers_ = std::make_shared<TVXObserverCollection>();
  TVXVideoPlayerRef videoPlayer_;
  std::shared_ptr<TVXVideoPlayerView> videoPlayerView_;
  tvx::Rect cachedVideoPlayerFrame_;
  std::optional<tvx::Color> cachedPlayerBackgroundColor_;
  std::weak_ptr<tvx::Object> visibilityMessageSource_;
  std::shared_ptr<TVXAVPlayerItemProvider> playerItemProvider_;
  std::shared_ptr<TVXPrecacheMonitor> precacheMonitor_;
  int64_t vxcacheLoadRequestIdentifier_ = 0;
  TVXVideoConfigurationRef videoConfiguration_;
  TVXVideoConfigurationRef vxcacheVideoConfiguration_;
  int64_t renderingIdentifier_ = 0;
  std::optional<float> cachedVolume_;
  std::optional<bool> cachedMuted_;
  std::shared_ptr<TVXAdVideoController> videoController_;
};

using TVXVideoActionMonitorRef = std::shared_ptr<TVXVideoActionMonitor>;

// Installs the factory of the monitor recipes (done at start-up; tests that reset call it again).
void TVXInstallVideoActionMonitorFactory();

// The app's audio/video manager that the creatives' video players join (core's entry object
// provides it; nil unset). Any thread.
using TVXVideoAudioVideoManagerProvider = std::function<std::shared_ptr<TVXAudioVideoManager>()>;
void TVXSetVideoAudioVideoManagerProvider(TVXVideoAudioVideoManagerProvider provider);
