/*
 * Checks the normalised string over a table of odd inputs, then the number array behind it.
 */
#include "foundation/TVXVersionString.h"

#include <gtest/gtest.h>

namespace {

TEST(TVXVersionStringTest, Normalisation) {
  const std::pair<std::optional<std::string_view>, const char*> cases[] = {
      {"11.8", "11.8.0"},   {"1.2.3.4", "1.2.3"}, {"x.-2.7", "0.0.7"}, {std::nullopt, "0.0.0"},
      {"", "0.0.0"},        {" 4b.+5. 06", "4.5.6"}, {"1..2", "1.0.2"}, {"0.0.1", "0.0.1"},
      {"99999999999999999999.1", "9223372036854775807.1.0"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(TVXNormalizedVersionNumberStringForString(in), out) << in.value_or("(nil)");
  }
  // A missing component still yields an entry, hence three numbers from "7".
  tvx::Array numbers = TVXNormalizedNumbersFromVersionString("7");
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_TRUE(numbers[0].isInteger());
  EXPECT_EQ(numbers[0], tvx::Value(7));
}

}  // namespace
