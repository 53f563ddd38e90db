/*
 * Pins down how the collection helpers treat mixed, missing and nil values, together with the
 * string-to-number conversions that the typed reads depend on. Tables drive the reads and
 * conversions, with one row giving the integer, double and boolean answers for the same input. The
 * remaining tests change small collections step by step and compare the whole result, so the order
 * of the calls within them matters.
 */
#include "foundation/TVXCollections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "foundation/TVXNumberConversion.h"

namespace {

using tvx::Value;

TEST(TVXCollectionsTest, TypedLookupsOverWrongTypesAndMissingKeys) {
  Value d = Value::dictionary({{"int", 12},
                               {"double", 2.75},
                               {"negative", -2.75},
                               {"string12", "12"},
                               {"stringFloat", " 3.5e2xyz"},
                               {"text", "abc"},
                               {"yes", true},
                               {"no", false},
                               {"array", Value::array({1})},
                               {"dict", Value::dictionary({{"a", 1}})},
                               {"null", Value()}});
  struct Case {
    const char* key;
    int64_t integer;
    double number;
    bool boolean;
  };
  // The defaults -7 and -7.5 match no stored value, so a row showing them proves the fallback was
  // taken. " 3.5e2xyz" gives 3 as an integer, where reading stops at the point, but 350 as a
  // double, where the exponent counts. Doubles lose their fraction toward zero: -2.75 becomes -2.
  const Case cases[] = {
      {"int", 12, 12, true},          {"double", 2, 2.75, true},      {"negative", -2, -2.75, true},
      {"string12", 12, 12, true},     {"stringFloat", 3, 350, true},  {"text", 0, 0, false},
      {"yes", 1, 1, true},            {"no", 0, 0, false},            {"array", -7, -7.5, false},
      {"dict", -7, -7.5, false},      {"null", -7, -7.5, false},      {"missing", -7, -7.5, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVXIntegerForKeyWithDefaultValue(d, c.key, -7), c.integer) << c.key;
    EXPECT_EQ(TVXDoubleForKeyWithDefaultValue(d, c.key, -7.5), c.number) << c.key;
    EXPECT_EQ(TVXBoolForKey(d, c.key), c.boolean) << c.key;
    // Repeats the read through the Dictionary overload, which must agree with the Value one.
    EXPECT_EQ(TVXIntegerForKeyWithDefaultValue(d.dictionaryValue(), c.key, -7), c.integer) << c.key;
  }

  EXPECT_TRUE(TVXObjectForKeyIfIsKindOfClass(d, "int", TVXClass::String).isNull());
  EXPECT_EQ(TVXObjectForKeyIfIsKindOfClass(d, "string12", TVXClass::String), Value("12"));
  EXPECT_EQ(TVXObjectForKeyIfIsKindOfClass(d, "double", TVXClass::Number), Value(2.75));
  // Booleans are numbers; a number is no boolean.
  EXPECT_EQ(TVXObjectForKeyIfIsKindOfClass(d, "yes", TVXClass::Number), Value(true));
  // Value(true) equals Value(1), so the comparison above can't tell whether the boolean kept its
  // kind; this check can.
  EXPECT_TRUE(TVXObjectForKeyIfIsKindOfClass(d, "yes", TVXClass::Number).isBool());
  EXPECT_TRUE(TVXObjectForKeyIfIsKindOfClass(d, "int", TVXClass::Boolean).isNull());
  EXPECT_TRUE(TVXObjectForKeyIfIsKindOfClass(d, "dict", TVXClass::Array).isNull());
  EXPECT_TRUE(TVXObjectForKeyIfIsKindOfClass(d, "missing", TVXClass::String).isNull());
  EXPECT_TRUE(TVXObjectForKeyIfIsKindOfClass(Value("not a dictionary"), "int", TVXClass::Number).isNull());

  auto object = std::make_shared<tvx::Error>("d", 1);
  Value withObject = Value::dictionary({{"o", Value(object)}});
  EXPECT_EQ(TVXObjectForKeyIfIsKindOfClass<tvx::Error>(withObject, "o"), object);
  // The stored 12 is a number and not an object reference, so the cast gives nullptr.
  EXPECT_EQ(TVXObjectForKeyIfIsKindOfClass<tvx::Error>(d, "int"), nullptr);
}

TEST(TVXCollectionsTest, StringsReadAsNumbers) {
  struct Case {
    const char* text;
    int64_t integer;
    double number;
    bool boolean;
  };
  // The three readings are independent: "YES" is true but 0 as a number, and "-.5e1" is -5 as a
  // double but 0 as an integer. Integers beyond 64 bits stop at the nearest limit, while the
  // double keeps the magnitude, 1e20.
  const Case cases[] = {
      {"  42abc", 42, 42, true},
      {"-17", -17, -17, true},
      {"+5", 5, 5, true},
      {"", 0, 0, false},
      {"abc", 0, 0, false},
      {"YES", 0, 0, true},
      {"true", 0, 0, true},
      {"no", 0, 0, false},
      {"false", 0, 0, false},
      {"007", 7, 7, true},
      {"-0009", -9, -9, true},
      {"0", 0, 0, false},
      {"1.9", 1, 1.9, true},
      {"-.5e1", 0, -5, false},
      {"99999999999999999999", INT64_MAX, 1e20, true},
      {"-99999999999999999999", INT64_MIN, -1e20, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tvx::integerFromString(c.text), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(tvx::doubleFromString(c.text), c.number) << c.text;
    EXPECT_EQ(tvx::boolFromString(c.text), c.boolean) << c.text;
  }
  // The lowest integer has a magnitude one greater than INT64_MAX, so its digits don't fit in a
  // positive int64_t.
  EXPECT_EQ(tvx::integerFromString("-9223372036854775808"), INT64_MIN);
  // Doubles don't stop at the largest finite value: too large an exponent gives infinity, and too
  // small a one gives zero.
  EXPECT_TRUE(std::isinf(tvx::doubleFromString("1e999")));
  EXPECT_EQ(tvx::doubleFromString("1e-999"), 0.0);
}

TEST(TVXCollectionsTest, NilSafeSettersChangeNothingOnNil) {
  tvx::Dictionary d{{"k", 1}};
  TVXMutableDictionarySetObjectForKey(d, "k", Value());
  EXPECT_EQ(d.at("k"), Value(1));
  // An empty shared_ptr converts to a null Value, so it too leaves the existing entry alone.
  TVXMutableDictionarySetObjectForKey(d, "k", std::shared_ptr<tvx::Error>());
  EXPECT_EQ(d.at("k"), Value(1));
  TVXMutableDictionarySetObjectForKey(d, "k", "v");
  EXPECT_EQ(d.at("k"), Value("v"));
  TVXMutableDictionaryRemoveObjectForKey(d, "k");
  EXPECT_TRUE(d.empty());

  Value info;  // a null Value becomes a dictionary; other kinds are left alone
  TVXMutableDictionarySetObjectForKey(info, "a", 1);
  EXPECT_EQ(info, Value::dictionary({{"a", 1}}));
  Value text = "text";
  TVXMutableDictionarySetObjectForKey(text, "a", 1);
  EXPECT_EQ(text, Value("text"));

  Value array;
  TVXMutableArrayAddObject(array, 1);
  // The null is dropped between two real additions, which leaves [1, 1, 2]; the removal below then
  // takes out both ones.
  TVXMutableArrayAddObject(array, Value());
  TVXMutableArrayAddObject(array, 1);
  TVXMutableArrayAddObject(array, 2);
  EXPECT_EQ(array, Value::array({1, 1, 2}));
  TVXMutableArrayRemoveObject(array, 1);
  EXPECT_EQ(array, Value::array({2}));

  std::vector<std::shared_ptr<tvx::Error>> errors;
  // A bare nullptr compiles because the element type is deduced from the vector alone, and the
  // argument is then converted to it.
  TVXMutableArrayAddObject(errors, nullptr);
  EXPECT_TRUE(errors.empty());

  std::set<std::shared_ptr<tvx::Object>> set;
  TVXMutableSetAddObject(set, nullptr);
  EXPECT_TRUE(set.empty());
  auto o = std::make_shared<tvx::Object>();
  TVXMutableSetAddObject(set, o);
  // The set and hash table helpers accept the same containers, so an element added through one can
  // be removed through the other.
  TVXHashTableRemoveObject(set, o);
  EXPECT_TRUE(set.empty());

  std::map<std::string, std::weak_ptr<tvx::Object>> table;
  // A weak_ptr that never had an owner counts as expired, so "gone" is not stored. The "live"
  // entry is accepted because `o` still owns its object.
  TVXMapTableSetObjectForKey(table, std::string("gone"), std::weak_ptr<tvx::Object>());
  TVXMapTableSetObjectForKey(table, std::string("live"), std::weak_ptr<tvx::Object>(o));
  EXPECT_EQ(table.size(), 1u);
}

TEST(TVXCollectionsTest, MergeRecursesIntoDictionariesAndReplacesOtherValues) {
  Value target = Value::dictionary({{"k", Value::dictionary({{"c", 2}, {"n", Value::dictionary({{"x", 1}})}})},
                                    {"d", 3},
                                    {"list", Value::array({1, 2})}});
  const Value original = target;
  Value nested = target["k"];
  // Under k, b is added and c stays, while n is merged one level deeper into {x: 1, y: 2}. The
  // list is replaced by [3] and not joined to [1, 2], and d is untouched because the source lacks
  // it.
  TVXMutableDictionaryMergeWithDictionary(
      target, Value::dictionary({{"k", Value::dictionary({{"b", 1}, {"n", Value::dictionary({{"y", 2}})}})},
                                 {"list", Value::array({3})}}));
  EXPECT_EQ(target, Value::dictionary({{"k", Value::dictionary({{"b", 1}, {"c", 2},
                                                                 {"n", Value::dictionary({{"x", 1}, {"y", 2}})}})},
                                       {"d", 3},
                                       {"list", Value::array({3})}}));
  EXPECT_EQ(nested, original["k"]);  // the old nested dictionary is not changed

  // A number in the source displaces the whole nested dictionary, since merging needs a dictionary
  // on both sides.
  TVXMutableDictionaryMergeWithDictionary(target, Value::dictionary({{"k", 5}}));
  EXPECT_EQ(target["k"], Value(5));
}

TEST(TVXCollectionsTest, EqualityAndIteration) {
  EXPECT_TRUE(TVXIsEqual(Value(), Value()));
  // Null is tried on each side because TVXIsEqual handles a null first argument in a branch of its
  // own.
  EXPECT_FALSE(TVXIsEqual(Value(), Value(1)));
  EXPECT_FALSE(TVXIsEqual(Value(1), Value()));
  EXPECT_TRUE(TVXIsEqual(Value(1), Value(1.0)));
  EXPECT_TRUE(TVXIsEqual(Value(true), Value(1)));
  EXPECT_TRUE(TVXIsEqual(Value(0.0), Value(false)));
  // A boolean compares as 0 or 1 and not by truthiness, so true differs from 2.
  EXPECT_FALSE(TVXIsEqual(Value(true), Value(2)));

  std::vector<std::string> seen;
  // The number and the empty array are skipped without ending the loop, so "b" is still reached.
  TVXIterateArrayIfIsKindOfClass(Value::array({"a", 1, "b", Value::array()}), TVXClass::String,
                                 [&](const Value& v) { seen.push_back(v.stringValue()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  // The array holds a matching element, so without the check for a missing block the empty
  // std::function would be called and throw.
  TVXIterateArrayIfIsKindOfClass(Value::array({"a"}), TVXClass::String, nullptr);
}

}  // namespace
