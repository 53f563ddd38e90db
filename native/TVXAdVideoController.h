// The video state of one web creative: playback state, duration, position, mute state, aspect
// ratio and the control permissions that the creative reports (through its metadata monitor),
// with a notification at every playback or mute change; and the commands native code sends the
// creative ("pubVideoCmd"). Any thread. Duration, position and mute state are kept under the
// controller's lock; commands reach the creative from the main queue; notifications are posted
// on the caller's thread, never under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/TVXEventContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class TVXWebAdViewInterface;
class TVXVideoMetadataMonitor;

// Posted with the controller as sender and no user info.
inline constexpr char TVXNotificationVideoStartedPlaying[] = "com.tavrix.ad.action.video.play.did";
inline constexpr char TVXNotificationVideoPaused[] = "com.tavrix.ad.action.video.pause.did";
inline constexpr char TVXNotificationVideoEnded[] = "com.tavrix.ad.action.video.ended.did";
inline constexpr char TVXNotificationVideoMuted[] = "com.tavrix.ad.action.video.muted.did";
inline constexpr char TVXNotificationVideoUnmuted[] = "com.tavrix.ad.action.video.unmuted.did";

// The function of the creative that receives the commands.
inline constexpr char TVXVideoCommandFunctionName[] = "pubVideoCmd";

// Playback states as the creative reports them; 1 and 2 both mean playing.
inline constexpr int64_t TVXVideoPlaybackStateNone = 0;
inline constexpr int64_t TVXVideoPlaybackStatePlaying = 1;
inline constexpr int64_t TVXVideoPlaybackStatePlayingAlt = 2;
inline constexpr int64_t TVXVideoPlaybackStatePaused = 3;
inline constexpr int64_t TVXVideoPlaybackStateEnded = 4;

class TVXAdVideoController : public tvx::Object, public TVXEventContextSource {
 public:
  // The metadata monitor listens to `messageSource`; the web ad view (held weakly) receives the
  // commands.
  static std::shared_ptr<TVXAdVideoController> create(const tvx::ObjectRef& messageSource,
                                                      const std::shared_ptr<TVXWebAdViewInterface>& webAdView);
  ~TVXAdVideoController() override;

  // Commands to the creative, sent from the main queue; nothing once the web ad view is gone.
  void play();
  void pause();
  void stop();
  void setMute(bool muted);
  // The app's video options ("startMuted", "customControlsRequested", "clickToExpandRequested");
  // null does nothing. Stores the two requests at once and sends "initialState".
  void setInitialStateWithConfigurations(const tvx::Value& configurations);

  // Locked reads and writes (no notification).
  double duration() const;
  double currentTime() const;
  bool isMuted() const;
  void setDuration(double duration);
  void setCurrentTime(double time);
  void setIsMuted(bool muted);

  // A changed value is stored under the lock; the muted or unmuted notification follows once
  // the lock is released. An unchanged value posts nothing.
  void setVideoMuted(bool muted);
  // A changed value is stored and its notification (if any) posted.
  void setVideoPlaybackState(int64_t state);
  int64_t videoPlaybackState() const;

  // YES only when the creative allows custom controls and the app requested them.
  bool customControlsEnabled() const;
  // YES only without custom controls, when the app requested it and the creative allows it.
  bool clickToExpandEnabled() const;
  void setCustomControlsEnabled(bool allowed);
  void setClickToExpandEnabled(bool allowed);
  bool hasVideoContent() const;
  void setHasVideoContent(bool hasContent);
  double aspectRatio() const;
  void setAspectRatio(double ratio);
  // The same reads as duration(), currentTime() and isMuted().
  double videoDuration() const { return duration(); }
  double currentPlaybackTime() const { return currentTime(); }
  bool videoMuted() const { return isMuted(); }

  // The web ad view's context; nil once the view is gone.
  TVXEventContextRef context() const override;

  const std::shared_ptr<TVXVideoMetadataMonitor>& videoMetadataMonitor() const { return videoMetadataMonitor_; }
  std::string description() const override { return "<TVXAdVideoController>"; }

  TVXAdVideoController();

 private:
  void sendCommand(tvx::Dictionary parameters) const;

  std::weak_ptr<TVXWebAdViewInterface> adView_;
  std::atomic<bool> videoOptionsCustomControlsRequested_{false};
  std::atomic<bool> videoOptionsClickToExpandRequested_{false};
  std::shared_ptr<TVXVideoMetadataMonitor> videoMetadataMonitor_;
  mutable std::mutex mutex_;
  // mutex_
  bool videoMuted_ = false;
  double videoDuration_ = 0;
  double currentPlaybackTime_ = 0;
  // Plain fields, atomic so that any thread may read them.
  std::atomic<bool> hasVideoContent_{false};
  std::atomic<bool> customControlsAllowed_{false};
  std::atomic<bool> clickToExpandAllowed_{false};
  std::atomic<int64_t> videoPlaybackState_{TVXVideoPlaybackStateNone};
  std::atomic<double> aspectRatio_{0};
};

using TVXAdVideoControllerRef = std::shared_ptr<TVXAdVideoController>;
