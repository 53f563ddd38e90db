// The app's handle on the video of an ad: commands (play, pause, stop, mute) reach the ad's
// creative in the order of the calls, and the delegate hears when the video plays, pauses, ends,
// mutes and unmutes. A banner and a media content each give the app one. Any thread; delegate
// calls arrive on the main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Object.h"

class TVXVideoController;

namespace tvx {
class VideoControllerState;
}  // namespace tvx

// Every method is optional: the controller calls only those for which respondsToSelector answers
// true, with their selectors ("videoControllerDidPlayVideo:", "videoControllerDidPauseVideo:",
// "videoControllerDidEndVideoPlayback:", "videoControllerDidMuteVideo:",
// "videoControllerDidUnmuteVideo:"). Main thread.
class TVX_EXPORT TVXVideoControllerDelegate {
 public:
  virtual ~TVXVideoControllerDelegate() = default;
  virtual bool respondsToSelector(std::string_view /*selector*/) const { return false; }
  virtual void videoControllerDidPlayVideo(const std::shared_ptr<TVXVideoController>& /*controller*/) {}
  virtual void videoControllerDidPauseVideo(const std::shared_ptr<TVXVideoController>& /*controller*/) {}
  virtual void videoControllerDidEndVideoPlayback(const std::shared_ptr<TVXVideoController>& /*controller*/) {}
  virtual void videoControllerDidMuteVideo(const std::shared_ptr<TVXVideoController>& /*controller*/) {}
  virtual void videoControllerDidUnmuteVideo(const std::shared_ptr<TVXVideoController>& /*controller*/) {}
};

class TVX_EXPORT TVXVideoController : public tvx::Object {
 public:
  // Bound to no ad until the SDK shows one.
  static std::shared_ptr<TVXVideoController> create();
  ~TVXVideoController() override;

  // Asynchronous, in call order; nothing while no ad is bound.
  void play();
  void pause();
  void stop();
  void setMute(bool muted);
  // NO while no ad is bound.
  bool isMuted() const;
  bool customControlsEnabled() const;
  bool clickToExpandEnabled() const;

  // Held weakly.
  void setDelegate(const std::shared_ptr<TVXVideoControllerDelegate>& delegate);
  std::shared_ptr<TVXVideoControllerDelegate> delegate() const;

  std::string description() const override { return "<TVXVideoController>"; }

  TVXVideoController();

 private:
  friend class tvx::VideoControllerState;
  std::shared_ptr<tvx::VideoControllerState> state_;
};
