// One video-box animation that a creative asks for: the box's frame before and after. Immutable;
// any thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

class TVXVideoAnimationConfig : public tvx::Object {
 public:
  // The frame that means "keep the view's current frame"; consumers skip it.
  static tvx::Rect currentFrameMarker() { return tvx::Rect(-1, -1, -1, -1); }

  // One configuration per dictionary of the array whose "type" is "video", from its
  // "initial_video_box" and "final_video_box", in array order; entries that give none are
  // skipped. Empty for anything but an array.
  static std::vector<std::shared_ptr<TVXVideoAnimationConfig>> animationConfigsFromAnimations(const tvx::Value& animations);
  // Null unless both are dictionaries. A box with a "use_current_frame" entry is the marker;
  // else "x", "y", "w" and "h" (numbers, 0 when missing).
  static std::shared_ptr<TVXVideoAnimationConfig> createWithInitialFrameDictionary(const tvx::Value& initialFrame,
                                                                                   const tvx::Value& finalFrame);

  const tvx::Rect& initialFrame() const { return initialFrame_; }
  const tvx::Rect& finalFrame() const { return finalFrame_; }

  std::string description() const override;

  TVXVideoAnimationConfig(tvx::Rect initialFrame, tvx::Rect finalFrame)
      : initialFrame_(initialFrame), finalFrame_(finalFrame) {}

 private:
  const tvx::Rect initialFrame_;
  const tvx::Rect finalFrame_;
};

using TVXVideoAnimationConfigRef = std::shared_ptr<TVXVideoAnimationConfig>;
