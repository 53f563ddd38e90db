// The app's handle on the video of an ad: commands (play, pause, stop, mute) reach the ad's
// creative in the order of the calls, and the delegate hears when the video plays, pauses, ends,
// mutes and unmutes. A banner and a media content each give the app one. Any thread; delegate
// calls arrive on the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"

class TVXAdVideoController;
class TVXObserverCollection;
class TVXVideoController;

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
  // Bound to no ad until setInternalVideoController.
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

  // Binds the controller to an ad's video (nil unbinds); the delegate then hears that video only.
  void setInternalVideoController(const std::shared_ptr<TVXAdVideoController>& controller);
  std::shared_ptr<TVXAdVideoController> internalVideoController() const;

  std::string description() const override { return "<TVXVideoController>"; }

  TVXVideoController();

 private:
  void observe(const std::shared_ptr<TVXAdVideoController>& controller);

  std::shared_ptr<TVXAdVideoController> internalVideoController_;  // lock queue
  std::shared_ptr<TVXObserverCollection> collection_;              // lock queue
  tvx::DispatchQueueRef lockQueue_;
  std::weak_ptr<TVXVideoControllerDelegate> delegate_;
  mutable std::mutex delegateMutex_;
};
