// The display's frame clock: once added to the main run loop it calls its block at every frame
// of the main screen (maximumFramesPerSecond), on the frame boundaries of the display. A frame
// the main thread reaches late is delivered once, with the timestamp of the last boundary passed,
// so the frames missed show as a gap between timestamps. Timer-driven, so mock time drives it.
// Main thread only; the block runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace tvx {

class DisplayLink : public Object {
 public:
  using Block = std::function<void(DisplayLink& link)>;
  static std::shared_ptr<DisplayLink> create(Block block);
  ~DisplayLink() override;

  // Starts the frames (the first at the next boundary); a second call does nothing.
  void addToMainRunLoop();
  // Stops the frames and releases the block; the link cannot be added again.
  void invalidate();
  bool isValid() const { return valid_; }

  // Since-boot seconds of the frame being delivered (0 before the first).
  double timestamp() const { return static_cast<double>(timestampNanos_) / 1e9; }
  // Seconds between two frames.
  double duration() const { return static_cast<double>(periodNanos_) / 1e9; }

  // Test hook: the main thread is busy for the next `frames` frames, so the next one comes that
  // many boundaries late.
  void delayNextFrameForTesting(int frames);

 private:
  explicit DisplayLink(Block block);
  void arm();
  void fire();

  Block block_;
  bool valid_ = true;
  bool added_ = false;
  uint64_t periodNanos_;
  uint64_t epochNanos_ = 0;      // a boundary of the display
  uint64_t timestampNanos_ = 0;  // boundary of the frame being delivered
  uint64_t nextIndex_ = 0;       // boundary index of the next frame
  std::shared_ptr<RunLoopTimer> timer_;
};

}  // namespace tvx
