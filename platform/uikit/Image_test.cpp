/*
 * Builds PNG files byte by byte to check that decoding weighs the claimed size against the
 * compressed length: a tiny file claiming a huge image must fail, while images that their data can
 * hold must decode.
 */
#include "platform/uikit/Image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvx {
namespace {

void appendBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The length field counts the data alone, but the CRC covers type and data together, so the two
// are joined first.
void appendChunk(std::string& out, const std::string& type, const std::string& data) {
  appendBigEndian(out, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  out += body;
  appendBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A well-formed PNG of the given size (8-bit RGBA) whose image data is `rows` zero bytes.
Data claimingPNG(uint32_t width, uint32_t height, size_t rows) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  // The explicit length keeps the zero bytes; as a plain literal the string would end after its
  // first two.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  appendChunk(png, "IHDR", header);
  const std::vector<Bytef> zeros(rows, 0);
  std::vector<Bytef> packed(compressBound(zeros.size()));
  uLongf packedSize = packed.size();
  EXPECT_EQ(compress(packed.data(), &packedSize, zeros.data(), zeros.size()), Z_OK);
  appendChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  appendChunk(png, "IEND", "");
  return Data(std::vector<uint8_t>(png.begin(), png.end()));
}

// A peak never falls, so the difference of two readings shows a buffer even if it was already
// freed.
long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ImageTest, SmallFileClaimingAHugeImageIsRefusedBeforeItsBufferIsMade) {
  const long before = peakResidentKilobytes();
  // 16384 is within the side limit, so the expansion check must refuse it: the rows need at least
  // 16384 * 2049 = 33,570,816 bytes, and under 100 bytes can expand to less than 103,200.
  Data png = claimingPNG(16384, 16384, 64);
  ASSERT_LT(png.length(), 100u);
  EXPECT_EQ(Image::imageWithData(png), nullptr);
  // Its pixel buffer would be 1 GiB.
  EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);
}

TEST(ImageTest, LargeImagesThatTheirDataCanHoldStillDecode) {
  // 2048x2048 of one colour compresses far beyond a bit per pixel.
  std::vector<uint8_t> rgba(size_t{2048} * 2048 * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 0xff;
  auto image = Image::imageWithPixels(2048, 2048, rgba);
  ASSERT_NE(image, nullptr);
  Data png = image->pngData();
  ASSERT_LT(png.length(), size_t{2048} * 2048 / 8);
  auto decoded = Image::imageWithData(png);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->rgba(), rgba);

  // A small image that the data does fill is unaffected.
  auto small = Image::imageWithData(claimingPNG(4, 4, 4 * (1 + 4 * 4)));
  // Four rows of one filter byte and 16 pixel bytes make the 68 bytes supplied.
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->pixelWidth(), 4u);
}

}  // namespace
}  // namespace tvx
