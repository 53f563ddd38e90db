// A creative's per-video configuration and its animations, as JSON text. Every byte or count
// limit is -1 (none) or positive and the update check interval is a positive finite number,
// whatever was given; the configuration's dictionary holds its 18 parameters and makes a
// configuration with the same values; an update with the same text gives the same durations;
// one animation configuration comes from each "video" entry whose two boxes are dictionaries.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "native/TVXVideoAnimationConfig.h"
#include "native/TVXVideoConfiguration.h"

namespace {

bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

bool sameValues(const tvx::Dictionary& a, const tvx::Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    auto it = b.find(key);
    if (it == b.end() || value.kind() != it->second.kind()) return false;
    if (value.isDouble() ? !same(value.doubleValue(), it->second.doubleValue()) : value != it->second) return false;
  }
  return true;
}

bool isLimit(int64_t value) { return value == -1 || value > 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  auto parsed = tvx::parseJSON(std::string(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;

  auto c = TVXVideoConfiguration::create(*parsed);
  for (int64_t limit : {c->precacheMaxBufferBytes(), c->videoAssetLoaderMaxContentSizeInBytes(),
                        c->videoAssetMaxLoadableChunkSizeInBytes(), c->assetLoadingPlayerItemMaxContentLoadingFailedAttempts(),
                        c->assetLoadingPlayerItemMaxDataLoadingFailedAttempts(), c->assetLoadingPlayerItemNoBufferUpdateMaxContentSize()}) {
    if (!isLimit(limit)) std::abort();
  }
  if (!(std::isfinite(c->precacheUpdateCheckIntervals()) && c->precacheUpdateCheckIntervals() > 0)) std::abort();

  tvx::Dictionary dictionary = c->dictionary();
  if (dictionary.size() != 18) std::abort();
  auto copy = TVXVideoConfiguration::create(tvx::Value(dictionary));
  if (!sameValues(copy->dictionary(), dictionary)) std::abort();

  auto updated = TVXVideoConfiguration::create();
  updated->updateDynamicConfigurationWithDictionary(*parsed);
  if (!same(updated->minBufferTimeInterval(), c->minBufferTimeInterval()) ||
      !same(updated->maxBufferTimeInterval(), c->maxBufferTimeInterval()) ||
      !same(updated->bufferForPlaybackTimeInterval(), c->bufferForPlaybackTimeInterval()) ||
      !same(updated->bufferForPlaybackAfterRebufferTimeInterval(), c->bufferForPlaybackAfterRebufferTimeInterval())) {
    std::abort();
  }

  size_t qualifying = 0;
  for (const tvx::Value& a : parsed->arrayValue()) {
    qualifying += a["type"] == tvx::Value("video") && a["initial_video_box"].isDictionary() && a["final_video_box"].isDictionary();
  }
  auto animations = TVXVideoAnimationConfig::animationConfigsFromAnimations(*parsed);
  if (animations.size() != qualifying) std::abort();
  for (const auto& animation : animations) {
    if (!animation) std::abort();
  }
  return 0;
}
