// The container side of a media file: which bytes of a resource have arrived, and what the
// container says about the media (duration, tracks, and where each packet's bytes lie), read
// with libavformat from the bytes in hand. Nothing is decoded. Only the MPEG-4/QuickTime family
// of containers is read, and only from memory: no external references are followed.
// Plain values; a byte store and a parse are for one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace tvx {

// Sparse bytes of one resource: runs of bytes at their offsets, merged as they arrive.
class MediaByteStore {
 public:
  // Adds bytes at `offset`; bytes already held stay as they are.
  void add(int64_t offset, const uint8_t* bytes, size_t length);
  // Whether every byte of [offset, offset + length) is held.
  bool contains(int64_t offset, int64_t length) const;
  // Copies up to `length` held bytes starting at `offset` (stops at the first missing byte).
  size_t read(int64_t offset, uint8_t* out, size_t length) const;
  // The end of the held run that contains `offset`; `offset` itself when it is not held.
  int64_t contiguousEnd(int64_t offset) const;
  int64_t heldBytes() const { return held_; }
  size_t runCount() const { return runs_.size(); }
  void clear() { runs_.clear(); held_ = 0; }

 private:
  std::map<int64_t, std::vector<uint8_t>> runs_;  // by start offset; never touching or overlapping
  int64_t held_ = 0;
};

extern const char* const kMediaTypeVideo;  // "vide"
extern const char* const kMediaTypeAudio;  // "soun"

struct MediaTrackInfo {
  int32_t trackID = 0;
  std::string mediaType;
  std::string codec;
  Size naturalSize;                  // coded size of a video track, zero otherwise
  AffineTransform preferredTransform;  // the track's display matrix
  double estimatedDataRate = 0;      // bits per second
  double nominalFrameRate = 0;
  double duration = 0;               // seconds
};

// Where the bytes of one packet lie, and when it plays.
struct MediaPacket {
  double time = 0;  // seconds from the start
  int64_t offset = 0;
  int32_t size = 0;
};

struct MediaContainerInfo {
  std::string formatName;
  double duration = 0;  // seconds
  std::vector<MediaTrackInfo> tracks;
  std::vector<MediaPacket> packets;  // by time
  // False when the packet list was read from the packets themselves and stopped at missing
  // bytes (a container without an index); parse again once more bytes arrived.
  bool indexComplete = true;

  // Time ranges (seconds, by time) whose packets are all held.
  std::vector<std::pair<double, double>> loadedTimeRanges(const MediaByteStore& bytes) const;
  // The offset of the first missing packet at or after `time` (by play order); -1 when every
  // packet from `time` to the end is held.
  int64_t firstMissingOffsetFrom(double time, const MediaByteStore& bytes) const;
};

struct MediaContainerParse {
  enum class Status { Parsed, NeedsBytes, Failed };
  Status status = Status::Failed;
  MediaContainerInfo info;
  int64_t neededOffset = -1;  // NeedsBytes: a missing offset that the parse wanted to read
  std::string error;          // Failed: why
};

// Reads the container from the bytes held. `totalLength` is the resource's length, -1 when not
// known yet. NeedsBytes names a missing offset below `totalLength`; Failed is final for bytes
// that were all there.
MediaContainerParse parseMediaContainer(const MediaByteStore& bytes, int64_t totalLength);

}  // namespace tvx
