/*
 * Keeps the arrived bytes of a resource in merged runs and lets libavformat's mov demuxer read
 * them through callbacks, to learn duration, tracks and packet positions. parseMediaContainer
 * wraps the store in a Reader; a read that lands on a hole notes the offset and reports end of
 * file, and that note later turns a failed open into NeedsBytes. Packets come from the stream
 * indexes, or from walking the packets when no stream has one, and are sorted by time. The time
 * queries rely on that order and can be asked again with a fuller store, without a new parse.
 */
#include "platform/media/MediaContainer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace tvx {

const char* const kMediaTypeVideo = "vide";
const char* const kMediaTypeAudio = "soun";

// With runs 10..16 and 20..23 held, adding 9 bytes at 14 absorbs both: start is 10, mergedEnd 23,
// and one run of 13 bytes replaces them. A negative offset or an empty piece changes nothing.
void MediaByteStore::add(int64_t offset, const uint8_t* bytes, size_t length) {
  if (offset < 0 || length == 0) return;
  int64_t end = offset + static_cast<int64_t>(length);
  // Merge with every run that touches [offset, end).
  auto it = runs_.upper_bound(offset);
  // upper_bound skips a run that starts at or before the offset, so the one before is looked at
  // too. The >= also takes a run that ends exactly at the offset, which keeps neighbours from
  // staying split.
  if (it != runs_.begin()) {
    auto prev = std::prev(it);
    if (prev->first + static_cast<int64_t>(prev->second.size()) >= offset) it = prev;
  }
  int64_t start = offset;
  std::vector<uint8_t> merged;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> absorbed;
  while (it != runs_.end() && it->first <= end) {
    absorbed.emplace_back(it->first, std::move(it->second));
    it = runs_.erase(it);
  }
  if (!absorbed.empty()) start = std::min(start, absorbed.front().first);
  int64_t mergedEnd = end;
  for (const auto& [s, run] : absorbed) mergedEnd = std::max(mergedEnd, s + static_cast<int64_t>(run.size()));
  merged.resize(static_cast<size_t>(mergedEnd - start));
  // The new bytes go in first and the absorbed runs are copied over them, so this order decides
  // who wins where they overlap.
  std::memcpy(merged.data() + (offset - start), bytes, length);
  for (const auto& [s, run] : absorbed) {
    std::memcpy(merged.data() + (s - start), run.data(), run.size());  // held bytes stay
    held_ -= static_cast<int64_t>(run.size());
  }
  // The absorbed sizes were taken off above, so adding the whole merged run counts overlapping
  // bytes once: in the example 9 - 6 - 3 + 13 = 13.
  held_ += static_cast<int64_t>(merged.size());
  runs_.emplace(start, std::move(merged));
}

// One run is enough to look at: since touching runs are merged, a range that crosses a run's end
// has a missing byte. An empty range counts as held.
bool MediaByteStore::contains(int64_t offset, int64_t length) const {
  if (length <= 0) return true;
  return contiguousEnd(offset) >= offset + length;
}

int64_t MediaByteStore::contiguousEnd(int64_t offset) const {
  auto it = runs_.upper_bound(offset);
  if (it == runs_.begin()) return offset;
  --it;
  int64_t end = it->first + static_cast<int64_t>(it->second.size());
  return end > offset ? end : offset;
}

size_t MediaByteStore::read(int64_t offset, uint8_t* out, size_t length) const {
  int64_t end = contiguousEnd(offset);
  if (end <= offset) return 0;
  // The run exists and covers the offset, because contiguousEnd returned more than the offset;
  // without that check prev could step before the first run.
  auto it = std::prev(runs_.upper_bound(offset));
  size_t n = static_cast<size_t>(std::min<int64_t>(end - offset, static_cast<int64_t>(length)));
  std::memcpy(out, it->second.data() + (offset - it->first), n);
  return n;
}

// A range lasts from its first held packet to the time of the next missing one. With packets at 0,
// 1, 2 and 3 s, a duration of 4 and the one at 2 missing, the result is 0..2 and 3..4.
std::vector<std::pair<double, double>> MediaContainerInfo::loadedTimeRanges(const MediaByteStore& bytes) const {
  std::vector<std::pair<double, double>> ranges;
  size_t n = packets.size();
  size_t i = 0;
  while (i < n) {
    if (!bytes.contains(packets[i].offset, packets[i].size)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < n && bytes.contains(packets[j + 1].offset, packets[j + 1].size)) ++j;
    // The first packet may start a little after zero; holding it counts as holding the beginning.
    // After the last packet the range runs on to the duration.
    double start = i == 0 ? 0 : packets[i].time;
    double end = j + 1 < n ? packets[j + 1].time : std::max(duration, packets[j].time);
    // start is clamped first because it is the lower bound for end, and clamp needs its lower
    // bound not above the upper one.
    start = std::clamp(start, 0.0, duration);
    end = std::clamp(end, start, duration);
    if (end > start) {
      if (!ranges.empty() && ranges.back().second >= start) {
        ranges.back().second = std::max(ranges.back().second, end);
      } else {
        ranges.emplace_back(start, end);
      }
    }
    i = j + 1;
  }
  return ranges;
}

int64_t MediaContainerInfo::firstMissingOffsetFrom(double time, const MediaByteStore& bytes) const {
  auto it = std::lower_bound(packets.begin(), packets.end(), time,
                             [](const MediaPacket& p, double t) { return p.time < t; });
  // The packet that plays at `time` starts at or before it.
  if (it != packets.begin()) --it;
  for (; it != packets.end(); ++it) {
    if (!bytes.contains(it->offset, it->size)) {
      // A packet can be held in part: for one at 100 with 100..120 held this gives 120, so bytes
      // already here are not asked for again.
      int64_t held = bytes.contiguousEnd(it->offset);
      return held;  // the first byte of this packet that is missing
    }
  }
  return -1;
}

namespace {

// State shared by the two I/O callbacks. total is -1 while the length is unknown; needed keeps the
// first missing offset a read ran into, -1 if none did. The store is borrowed and must outlive the
// reader.
struct Reader {
  const MediaByteStore* bytes;
  int64_t total;
  int64_t position = 0;
  int64_t needed = -1;
};

int readBytes(void* opaque, uint8_t* buffer, int size) {
  auto* r = static_cast<Reader*>(opaque);
  if (size <= 0) return AVERROR(EINVAL);
  if (r->total >= 0 && r->position >= r->total) return AVERROR_EOF;
  size_t want = static_cast<size_t>(size);
  if (r->total >= 0) want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), r->total - r->position));
  size_t n = r->bytes->read(r->position, buffer, want);
  // libavformat is told the same thing for a hole as for the real end; only needed tells them
  // apart. The first hole is kept, since later reads may be the demuxer's attempts to carry on
  // after it.
  if (n == 0) {
    if (r->needed < 0) r->needed = r->position;
    return AVERROR_EOF;
  }
  r->position += static_cast<int64_t>(n);
  return static_cast<int>(n);
}

int64_t seekBytes(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(opaque);
  // AVSEEK_SIZE is a question about the length, not a move, so the position stays as it is.
  if (whence & AVSEEK_SIZE) return r->total >= 0 ? r->total : -1;
  whence &= ~AVSEEK_FORCE;
  int64_t target;
  if (whence == SEEK_SET) target = offset;
  else if (whence == SEEK_CUR) target = r->position + offset;
  else if (whence == SEEK_END && r->total >= 0) target = r->total + offset;
  else return -1;
  if (target < 0) return -1;
  // Targets in a hole or past the end are accepted here; the next read reports them.
  r->position = target;
  return target;
}

// With custom I/O, avformat_close_input leaves the I/O context to its owner, so pb is saved before
// the close clears ctx. The buffer is freed through io->buffer because libavformat may have
// replaced the one first given.
struct FormatContextDeleter {
  void operator()(AVFormatContext* ctx) const {
    if (!ctx) return;
    AVIOContext* io = ctx->pb;
    avformat_close_input(&ctx);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

// Time stamps without a value, negative times and broken time bases all become 0. For example 512
// in units of 1/10240 is 0.05 s.
double seconds(int64_t ts, AVRational base) {
  if (ts == AV_NOPTS_VALUE) return 0;
  double s = static_cast<double>(ts) * av_q2d(base);
  return std::isfinite(s) ? std::max(0.0, s) : 0.0;
}

bool isFiniteNonNegative(double v) { return std::isfinite(v) && v >= 0; }

// The most of a first packet handed to a codec parser: its headers are at its start.
constexpr int64_t kParserPacketBytes = 64 * 1024;

// A video stream's picture size from its codec's parser, over the decoder configuration and the
// start of the first packet in the index: far less work than opening a decoder. False when there
// is no parser, the packet is not held or the parser names no size.
bool sizeFromParser(AVStream* st, const MediaByteStore& bytes) {
  AVCodecParameters* par = st->codecpar;
  if (avformat_index_get_entries_count(st) <= 0) return false;
  const AVIndexEntry* first = avformat_index_get_entry(st, 0);
  if (!first || first->pos < 0 || first->size <= 0) return false;
  int64_t length = std::min<int64_t>(first->size, kParserPacketBytes);
  if (!bytes.contains(first->pos, length)) return false;
  AVCodecParserContext* parser = av_parser_init(par->codec_id);
  if (!parser) return false;
  AVCodecContext* codec = avcodec_alloc_context3(nullptr);
  bool found = false;
  if (codec && avcodec_parameters_to_context(codec, par) >= 0) {
    // The parser is given a packet from the index, not a stream it would have to split into
    // frames, so it can answer from this single call.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    // Bit readers may read past the end: the padding is zeros.
    std::vector<uint8_t> packet(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    bytes.read(first->pos, packet.data(), static_cast<size_t>(length));
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser, codec, &out, &outSize, packet.data(), static_cast<int>(length), AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                     first->pos);
    // Parsers differ in where they leave the size: in the codec context or in their own fields.
    int width = codec->width > 0 ? codec->width : parser->width;
    int height = codec->height > 0 ? codec->height : parser->height;
    if (width > 0 && height > 0) {
      // The size is written into the stream's own parameters, where the track loop of
      // parseMediaContainer picks it up.
      par->width = width;
      par->height = height;
      found = true;
    }
  }
  avcodec_free_context(&codec);
  av_parser_close(parser);
  return found;
}

}  // namespace

MediaContainerParse parseMediaContainer(const MediaByteStore& bytes, int64_t totalLength) {
  // The log level belongs to the whole process; the static sets it once, on the first parse.
  static const bool kQuiet = [] {
    av_log_set_level(AV_LOG_QUIET);  // hostile bytes must not fill the console
    return true;
  }();
  (void)kQuiet;
  MediaContainerParse result;
  // The file starts with an atom's header (its size and type): fewer bytes than that from the
  // start cannot be read yet, and the next one is the first wanted.
  constexpr int64_t kAtomHeaderBytes = 8;
  int64_t head = bytes.contiguousEnd(0);
  // With 2 bytes held and the length unknown, offset 2 is asked for. If the resource is only 2
  // bytes long, nothing more can come and the demuxer gets to refuse it.
  if (head < kAtomHeaderBytes && (totalLength < 0 || head < totalLength)) {
    result.status = MediaContainerParse::Status::NeedsBytes;
    result.neededOffset = head;
    return result;
  }
  // The I/O context keeps this address, so the reader is declared before ctx and is destroyed
  // after it.
  Reader reader{&bytes, totalLength};
  constexpr int kBufferSize = 16 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) {
    result.error = "out of memory";
    return result;
  }
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, &reader, readBytes, nullptr, seekBytes);
  if (!io) {
    av_free(buffer);
    result.error = "out of memory";
    return result;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    result.error = "out of memory";
    return result;
  }
  raw->pb = io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Looked up once: the search walks every demuxer by name.
  static const AVInputFormat* const format = av_find_input_format("mov");
  AVDictionary* options = nullptr;
  // Both options keep the demuxer from opening other files that a track's data reference names.
  av_dict_set(&options, "enable_drefs", "0", 0);
  av_dict_set(&options, "use_absolute_path", "0", 0);
  int rc = avformat_open_input(&raw, nullptr, format, &options);
  av_dict_free(&options);
  if (rc < 0) {
    // avformat_open_input frees the context on failure, not the custom I/O.
    av_freep(&io->buffer);
    avio_context_free(&io);
    // A failure after a hole may be due to the hole, so it asks for bytes. Without one, or with
    // the hole at or past the known end, the bytes themselves are at fault.
    if (reader.needed >= 0 && (totalLength < 0 || reader.needed < totalLength)) {
      result.status = MediaContainerParse::Status::NeedsBytes;
      result.neededOffset = reader.needed;
    } else {
      char text[AV_ERROR_MAX_STRING_SIZE] = {0};
      av_strerror(rc, text, sizeof(text));
      result.error = text;
    }
    return result;
  }
  std::unique_ptr<AVFormatContext, FormatContextDeleter> ctx(raw);
  MediaContainerInfo& info = result.info;
  info.formatName = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";

  bool sizeMissing = false;
  // Sizes are settled before the tracks are built, and the costly probe below runs only if some
  // video stream still has none.
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0) && !sizeFromParser(st, bytes)) {
      sizeMissing = true;
    }
  }
  if (sizeMissing) {
    // The sample description left the picture size to the stream and its parser found none:
    // probe the packets held.
    ctx->probesize = 256 * 1024;
    avformat_find_stream_info(ctx.get(), nullptr);
    reader.needed = -1;
  }
  bool anyIndex = false;
  double lastPacketTime = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    if (avformat_index_get_entries_count(st) > 0) anyIndex = true;
  }
  std::vector<int64_t> bytesPerStream(ctx->nb_streams, 0);
  // One stream with an index is enough to choose this way; streams without entries then add no
  // packets. Index entries are listed whether or not their bytes are held.
  if (anyIndex) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      AVStream* st = ctx->streams[i];
      int count = avformat_index_get_entries_count(st);
      for (int k = 0; k < count; ++k) {
        const AVIndexEntry* e = avformat_index_get_entry(st, k);
        if (!e || e->pos < 0 || e->size <= 0) continue;
        double t = seconds(e->timestamp, st->time_base);
        info.packets.push_back(MediaPacket{t, e->pos, e->size});
        bytesPerStream[i] += e->size;
      }
    }
  } else {
    // No index: the packets themselves say where they lie, as far as the bytes go.
    reader.needed = -1;
    AVPacket* packet = av_packet_alloc();
    while (packet && av_read_frame(ctx.get(), packet) >= 0) {
      if (packet->pos >= 0 && packet->size > 0 && packet->stream_index >= 0 &&
          static_cast<unsigned>(packet->stream_index) < ctx->nb_streams) {
        AVStream* st = ctx->streams[packet->stream_index];
        int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        info.packets.push_back(MediaPacket{seconds(ts, st->time_base), packet->pos, packet->size});
        bytesPerStream[packet->stream_index] += packet->size;
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    info.indexComplete = reader.needed < 0 || (totalLength >= 0 && reader.needed >= totalLength);
  }
  // Equal times keep their stream order. loadedTimeRanges and the binary search in
  // firstMissingOffsetFrom need the list sorted.
  std::stable_sort(info.packets.begin(), info.packets.end(),
                   [](const MediaPacket& a, const MediaPacket& b) { return a.time < b.time; });
  if (!info.packets.empty()) lastPacketTime = info.packets.back().time;

  double duration = ctx->duration != AV_NOPTS_VALUE ? static_cast<double>(ctx->duration) / AV_TIME_BASE : 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    MediaTrackInfo track;
    track.trackID = st->id;
    // Other kinds of stream get no track, but their packets stay in the list and count towards the
    // loaded ranges.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) track.mediaType = kMediaTypeVideo;
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO) track.mediaType = kMediaTypeAudio;
    else continue;
    track.codec = avcodec_get_name(par->codec_id);
    track.duration = st->duration != AV_NOPTS_VALUE ? seconds(st->duration, st->time_base) : 0;
    if (track.mediaType == kMediaTypeVideo) {
      track.naturalSize = Size{static_cast<double>(std::max(par->width, 0)), static_cast<double>(std::max(par->height, 0))};
      size_t sideSize = 0;
      const uint8_t* side = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &sideSize);
      if (side && sideSize >= 9 * sizeof(int32_t)) {
        int32_t m[9];
        std::memcpy(m, side, sizeof(m));
        // The matrix is stored by rows in 16.16 fixed point, so 65536 means 1. Entries 2, 5 and 8
        // are the perspective column, which an affine transform has no place for.
        track.preferredTransform = AffineTransform{m[0] / 65536.0, m[1] / 65536.0, m[3] / 65536.0,
                                                   m[4] / 65536.0, m[6] / 65536.0, m[7] / 65536.0};
      }
      AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
      if (rate.num > 0 && rate.den > 0) track.nominalFrameRate = av_q2d(rate);
    }
    if (par->bit_rate > 0) {
      track.estimatedDataRate = static_cast<double>(par->bit_rate);
    } else if (track.duration > 0) {
      // Without a stated bit rate the listed packet sizes give an average: 50,000 bytes over 4 s
      // is 100,000 bits per second.
      track.estimatedDataRate = static_cast<double>(bytesPerStream[i]) * 8 / track.duration;
    }
    if (!isFiniteNonNegative(track.estimatedDataRate)) track.estimatedDataRate = 0;
    if (!isFiniteNonNegative(track.nominalFrameRate)) track.nominalFrameRate = 0;
    duration = std::max(duration, track.duration);
    info.tracks.push_back(track);
  }
  // The last resort is the start time of the last packet, so that packet's own length is not
  // included.
  if (!isFiniteNonNegative(duration) || duration <= 0) duration = lastPacketTime;
  info.duration = isFiniteNonNegative(duration) ? duration : 0;
  if (info.tracks.empty()) {
    result.status = MediaContainerParse::Status::Failed;
    result.error = "no audio or video track";
    return result;
  }
  result.status = MediaContainerParse::Status::Parsed;
  return result;
}

}  // namespace tvx
