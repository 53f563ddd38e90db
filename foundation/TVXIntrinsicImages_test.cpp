#include "foundation/TVXIntrinsicImages.h"

#include <gtest/gtest.h>

namespace {

// Decodes the image's own PNG again, so that the stored data is what is checked.
tvx::ImageRef roundTrip(const tvx::ImageRef& image) {
  EXPECT_TRUE(image);
  auto decoded = tvx::Image::imageWithData(image->pngData(), image->scale());
  EXPECT_TRUE(decoded);
  return decoded;
}

void expectPixel(const tvx::ImageRef& image, size_t x, size_t y, int r, int g, int b, double alpha) {
  tvx::Color c = image->pixelAt(x, y);
  EXPECT_NEAR(c.alpha, alpha, 0.02) << x << "," << y;
  if (alpha == 0) return;
  EXPECT_NEAR(c.red * 255, r, 2) << x << "," << y;
  EXPECT_NEAR(c.green * 255, g, 2) << x << "," << y;
  EXPECT_NEAR(c.blue * 255, b, 2) << x << "," << y;
}

TEST(TVXIntrinsicImagesTest, BrowserArrowsPointLeftAndRight) {
  auto back = roundTrip(TVXIntrinsicImageBrowserBackButton());
  auto forward = roundTrip(TVXIntrinsicImageBrowserForwardButton());
  for (const auto& image : {back, forward}) {
    EXPECT_EQ(image->pixelWidth(), 54u);
    EXPECT_EQ(image->pixelHeight(), 54u);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (tvx::Size{27, 27}));
    expectPixel(image, 0, 0, 0, 0, 0, 0);
    expectPixel(image, 27, 27, 255, 255, 255, 1);  // the shaft
    expectPixel(image, 27, 45, 0, 0, 0, 0);
  }
  // The head's upper stroke runs from the tip towards (x 24, y 16) on the left arrow, mirrored
  // on the right one.
  expectPixel(back, 19, 19, 255, 255, 255, 1);
  expectPixel(forward, 19, 19, 0, 0, 0, 0);
  expectPixel(forward, 34, 19, 255, 255, 255, 1);
  expectPixel(back, 34, 19, 0, 0, 0, 0);
  // Each call makes a new image.
  EXPECT_NE(TVXIntrinsicImageBrowserBackButton(), TVXIntrinsicImageBrowserBackButton());
}

TEST(TVXIntrinsicImagesTest, CloseButtonsByColourSetting) {
  struct Case {
    long color;
    size_t side;
    int discRGB;
    double discAlpha;
    int crossR, crossG, crossB;
  };
  for (const auto& c : {Case{1, 48, 0, 0.6, 255, 255, 255}, Case{2, 48, 255, 0.6, 32, 33, 36},
                        Case{3, 48, 255, 1, 32, 33, 36}, Case{0, 50, 0, 1, 255, 255, 255},
                        Case{7, 50, 0, 1, 255, 255, 255}}) {
    SCOPED_TRACE(c.color);
    auto image = roundTrip(TVXIntrinsicImageCloseButtonWithColor(c.color));
    ASSERT_EQ(image->pixelWidth(), c.side);
    ASSERT_EQ(image->pixelHeight(), c.side);
    EXPECT_EQ(image->scale(), 2);
    size_t mid = c.side / 2;
    expectPixel(image, 0, 0, 0, 0, 0, 0);                                  // outside the disc
    expectPixel(image, mid, mid, c.crossR, c.crossG, c.crossB, 1);         // where the strokes cross
    expectPixel(image, mid - 7, mid - 7, c.crossR, c.crossG, c.crossB, 1);  // along one stroke
    expectPixel(image, mid, 3, c.discRGB, c.discRGB, c.discRGB, c.discAlpha);
    bool ring = c.side == 50;
    // The default look has a white ring at radius 19 between the edge and the cross.
    expectPixel(image, mid, mid - 19, ring ? 255 : c.discRGB, ring ? 255 : c.discRGB, ring ? 255 : c.discRGB,
                ring ? 1 : c.discAlpha);
    expectPixel(image, mid, mid - 13, c.discRGB, c.discRGB, c.discRGB, c.discAlpha);
  }
}

TEST(TVXIntrinsicImagesTest, ImagesRejectDataThatIsNotPNG) {
  EXPECT_EQ(tvx::Image::imageWithData(tvx::Data::fromString("not a png"), 2), nullptr);
  EXPECT_EQ(tvx::Image::imageWithData(TVXIntrinsicImageBrowserBackButton()->pngData(), 0), nullptr);
  tvx::Data truncated = TVXIntrinsicImageBrowserBackButton()->pngData();
  truncated.mutableVector().resize(truncated.length() / 2);
  EXPECT_EQ(tvx::Image::imageWithData(truncated, 1), nullptr);
}

}  // namespace
