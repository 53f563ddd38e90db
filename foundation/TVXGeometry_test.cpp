/*
 * Checks the conversion of rectangles and sizes to dictionaries and back, the rounding comparison,
 * and the colour parsing and packing of TVXColors.h. The cases share no state and need no fixture,
 * so their order does not matter. Unusable input is expected to give the zero value for geometry
 * and an empty optional for colour text.
 */
#include "foundation/TVXGeometry.h"

#include <gtest/gtest.h>

#include "foundation/TVXColors.h"

namespace {

using tvx::Value;

TEST(TVXGeometryTest, DictionariesAndBoxedRects) {
  const tvx::Rect rect(1, 2.5, 30, 40);
  EXPECT_EQ(TVXDictionaryFromCGRect(rect),
            Value::dictionary({{"x", 1.0}, {"y", 2.5}, {"width", 30.0}, {"height", 40.0}}));
  EXPECT_EQ(TVXCGSizeFromDictionary(TVXDictionaryFromCGSize({320, 50})), (tvx::Size{320, 50}));
  // One missing key gives the whole zero size, not a partial 320 by 0, and a height of the wrong
  // type counts the same as a missing one.
  EXPECT_EQ(TVXCGSizeFromDictionary(Value::dictionary({{"width", 320}})), tvx::Size());
  EXPECT_EQ(TVXCGSizeFromDictionary(Value::dictionary({{"width", 320}, {"height", Value::array()}})), tvx::Size());
  EXPECT_EQ(TVXCGSizeFromDictionary(Value()), tvx::Size());
  EXPECT_EQ(TVXCGRectFromValue(tvx::GeometryValue::withRect(rect)), rect);
  EXPECT_EQ(TVXCGRectFromValue(tvx::GeometryValue::withSize({3, 4})), tvx::Rect::zero());
  EXPECT_EQ(TVXCGRectFromValue(Value()), tvx::Rect::zero());
}

TEST(TVXGeometryTest, RoundingTowardZeroAtTheHalf) {
  // 1e300 lies far beyond the range of the integer types, so rounding by way of an integer cast
  // would break that case.
  const std::pair<double, double> cases[] = {{2.5, 2}, {-2.5, -2}, {2.6, 3}, {-2.6, -3}, {2.4, 2},
                                             {0.5, 0}, {-0.5, 0},  {3, 3},   {1e300, 1e300}};
  for (auto [in, out] : cases) EXPECT_EQ(TVXRoundToNearestOrTowardZero(in), out) << in;
  EXPECT_TRUE(TVXCGSizeApproximatelyEqualToSize({100.5, 50}, {100, 50}));
  // 100.6 rounds to 101 and differs from 100, while the 100.5 above drops to 100 and matches.
  EXPECT_FALSE(TVXCGSizeApproximatelyEqualToSize({100.6, 50}, {100, 50}));
  EXPECT_TRUE(TVXCGRectApproximatelyEqualToRect(tvx::Rect(0.4, 1.5, 10, 10), tvx::Rect(0, 1, 10, 10)));
  EXPECT_FALSE(TVXCGRectApproximatelyEqualToRect(tvx::Rect(0, 1.6, 10, 10), tvx::Rect(0, 1, 10, 10)));
}

TEST(TVXGeometryTest, Colours) {
  auto orange = TVXColorWith24BitRGBHexString("#FF8000");
  ASSERT_TRUE(orange);
  EXPECT_EQ(*orange, tvx::Color::fromRGBA(1, 128 / 255.0, 0, 1));
  // Not the three-digit shorthand for white: the digits are read as the number 0x000FFF, so red is
  // 0, green 15 and blue 255.
  EXPECT_EQ(*TVXColorWith24BitRGBHexString(" \n#fff"), tvx::Color::fromRGBA(0, 15 / 255.0, 1, 1));
  EXPECT_EQ(*TVXColorWith24BitRGBHexString("0x0000ff"), tvx::Color::fromRGBA(0, 0, 1, 1));
  EXPECT_EQ(*TVXColorWith24BitRGBHexString("#1FFFFFFFFF"), tvx::Color::fromRGBA(1, 1, 1, 1));
  for (auto text : {"", "#", "zz", "  # g1"}) EXPECT_FALSE(TVXColorWith24BitRGBHexString(text)) << text;
  EXPECT_FALSE(TVXColorWith24BitRGBHexString(std::nullopt));

  // 831182 is 0x0CAECE, whose bytes are 12, 174 and 206.
  EXPECT_EQ(TVXColorWith24BitRGBValueAndAlpha(831182, 0.5), tvx::Color::fromRGBA(12 / 255.0, 174 / 255.0, 206 / 255.0, 0.5));
  // Red is the highest byte and alpha the lowest; 0.5 * 255 = 127.5 becomes 0x7F, so the fraction
  // is dropped.
  EXPECT_EQ(TVX32BitRGBAValueWithColor(tvx::Color::fromRGBA(1, 0.5, 0, 1)), 0xFF7F00FFu);
  // Out-of-range components stay within their own byte.
  EXPECT_EQ(TVX32BitRGBAValueWithColor(tvx::Color::fromRGBA(1.2, -0.1, 0, 1)), 0xFF0000FFu);
}

}  // namespace
