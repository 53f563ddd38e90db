// The process-wide frame monitor: while it has observers it follows the display's frame clock and
// tells them, after each late frame, how many frames were dropped since the frame before.
// Observers are held weakly. Main thread only; observers are called on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "measurement/TVXFramerateObserver.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/DisplayLink.h"

class TVXFramerateMonitor : public tvx::Object {
 public:
  static std::shared_ptr<TVXFramerateMonitor> sharedInstance();

  // Adds the observer (null is refused) and starts following the frames when it is the first.
  void addFramerateObserver(const std::shared_ptr<TVXFramerateObserver>& observer);
  // Tells the observer the frames dropped since the last frame (when any), removes it, and stops
  // following the frames when no observer is left.
  void removeFramerateObserver(const std::shared_ptr<TVXFramerateObserver>& observer);
  // Seconds per frame at the display's refresh rate; 0 until the first frame has arrived.
  double frameDuration() const { return hasFirstFrameInfo_ ? frameDuration_ : 0; }

  // Frames dropped between the last frame and display-link time `timestamp`: 0 without a first
  // frame or for a gap under two frame durations, else the gap in frames (rounded) minus one.
  int64_t droppedFrameCountBetweenLastRenderAndTimestamp(double timestamp) const;
  void handleRenderForDisplayLink(tvx::DisplayLink& link);

  const std::shared_ptr<tvx::DisplayLink>& displayLinkForTesting() const { return displayLink_; }

 private:
  void startIfNeeded();
  void stopIfNeeded();
  std::vector<std::shared_ptr<TVXFramerateObserver>> liveObservers();

  std::vector<std::weak_ptr<TVXFramerateObserver>> observers_;
  std::shared_ptr<tvx::DisplayLink> displayLink_;
  bool hasFirstFrameInfo_ = false;
  double frameDuration_ = 0;
  double lastDrawTimestamp_ = 0;
  double secondsSinceBootAtDisplayLinkReferenceDate_ = 0;
};
