/*
 * Checks writing, reading and safe conversion against exact text and exact error domain, code and
 * message. Tables of cases drive the failure tests, each with a fresh error so that one case
 * cannot pass on the result of another. The conversion test feeds its output to the writer, which
 * ties the two halves of the interface together.
 */
#include "foundation/TVXJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tvx::Value;

// Parse errors must come from a different domain, which is how the tests tell them from a wrong
// kind.
constexpr const char* kInternalDomain = "com.tavrix.morvik.internal";

TEST(TVXJSONTest, SerializeWritesCompactTextWithEscapedSlashes) {
  Value object = Value::dictionary({
      {"url", "https://a.example/p?q=1"},
      {"flags", Value::array({true, false, 1, 0, nullptr})},
      {"numbers", Value::array({2.5, 3.0, -4.0, 1e300, int64_t{9007199254740993}})},
      {"nested", Value::dictionary({{"s", "tab\t\"quote\" \xc3\xa9"}})},
  });
  tvx::ErrorRef error;
  auto text = TVXJSONSerialize(object, &error);
  ASSERT_TRUE(text);
  EXPECT_FALSE(error);
  // The expected keys are sorted, whatever order the literal above has. The raw string is broken
  // around the two bytes of the accented letter because escapes have no effect inside a raw
  // literal. 9007199254740993 is beyond the range where a double holds every whole number; passing
  // it through one would change its last digit. 3.0 loses its fraction, while 1e300 keeps an
  // exponent.
  EXPECT_EQ(*text,
            R"({"flags":[true,false,1,0,null],"nested":{"s":"tab\t\"quote\" )"
            "\xc3\xa9"
            R"("},"numbers":[2.5,3,-4,1e+300,9007199254740993],"url":"https:\/\/a.example\/p?q=1"})");
  // The text reads back to the same value, booleans keeping their kind.
  Value back = TVXJSONDeserializeDictionary(*text);
  EXPECT_EQ(back["url"], object["url"]);
  EXPECT_EQ(back["flags"], object["flags"]);
  // The kinds are asked for directly, so the check does not depend on whether equality tells true
  // from 1.
  EXPECT_TRUE(back["flags"][size_t{0}].isBool());
  EXPECT_TRUE(back["flags"][size_t{2}].isInteger());
}

TEST(TVXJSONTest, SerializeRejectsInvalidObjects) {
  // The first three fail on the top-level kind, the others on a member. The NaN sits two arrays
  // deep, so the refusal has to reach nested collections.
  const Value invalid[] = {
      Value("just a string"),
      Value(1),
      Value(),
      Value::array({tvx::Date::fromTimeIntervalSince1970(1)}),
      Value::dictionary({{"d", tvx::Data::fromString("x")}}),
      Value::array({Value::array({std::numeric_limits<double>::quiet_NaN()})}),
      Value::dictionary({{"inf", std::numeric_limits<double>::infinity()}}),
      Value::array({Value(tvx::Error::make("d", 1))}),
  };
  for (const Value& v : invalid) {
    tvx::ErrorRef error;
    EXPECT_FALSE(TVXJSONSerialize(v, &error)) << v.kindName();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kInternalDomain);
    EXPECT_EQ(error->code(), 22);
    EXPECT_EQ(error->localizedDescription(), "Invalid JSON.");
    EXPECT_FALSE(TVXJSONSerialize(v));  // no out-parameter
  }
  // An empty collection is still a valid top-level object.
  EXPECT_EQ(*TVXJSONSerialize(Value::array()), "[]");
}

TEST(TVXJSONTest, DeserializeChecksTheKindAsked) {
  struct Case {
    std::optional<std::string_view> text;
    bool dictionary;
    const char* wrongKind;  // nullptr: parse error expected, "": success, else the message
  };
  // The two texts with a zero byte are given a length, since a view made from the literal alone
  // would stop at that byte. "[1]" plus a zero byte, length 4, must fail although its first three
  // characters form a whole array.
  const Case cases[] = {
      {"[1]", true, "Invalid JSON object."},
      {"{}", false, "Invalid JSON array."},
      {"1", false, "Invalid JSON array."},
      {"\"s\"", true, "Invalid JSON object."},
      {"null", true, "Invalid JSON object."},
      {"", true, nullptr},
      {"{\"a\":", true, nullptr},
      {"[1,]", false, nullptr},
      {"[\"\xff\"]", false, nullptr},
      {std::string_view("[1]\0", 4), false, nullptr},
      {std::string_view("{}\0{}", 5), true, nullptr},
      {" {\"a\": [1]} ", true, ""},
      {"[true]", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.value_or("(nil)")));
    tvx::ErrorRef error;
    Value v = c.dictionary ? TVXJSONDeserializeDictionary(c.text, &error) : TVXJSONDeserializeArray(c.text, &error);
    // The pointer is tested first because the parse-error cases have no message to look into.
    if (c.wrongKind && !*c.wrongKind) {
      EXPECT_TRUE(c.dictionary ? v.isDictionary() : v.isArray());
      EXPECT_FALSE(error);
      continue;
    }
    EXPECT_TRUE(v.isNull());
    ASSERT_TRUE(error);
    if (c.wrongKind) {
      EXPECT_EQ(error->domain(), kInternalDomain);
      EXPECT_EQ(error->code(), 22);
      EXPECT_EQ(error->localizedDescription(), c.wrongKind);
    } else {
      // Only the domain is compared, so the test does not depend on the parser's wording.
      EXPECT_NE(error->domain(), kInternalDomain);
    }
  }
  tvx::ErrorRef error;
  EXPECT_TRUE(TVXJSONDeserializeArray(std::nullopt, &error).isNull());
  EXPECT_FALSE(error);
  // Malformed text with no place for the error must still give null.
  EXPECT_TRUE(TVXJSONDeserializeDictionary("[", nullptr).isNull());
  EXPECT_EQ(TVXJSONDeserializeDictionary(R"({"u":"a\/b"})")["u"].stringValue(), "a/b");
}

TEST(TVXJSONTest, SafeDictionaryConvertsWhatJSONCannotHold) {
  auto error = tvx::Error::withDescription("com.example", 7, "broken");
  Value input = Value::dictionary({
      {"s", "x"},
      {"b", true},
      {"n", nullptr},
      {"nan", std::numeric_limits<double>::quiet_NaN()},
      {"err", Value(error)},
      {"date", tvx::Date::fromTimeIntervalSince1970(0)},
      {"inner", Value::dictionary({{"list", Value::array({1, tvx::Data::fromString("ab"), Value(error)})}})},
  });
  // The copying form and the one that converts the given dictionary in place agree.
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "copy");
    // The in-place form consumes its argument, so it gets its own copy and both rounds start from
    // the same input.
    tvx::Dictionary safe = inPlace ? TVXJSONSafeDictionary(tvx::Dictionary(input.dictionaryValue())) : TVXJSONSafeDictionary(input);
    Value out(safe);
    EXPECT_TRUE(TVXJSONSerialize(out)) << "the result must be writable";
    EXPECT_EQ(out["s"], Value("x"));
    EXPECT_EQ(out["b"], Value(true));
    // contains tells a null that was kept from an entry that was dropped.
    EXPECT_TRUE(out.contains("n"));
    EXPECT_TRUE(out["nan"].isString());
    EXPECT_TRUE(out["date"].isString());
    EXPECT_EQ(out["err"], Value::dictionary({{"code", 7}, {"description", "broken"}, {"domain", "com.example"}}));
    // The list lies two levels down. Its length stays 3 because data and errors are converted, not
    // dropped, so the later elements keep their indexes.
    const Value& list = out["inner"]["list"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[size_t{0}], Value(1));
    EXPECT_TRUE(list[size_t{1}].isString());
    EXPECT_EQ(list[size_t{2}]["code"], Value(7));
  }
  EXPECT_TRUE(TVXJSONSafeDictionary(Value("not a dictionary")).empty());
}

}  // namespace
