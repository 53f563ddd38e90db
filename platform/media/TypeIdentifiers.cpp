/*
 * Looks a MIME type up in a fixed table by linear search, after cutting it down to the bare type.
 */
#include "platform/media/TypeIdentifiers.h"

#include <array>
#include <utility>

#include "platform/foundation/UTF8.h"

namespace tvx {

std::optional<std::string> preferredTypeIdentifierForMIMEType(std::string_view mimeType) {
  // The count must equal the number of rows: a larger one would leave empty pairs, and an empty
  // MIME type would match them.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {"video/mp4", "public.mpeg-4"},
      {"video/mpeg4", "public.mpeg-4"},
      {"video/quicktime", "com.apple.quicktime-movie"},
      {"video/x-m4v", "com.apple.m4v-video"},
      {"video/3gpp", "public.3gpp"},
      {"video/3gpp2", "public.3gpp2"},
      {"video/mp2t", "public.mpeg-2-transport-stream"},
      {"video/mpeg", "public.mpeg"},
      {"video/webm", "org.webmproject.webm"},
      {"audio/mp4", "public.mpeg-4-audio"},
      {"audio/mpeg", "public.mp3"},
      {"audio/aac", "public.aac-audio"},
      {"application/vnd.apple.mpegurl", "public.m3u-playlist"},
      {"application/x-mpegurl", "public.m3u-playlist"},
  }};
  // Without a semicolon find gives npos and the whole text is kept; " Video/MP4 ; codecs=x" is cut
  // and trimmed to "Video/MP4".
  std::string_view bare = mimeType.substr(0, mimeType.find(';'));
  while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
  while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t')) bare.remove_prefix(1);
  for (const auto& [mime, identifier] : kTypes) {
    if (equalsIgnoringASCIICase(bare, mime)) return std::string(identifier);
  }
  return std::nullopt;
}

}  // namespace tvx
