/*
 * Inflates one raw-deflate buffer into a string, 1024 bytes at a time. The text is returned only
 * when the stream ends exactly where the input does. Damaged, cut-off or over-long input posts an
 * error event and gives nullopt, while null or empty input gives nullopt without an event.
 */
#include "settings/TVXSettingsCompression.h"

#include <zlib.h>

#include "diagnostics/TVXEventPosting.h"

namespace tvx {

std::optional<std::string> settingsInflatedString(const uint8_t* bytes, size_t length) {
  if (!bytes || length == 0) return std::nullopt;
  z_stream stream{};
  int status = inflateInit2(&stream, -15);
  if (status != Z_OK) {
    TVXPostErrorEvent(nullptr, "Initialize failed. Status: %d", status);
    return std::nullopt;
  }
  std::string out;
  out.reserve(length * 4);
  unsigned char window[1024];
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = static_cast<uInt>(length);
  // Z_OK means there may be more to read; input that stops early makes no progress and ends the
  // loop with Z_BUF_ERROR.
  do {
    stream.next_out = window;
    stream.avail_out = sizeof window;
    status = inflate(&stream, Z_NO_FLUSH);
    size_t produced = sizeof window - stream.avail_out;
    if ((status == Z_OK || status == Z_STREAM_END) && produced > 0) out.append(reinterpret_cast<char*>(window), produced);
  } while (status == Z_OK);
  std::optional<std::string> result;
  if (status == Z_STREAM_END && stream.avail_in == 0) {
    result = std::move(out);
  } else if (status == Z_STREAM_END) {
    TVXPostErrorEvent(nullptr, "Inflate failed. Extra data past end of stream. Remaining length: %ld",
                      static_cast<long>(stream.avail_in));
  } else {
    TVXPostErrorEvent(nullptr, "Inflate failed. Status: %d. Message: %s", status, stream.msg ? stream.msg : "NULL");
  }
  inflateEnd(&stream);
  return result;
}

}  // namespace tvx
