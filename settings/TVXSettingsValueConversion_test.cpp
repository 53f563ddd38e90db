/*
 * Pins the conversion rules with tables of input and expected result. Text goes through the
 * foundation functions and the settings wrappers side by side, so the two cannot drift apart
 * unnoticed. Further tests cover values that are numbers already, and the text form of each kind,
 * including the way back from text to double.
 */
#include "settings/TVXSettingsValueConversion.h"

#include "foundation/TVXNumberConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(TVXSettingsValueConversionTest, TextReadsAsNumbersAndBooleans) {
  // The three readings of one text may differ. "1.5e3" is 1 as an integer, because that reading
  // stops at the point, but 1500 as a double; "0.5" is false although its double is not zero.
  struct Case {
    const char* text;
    int64_t integer;
    double real;
    bool flag;
  };
  const Case cases[] = {
      {"", 0, 0.0, false},
      {"abc", 0, 0.0, false},
      {"  42xyz", 42, 42.0, true},
      {"\t\n-17", -17, -17.0, true},
      {"+8", 8, 8.0, true},
      {"0.5", 0, 0.5, false},
      {"007", 7, 7.0, true},
      {"00", 0, 0.0, false},
      {"-0", 0, -0.0, false},
      {"1.5e3", 1, 1500.0, true},
      {"2e", 2, 2.0, true},
      {".25", 0, 0.25, false},
      {"-.", 0, 0.0, false},
      {"true", 0, 0.0, true},
      {"YES", 0, 0.0, true},
      {"yes", 0, 0.0, true},
      {"T", 0, 0.0, true},
      {"false", 0, 0.0, false},
      {"no", 0, 0.0, false},
      {"inf", 0, 0.0, false},
      {"0x10", 0, 0.0, false},
      {"9223372036854775807", kMax, 9223372036854775807.0, true},
      {"9223372036854775808", kMax, 9223372036854775808.0, true},
      {"99999999999999999999999", kMax, 1e23, true},
      {"-9223372036854775808", kMin, -9223372036854775808.0, true},
      {"-99999999999999999999999", kMin, -1e23, true},
      {"1e999", 1, HUGE_VAL, true},
      {"-1e999", -1, -HUGE_VAL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tvx::integerFromString(c.text), c.integer);
    // This comparison allows a few units in the last place and treats -0.0 and 0.0 as equal, so
    // the "-0" row does not check the sign. Equal infinities pass, as the "1e999" row needs.
    EXPECT_DOUBLE_EQ(tvx::doubleFromString(c.text), c.real);
    EXPECT_EQ(tvx::boolFromString(c.text), c.flag);
    EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(c.text)), c.integer);
    EXPECT_EQ(tvx::settingsBoolValue(tvx::Value(c.text)), c.flag);
  }
}

TEST(TVXSettingsValueConversionTest, NumbersConvertAsNumbersAndSaturate) {
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(0.15)), 0);
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(-2.9)), -2);
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(1e300)), kMax);
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(-1e300)), kMin);
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(std::numeric_limits<double>::quiet_NaN())), 0);
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value(true)), 1);
  EXPECT_DOUBLE_EQ(tvx::settingsDoubleValue(tvx::Value(7)), 7.0);
  // The number 0.5 is true, unlike the text "0.5" in the table above.
  EXPECT_TRUE(tvx::settingsBoolValue(tvx::Value(0.5)));
  EXPECT_FALSE(tvx::settingsBoolValue(tvx::Value(0)));
  EXPECT_FALSE(tvx::settingsBoolValue(tvx::Value::array({1})));
  EXPECT_EQ(tvx::settingsLongLongValue(tvx::Value()), 0);
}

TEST(TVXSettingsValueConversionTest, DescriptionsOfEachKind) {
  EXPECT_EQ(tvx::settingsDescription(tvx::Value(true)), "1");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value(false)), "0");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value(-12)), "-12");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value(60.0)), "60");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value(0.15)), "0.15");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value("text")), "text");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value::dictionary({{"a", tvx::Value::array({1, "x/y"})}})),
            R"({"a":[1,"x\/y"]})");
  EXPECT_EQ(tvx::settingsDescription(tvx::Value()), "");
  // Asks settingsStringValue, because settingsDescription would turn the missing text into "" and
  // hide the difference.
  EXPECT_FALSE(tvx::settingsStringValue(tvx::Value(tvx::Date::fromTimeIntervalSince1970(1))));
  EXPECT_FALSE(tvx::settingsStringValue(tvx::Value::array({tvx::Value(tvx::Data())})));
  // Whatever a double prints as reads back as the same double.
  for (double d : {0.1, 1.0 / 3.0, 1e21, -2.5e-7, 123456789.125}) {
    // Compared exactly, not within a tolerance. 1e21 is whole but above the 1e15 limit, so it
    // takes the shortest-text path like the fractions.
    EXPECT_EQ(tvx::doubleFromString(tvx::settingsDescription(tvx::Value(d))), d);
  }
}

}  // namespace
