// A creative's video actions and video reports: each input line is a `vmsg` action with its
// query. What must always hold: a frame, once read, is finite, and is the zero rectangle unless
// all four coordinates were given; a rotation is finite; volume, mute and seek time are read
// exactly when given; a source plays from the network only over http(s) and from a file only
// inside the SDK's cache directory; the video controller's state and mute follow the last
// report that gave them, and click to expand is never on together with custom controls.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/TVXCacheDirectory.h"
#include "foundation/TVXNotificationCenter.h"
#include "foundation/TVXNumberConversion.h"
#include "foundation/TVXURLUtilities.h"
#include "fuzz/FuzzSandbox.h"
#include "native/TVXAdVideoController.h"
#include "native/TVXVideoMetadataMonitor.h"
#include "platform/foundation/RunLoop.h"
#include "web/TVXActionURLHandler.h"
#include "web/TVXVideoActionParameters.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "video_actions_fuzz: %s\n", what);
  std::abort();
}

bool caseInsensitiveEquals(const std::string& a, const char* b) {
  std::string lower;
  for (char c : a) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == b;
}

void checkParameters(const tvx::Value& parameters) {
  if (auto frame = TVXVideoFrameFromParameters(parameters)) {
    if (!TVXVideoFrameIsFinite(*frame)) fail("a frame that is not finite");
    bool all = parameters.contains("x") && parameters.contains("y") && parameters.contains("w") && parameters.contains("h");
    if (!all && *frame != tvx::Rect()) fail("a partial frame that is not the zero rectangle");
  }
  if (auto radians = TVXVideoRotationRadiansFromParameters(parameters)) {
    if (!std::isfinite(*radians)) fail("a rotation that is not finite");
  }
  if (TVXVideoVolumeFromParameters(parameters).has_value() != parameters.contains("volume")) fail("volume read without the key");
  if (TVXVideoMutedFromParameters(parameters).has_value() != parameters.contains("muted")) fail("mute read without the key");
  if (TVXVideoSeekTimeFromParameters(parameters).has_value() != parameters.contains("time")) fail("time read without the key");

  const tvx::Value& src = parameters["src"];
  if (!src.isString()) return;
  auto url = tvx::URL::parse(src.stringValue());
  if (!url) return;
  switch (TVXVideoSourceKindForURL(*url)) {
    case TVXVideoSourceKind::Network:
      if (!caseInsensitiveEquals(url->scheme(), "http") && !caseInsensitiveEquals(url->scheme(), "https")) {
        fail("a network source that is not http(s)");
      }
      break;
    case TVXVideoSourceKind::PrecachedFile: {
      if (!url->isFileURL()) fail("a precached source that is no file");
      const std::string root = TVXCacheDirectoryURL(std::nullopt)->path();
      if (url->path().rfind(root, 0) != 0 || url->path().find("/../") != std::string::npos) {
        fail("a file source outside the cache directory");
      }
      break;
    }
    case TVXVideoSourceKind::VXCache:
      if (!caseInsensitiveEquals(url->scheme(), "vxcache")) fail("a media-cache source of another scheme");
      break;
    case TVXVideoSourceKind::Refused:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::useTemporarySandbox();
  tvx::RunLoop::designateMainThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto source = std::make_shared<tvx::Object>();
  auto controller = TVXAdVideoController::create(source, nullptr);

  int64_t expectedState = 0;
  std::optional<bool> expectedMuted;
  std::istringstream lines(input);
  std::string line;
  while (std::getline(lines, line)) {
    auto url = TVXURLFromString("vmsg://tvx/" + line);
    if (!url) continue;
    tvx::Dictionary parameters = TVXDictionaryFromURLQueryParameters(url, false);
    const tvx::Value value(parameters);
    checkParameters(value);
    auto name = TVXNotificationNameFromVMSGURL(*url, parameters);
    if (!name) continue;
    if (*name == TVXNotificationVideoMetadataAction) {
      if (auto state = parameters.find("playbackState"); state != parameters.end()) {
        if (auto v = tvx::integerFromValue(state->second)) expectedState = *v;
      }
      if (auto muted = parameters.find("muted"); muted != parameters.end()) {
        if (auto v = tvx::boolFromValue(muted->second)) expectedMuted = *v;
      }
    }
    TVXPostNotification(*name, source, tvx::Dictionary{{TVXActionUserInfoKeyParameters, value}});
    tvx::RunLoop::main().drain();
    if (controller->videoPlaybackState() != expectedState) fail("the state differs from the last report");
    if (expectedMuted && controller->isMuted() != *expectedMuted) fail("the mute state differs from the last report");
    if (controller->customControlsEnabled() && controller->clickToExpandEnabled()) fail("both control kinds on");
  }
  return 0;
}
