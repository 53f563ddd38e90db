/*
 * Inflates a raw deflate stream held in memory, one 1 KiB window at a time, and appends each
 * window to the result until the stream ends, fails or passes the output cap. Only a stream that
 * ends exactly at the end of its input yields data; partial output is dropped.
 */
#include "foundation/TVXInflation.h"

#include <zlib.h>

#include "foundation/TVXReporting.h"

std::optional<tvx::Data> TVXInflatedDataFromBytes(const void* bytes, size_t length, size_t maxOutputLength) {
  if (!bytes || length == 0) return std::nullopt;
  // The limit also keeps `length` within zlib's uInt for the cast below.
  if (length > kTVXInflationMaxInputLength) {
    TVXPostErrorEvent(nullptr, "Data too large for in-memory inflation. Find another solution.");
    return std::nullopt;
  }
  // Zeroed allocator fields make zlib use its default allocation functions.
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  stream.avail_in = static_cast<uInt>(length);
  // Negative window bits select raw deflate; 15 allows the full 32 KiB history.
  int status = inflateInit2(&stream, -15);
  if (status != Z_OK) {
    TVXPostErrorEvent(nullptr, "Initialize failed. Status: %d", status);
    return std::nullopt;
  }

  constexpr size_t kWindow = 1024;
  unsigned char window[kWindow];
  std::vector<uint8_t> result;
  // Four times the largest input is 40 MiB, and a smaller cap lowers the reservation.
  result.reserve(std::min(length * 4, maxOutputLength));
  bool tooLarge = false;
  do {
    stream.next_out = window;
    stream.avail_out = kWindow;
    status = inflate(&stream, Z_NO_FLUSH);
    size_t produced = kWindow - stream.avail_out;
    if ((status == Z_OK || status == Z_STREAM_END) && produced > 0) {
      // The result never exceeds the cap, so the subtraction cannot wrap. With a cap of 4999 and
      // 5000 bytes to come, four windows leave room for 903 and the last 904 are refused.
      if (produced > maxOutputLength - result.size()) {
        tooLarge = true;
        break;
      }
      result.insert(result.end(), window, window + produced);
    }
  } while (status == Z_OK);

  std::optional<tvx::Data> out;
  if (tooLarge) {
    TVXPostErrorEvent(nullptr, "Inflate failed. Output larger than %ld bytes.", static_cast<long>(maxOutputLength));
  } else if (status == Z_STREAM_END) {
    if (stream.avail_in > 0) {
      TVXPostErrorEvent(nullptr, "Inflate failed. Extra data past end of stream. Remaining length: %ld",
                        static_cast<long>(stream.avail_in));
    } else {
      out = tvx::Data(std::move(result));
    }
  } else {
    TVXPostErrorEvent(nullptr, "Inflate failed. Status: %d. Message: %s", status, stream.msg ? stream.msg : "NULL");
  }
  // Reached by each path after a successful inflateInit2, the early break included, so zlib's
  // state is freed once.
  inflateEnd(&stream);
  return out;
}
