#include "platform/foundation/DecimalNumber.h"

#include <gtest/gtest.h>

namespace tvx {
namespace {

TEST(DecimalNumberTest, ReadsTextAndDoublesExactly) {
  struct Case {
    const char* text;
    std::optional<std::string> printed;
  } cases[] = {
      {"1.5", "1.5"}, {"-20", "-20"}, {"0.000001", "0.000001"}, {"2.5e-3", "0.0025"}, {"100.00", "100"},
      {"007", "7"},   {"0", "0"},     {"-0.0", "0"},            {"1e2", "100"},      {"", std::nullopt},
      {"1.2.3", std::nullopt},        {"abc", std::nullopt},    {"1e", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto number = DecimalNumber::fromString(c.text);
    ASSERT_EQ(number.has_value(), c.printed.has_value()) << c.text;
    if (number) {
      EXPECT_EQ(number->stringValue(), *c.printed) << c.text;
    }
  }
  // Doubles go through their shortest text, so a tenth is a tenth and equal numbers are equal.
  EXPECT_EQ(DecimalNumber::fromDouble(0.1)->stringValue(), "0.1");
  EXPECT_EQ(*DecimalNumber::fromDouble(1500000.0), DecimalNumber(15, 5));
  EXPECT_FALSE(DecimalNumber::fromDouble(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(DecimalNumber::fromValue(Value(true))->stringValue(), "1");
  EXPECT_FALSE(DecimalNumber::fromValue(Value("1")));
  DecimalNumber shifted = DecimalNumber(1500000).multiplyingByPowerOf10(-6);
  EXPECT_EQ(shifted, *DecimalNumber::fromString("1.5"));
  EXPECT_EQ(shifted.hash(), DecimalNumber::fromString("1.50")->hash());
  EXPECT_DOUBLE_EQ(shifted.doubleValue(), 1.5);
  // Long plain text reads back: zeros past the mantissa's digits only move the exponent.
  auto large = DecimalNumber::fromString("1e127");
  ASSERT_TRUE(large);
  EXPECT_EQ(DecimalNumber::fromString(large->stringValue()), large);
  EXPECT_FALSE(DecimalNumber::fromString("1e128"));
}

}  // namespace
}  // namespace tvx
