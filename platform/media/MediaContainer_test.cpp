/*
 * Checks the byte store alone, then the container parse against real media files, and last the
 * MIME type lookup. storeOf turns a slice of a file into a store, which lets a test play a partial
 * download by choosing which bytes are held while still passing the full length. Several tests
 * parse the complete file first and then put the resulting packet list to stores with gaps.
 */
#include "platform/media/MediaContainer.h"

#include <gtest/gtest.h>

#include "platform/media/TypeIdentifiers.h"
#include "testing/media/MediaFiles.h"

namespace tvx {
namespace {

// The end is cut to the size, so the default takes everything, and an empty or reversed slice
// gives an empty store.
MediaByteStore storeOf(const std::string& bytes, size_t from = 0, size_t to = std::string::npos) {
  MediaByteStore store;
  to = std::min(to, bytes.size());
  if (to > from) store.add(static_cast<int64_t>(from), reinterpret_cast<const uint8_t*>(bytes.data()) + from, to - from);
  return store;
}

TEST(MediaByteStoreTest, MergesRunsAndKeepsHeldBytes) {
  MediaByteStore store;
  std::string a = "abcdef", b = "XYZ", c = "123456789";
  store.add(10, reinterpret_cast<const uint8_t*>(a.data()), a.size());  // 10..16
  store.add(20, reinterpret_cast<const uint8_t*>(b.data()), b.size());  // 20..23
  EXPECT_EQ(store.runCount(), 2u);
  // 11..16 ends exactly where the run ends, while 15..21 crosses the gap between 16 and 20.
  EXPECT_TRUE(store.contains(11, 5));
  EXPECT_FALSE(store.contains(15, 6));
  EXPECT_EQ(store.contiguousEnd(12), 16);
  EXPECT_EQ(store.contiguousEnd(17), 17);
  store.add(14, reinterpret_cast<const uint8_t*>(c.data()), c.size());  // 14..23 joins both
  EXPECT_EQ(store.runCount(), 1u);
  EXPECT_EQ(store.heldBytes(), 13);
  uint8_t out[13];
  ASSERT_EQ(store.read(10, out, sizeof(out)), 13u);
  // The added piece covers 14..23, but its first two and last three bytes fall on held ones, so
  // only its middle, 3456, is taken.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 13), "abcdef3456XYZ");  // held bytes stay
}

TEST(MediaContainerTest, ReadsDurationTracksAndRotationOfRealFiles) {
  struct Case {
    const char* file;
    double duration;
    Size size;
    AffineTransform transform;
  } cases[] = {
      {"clip.mp4", 4.0, {160, 90}, AffineTransform::identity()},
      {"index_last.mp4", 2.0, {160, 90}, AffineTransform::identity()},
      {"rotated.mp4", 2.0, {160, 90}, AffineTransform{0, -1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string bytes = testing::mediaFile(c.file);
    ASSERT_FALSE(bytes.empty());
    MediaContainerParse parse = parseMediaContainer(storeOf(bytes), static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(parse.status, MediaContainerParse::Status::Parsed) << parse.error;
    EXPECT_NEAR(parse.info.duration, c.duration, 0.05);
    // The fixtures hold one video and one audio track, video first, which the indexes below depend
    // on.
    ASSERT_EQ(parse.info.tracks.size(), 2u);
    const MediaTrackInfo& video = parse.info.tracks[0];
    EXPECT_EQ(video.mediaType, kMediaTypeVideo);
    // The size stays 160 by 90 for the rotated file as well: the rotation shows up only in the
    // transform.
    EXPECT_EQ(video.naturalSize, c.size);
    EXPECT_EQ(video.preferredTransform, c.transform);
    EXPECT_NEAR(video.nominalFrameRate, 10, 0.01);
    EXPECT_GT(video.estimatedDataRate, 0);
    EXPECT_EQ(parse.info.tracks[1].mediaType, kMediaTypeAudio);
    // Every byte held: one range over the whole item, nothing missing.
    auto ranges = parse.info.loadedTimeRanges(storeOf(bytes));
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_DOUBLE_EQ(ranges[0].first, 0);
    EXPECT_DOUBLE_EQ(ranges[0].second, parse.info.duration);
    EXPECT_EQ(parse.info.firstMissingOffsetFrom(0, storeOf(bytes)), -1);
  }
}

TEST(MediaContainerTest, MapsHeldBytesToTimeAndAsksForTheIndexWhereItLies) {
  std::string clip = testing::mediaFile("clip.mp4");
  auto total = static_cast<int64_t>(clip.size());
  // The packet list comes from the whole file, so the stores below affect only the queries and not
  // the parse.
  MediaContainerInfo info = parseMediaContainer(storeOf(clip), total).info;

  // The first half of the bytes plays about the first half of the time; the middle is missing.
  MediaByteStore half = storeOf(clip, 0, clip.size() / 2);
  auto ranges = info.loadedTimeRanges(half);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].first, 0);
  // The bounds are loose because bytes are not spread evenly over time.
  EXPECT_GT(ranges[0].second, 1.0);
  EXPECT_LT(ranges[0].second, 3.0);
  int64_t missing = info.firstMissingOffsetFrom(0, half);
  // The cut falls inside a packet, so the answer is the cut itself and not that packet's start.
  EXPECT_EQ(missing, static_cast<int64_t>(clip.size() / 2));
  // Bytes from a later offset give a second range that starts later.
  std::string tail = clip.substr(clip.size() * 3 / 4);
  // The tail is the last quarter, put at its place in the file; the third quarter stays missing
  // and keeps the two ranges apart.
  half.add(total - static_cast<int64_t>(tail.size()), reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
  ranges = info.loadedTimeRanges(half);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_GT(ranges[1].first, ranges[0].second);
  EXPECT_DOUBLE_EQ(ranges[1].second, info.duration);

  // Index at the end: the first bytes alone ask for more, and all of them read.
  std::string last = testing::mediaFile("index_last.mp4");
  MediaByteStore start = storeOf(last, 0, 4096);
  MediaContainerParse parse = parseMediaContainer(start, static_cast<int64_t>(last.size()));
  ASSERT_EQ(parse.status, MediaContainerParse::Status::NeedsBytes);
  // Everything below 4096 is held, so a missing offset can only lie at or after it, and it must
  // lie inside the file to be worth fetching.
  EXPECT_GE(parse.neededOffset, 4096);
  EXPECT_LT(parse.neededOffset, static_cast<int64_t>(last.size()));
  parse = parseMediaContainer(storeOf(last), static_cast<int64_t>(last.size()));
  EXPECT_EQ(parse.status, MediaContainerParse::Status::Parsed);
}

TEST(MediaContainerTest, FewerBytesThanAnAtomHeaderAskForTheNextOne) {
  const std::string clip = testing::mediaFile("clip.mp4");
  const auto total = static_cast<int64_t>(clip.size());
  // Each case holds fewer than the 8 header bytes, with the length unknown or known.
  struct Case {
    size_t held;
    int64_t total;
  } cases[] = {{0, -1}, {2, -1}, {2, total}, {7, total}};
  for (const Case& c : cases) {
    MediaByteStore store = storeOf(clip, 0, c.held);
    // Bytes further on do not help while the start is missing.
    store.add(100, reinterpret_cast<const uint8_t*>(clip.data()) + 100, 64);
    MediaContainerParse parse = parseMediaContainer(store, c.total);
    ASSERT_EQ(parse.status, MediaContainerParse::Status::NeedsBytes) << c.held << " of " << c.total;
    // The run at 100 does not touch the start, so the contiguous end from 0 is still the number of
    // bytes held there.
    EXPECT_EQ(parse.neededOffset, static_cast<int64_t>(c.held)) << c.held << " of " << c.total;
  }
  // A whole resource that short is no movie.
  MediaContainerParse parse = parseMediaContainer(storeOf(clip, 0, 2), 2);
  // Here the held bytes reach the known end, so the header check lets them through and the
  // demuxer's refusal is final.
  EXPECT_EQ(parse.status, MediaContainerParse::Status::Failed);
}

// Each input is longer than an atom header and is given as the whole resource. The demuxer
// therefore sees it, and with no hole to blame the result is Failed, not NeedsBytes.
TEST(MediaContainerTest, RefusesWhatIsNotAMovieFile) {
  for (std::string bytes : {std::string("not a movie at all, just words"), std::string(64, '\0'),
                            testing::mediaFile("clip.mp4").substr(0, 24)}) {
    MediaContainerParse parse = parseMediaContainer(storeOf(bytes), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(parse.status, MediaContainerParse::Status::Failed);
    EXPECT_FALSE(parse.error.empty());
  }
}

// The second case combines a leading space, mixed case and a parameter after the semicolon.
// Unmapped and empty types give no value instead of a generic identifier.
TEST(TypeIdentifiersTest, MapsMediaMIMETypesIgnoringCaseAndParameters) {
  EXPECT_EQ(preferredTypeIdentifierForMIMEType("video/mp4"), "public.mpeg-4");
  EXPECT_EQ(preferredTypeIdentifierForMIMEType(" Video/QuickTime; codecs=avc1"), "com.apple.quicktime-movie");
  EXPECT_EQ(preferredTypeIdentifierForMIMEType("application/vnd.apple.mpegURL"), "public.m3u-playlist");
  EXPECT_EQ(preferredTypeIdentifierForMIMEType("text/html"), std::nullopt);
  EXPECT_EQ(preferredTypeIdentifierForMIMEType(""), std::nullopt);
}

}  // namespace
}  // namespace tvx
