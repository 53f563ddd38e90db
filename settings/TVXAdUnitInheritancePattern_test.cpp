#include "settings/TVXAdUnitInheritancePattern.h"

#include <gtest/gtest.h>

#include "testing/PlatformTest.h"

namespace {

using tvx::Value;

class TVXAdUnitInheritancePatternTest : public tvx::testing::PlatformTest {};

// A search that hits the time limit has no answer: an inclusion that times out covers nothing,
// and an exclusion that times out still excludes.
TEST_F(TVXAdUnitInheritancePatternTest, ASearchThatTimesOutNeverCovers) {
  const std::string runawayID = "/" + std::string(40, 'a') + "!";  // "(a+)+$" backtracks without end on it
  struct Case {
    const char* name;
    Value including;
    Value excluding;
    std::string adUnitID;
    bool covered;
  };
  const Case cases[] = {
      {"included", Value::array({"a"}), Value::array({"(a+)+$"}), "/ab", true},
      {"excluded", Value::array({"a"}), Value::array({"b"}), "/ab", false},
      {"exclusion times out", Value::array({"a"}), Value::array({"(a+)+$"}), runawayID, false},
      {"exclusion times out after one that finds nothing", Value::array({"a"}), Value::array({"z", "(a+)+$"}), runawayID,
       false},
      {"inclusion times out", Value::array({"(a+)+$"}), Value::array(), runawayID, false},
      {"inclusion times out before one that matches", Value::array({"(a+)+$", "a"}), Value::array(), runawayID, false},
  };
  for (const Case& c : cases) {
    auto pattern = TVXAdUnitInheritancePattern::create(
        Value::dictionary({{"effective_ad_unit_id", "/anc"}, {"including", c.including}, {"excluding", c.excluding}}));
    ASSERT_TRUE(pattern) << c.name;
    EXPECT_EQ(pattern->isAncestorOfAdUnitID(c.adUnitID), c.covered) << c.name;
  }
}

}  // namespace
