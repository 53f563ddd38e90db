// Within the SDK: the state behind the app's TVXVideoController, and its binding to the video of
// the ad on show. Any thread; commands and the binding run in order on the state's lock queue.
#pragma once

#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXVideoController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"

class TVXAdVideoController;
class TVXObserverCollection;

namespace tvx {

class VideoControllerState : public Object {
 public:
  // Binds the controller to an ad's video (nil unbinds); its delegate then hears that video only.
  static void bind(const std::shared_ptr<TVXVideoController>& controller, const std::shared_ptr<TVXAdVideoController>& video);
  // The bound video, nil while none.
  static std::shared_ptr<TVXAdVideoController> boundVideo(const TVXVideoController& controller);

  VideoControllerState();

 private:
  friend class ::TVXVideoController;
  void observe(const std::shared_ptr<TVXVideoController>& controller, const std::shared_ptr<TVXAdVideoController>& video);

  DispatchQueueRef lockQueue_;
  std::shared_ptr<TVXAdVideoController> internalVideoController_;  // lock queue
  std::shared_ptr<TVXObserverCollection> collection_;              // lock queue
  std::weak_ptr<TVXVideoControllerDelegate> delegate_;              // delegateMutex_
  mutable std::mutex delegateMutex_;
};

}  // namespace tvx
