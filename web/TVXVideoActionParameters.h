// Reading the parameters of a creative's video actions (strings or numbers) into the values the
// video action monitor applies, with the checks that keep unusable values out. Plain functions;
// any thread.
#pragma once

#include <optional>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

// The frame of "x", "y", "w" and "h": their values when all four are present, else the zero
// rectangle (fill the container). nullopt when a given value is not a finite number.
std::optional<tvx::Rect> TVXVideoFrameFromParameters(const tvx::Value& parameters);
// Whether every coordinate of the rectangle is finite.
bool TVXVideoFrameIsFinite(const tvx::Rect& frame);
// "degrees" (0 when absent) in radians; nullopt when not finite.
std::optional<double> TVXVideoRotationRadiansFromParameters(const tvx::Value& parameters);
// "volume" as a float (0 when unreadable); nullopt when absent.
std::optional<float> TVXVideoVolumeFromParameters(const tvx::Value& parameters);
// "muted" as a boolean; nullopt when absent.
std::optional<bool> TVXVideoMutedFromParameters(const tvx::Value& parameters);
// "time" in seconds (0 when unreadable); nullopt when absent. The player refuses a time that is
// not finite.
std::optional<double> TVXVideoSeekTimeFromParameters(const tvx::Value& parameters);

// Where a "src" URL plays from.
enum class TVXVideoSourceKind {
  PrecachedFile,  // a file URL inside the SDK's cache directory
  VXCache,        // a media-cache URL
  Network,        // an http(s) URL
  Refused,        // any other URL, or a file URL outside the cache directory
};
// Blocking (resolves the file URL's path on disk).
TVXVideoSourceKind TVXVideoSourceKindForURL(const tvx::URL& url);
