/*
 * Reads the video entries from a list of animation dictionaries and turns each usable one into a
 * config with a start and an end frame. Entries that do not qualify are dropped and the rest keep
 * their order.
 */
#include "native/TVXVideoAnimationConfig.h"

#include "foundation/TVXCollections.h"

namespace {

// The mere presence of "use_current_frame" selects the marker, even if its value is false, and any
// coordinates beside it are ignored. Otherwise missing numbers count as 0: {"x": 10, "w": 320}
// gives x 10, y 0, width 320, height 0.
tvx::Rect frameFromDictionary(const tvx::Value& box) {
  if (box.contains("use_current_frame")) return TVXVideoAnimationConfig::currentFrameMarker();
  return tvx::Rect(TVXDoubleForKeyWithDefaultValue(box, "x", 0), TVXDoubleForKeyWithDefaultValue(box, "y", 0),
                   TVXDoubleForKeyWithDefaultValue(box, "w", 0), TVXDoubleForKeyWithDefaultValue(box, "h", 0));
}

}  // namespace

std::vector<TVXVideoAnimationConfigRef> TVXVideoAnimationConfig::animationConfigsFromAnimations(const tvx::Value& animations) {
  std::vector<TVXVideoAnimationConfigRef> configs;
  for (const tvx::Value& animation : animations.arrayValue()) {
    if (!animation.isDictionary() || animation["type"] != tvx::Value("video")) continue;
    // An entry lacking either box gives null here and is skipped without affecting its neighbours.
    if (auto config = createWithInitialFrameDictionary(animation["initial_video_box"], animation["final_video_box"])) {
      configs.push_back(std::move(config));
    }
  }
  return configs;
}

TVXVideoAnimationConfigRef TVXVideoAnimationConfig::createWithInitialFrameDictionary(const tvx::Value& initialFrame,
                                                                                     const tvx::Value& finalFrame) {
  // Both boxes must be dictionaries, but an empty one passes and yields an all-zero frame.
  if (!initialFrame.isDictionary() || !finalFrame.isDictionary()) return nullptr;
  return std::make_shared<TVXVideoAnimationConfig>(frameFromDictionary(initialFrame), frameFromDictionary(finalFrame));
}

std::string TVXVideoAnimationConfig::description() const {
  return "<TVXVideoAnimationConfig initialFrame: " + tvx::toString(initialFrame_) + ", finalFrame: " +
         tvx::toString(finalFrame_) + ">";
}
