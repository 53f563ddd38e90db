/*
 * These tests pin down the dynamic Value type and its JSON reader and writer. Text is parsed,
 * checked for the kind and content of its parts and written back, while other cases build values
 * by hand and compare the output with fixed strings or with what nlohmann::json prints. Limits get
 * most of the attention: integers beyond double precision, nesting depth, broken UTF-8, NUL bytes
 * and non-finite numbers. Compile-time assertions fix which pointer types may become a Value. The
 * tests share no state and can run in any order.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <type_traits>

namespace tvx {
namespace {

TEST(ValueTest, JSONRoundTripKeepsKinds) {
  const std::string text =
      R"({"b":true,"f":false,"i":1,"neg":-42,"d":1.5,"big":9007199254740993,"s":"h\u00e9llo \u65e5\u672c \ud83d\ude00","a":[1,true,null,"x"],"o":{}})";
  auto v = parseJSON(text);
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["b"].isBool());
  EXPECT_FALSE((*v)["b"].isInteger());
  EXPECT_TRUE((*v)["i"].isInteger());
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a parser that went through double
  // would give ...992 here.
  EXPECT_EQ((*v)["big"].integerValue(), 9007199254740993);
  EXPECT_TRUE((*v)["d"].isDouble());
  EXPECT_EQ((*v)["s"].stringValue(), "h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
  auto written = writeJSON(*v);
  ASSERT_TRUE(written);
  auto again = parseJSON(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
  // Equality alone would miss a lost kind, since a bool equals 1 or 0; hence the separate kind
  // check after the round trip.
  EXPECT_TRUE((*again)["f"].isBool());
}

TEST(ValueTest, BooleansAreNumbersThatKeepTheirKind) {
  for (bool b : {true, false}) {
    const Value v(b);
    const int n = b ? 1 : 0;
    EXPECT_EQ(v.kind(), Value::Kind::Bool);
    EXPECT_TRUE(v.isNumber());
    // The fallbacks 7 and 7.5 differ from both 0 and 1, so a bool that wrongly fell back would
    // show.
    EXPECT_EQ(v.integerValue(7), n);
    EXPECT_EQ(v.doubleValue(7.5), n);
    EXPECT_EQ(v, Value(n));
    EXPECT_EQ(Value(n), v);
    EXPECT_EQ(v, Value(double(n)));
    EXPECT_NE(v, Value(1 - n));
    EXPECT_NE(v, Value(b ? "1" : "0"));
    EXPECT_EQ(*writeJSON(Value::array({v, n})), b ? "[true,1]" : "[false,0]");
  }
  EXPECT_NE(Value(true), Value(2));
  EXPECT_NE(Value(true), Value(false));
  // Other numbers read as booleans by being non-zero.
  EXPECT_TRUE(Value(2).boolValue());
  EXPECT_TRUE(Value(-0.5).boolValue());
  // Zero is a number, so the answer is false and the fallback of true must not be used.
  EXPECT_FALSE(Value(0.0).boolValue(true));
  EXPECT_TRUE(Value("0").boolValue(true));  // not a number: the fallback
}

// Escaped lone surrogates are JSON (script engines write them) and read as U+FFFD; pairs and
// escaped backslashes before a "u" stay as they are.
TEST(ValueTest, EscapedLoneSurrogatesReadAsReplacementCharacters) {
  struct Case {
    const char* json;
    const char* text;
  };
  // Raw literals let the parser see the escapes. In the first case the expected text is split
  // before "b", because b is a hex digit and would otherwise be read as part of \xBD.
  const Case cases[] = {
      {R"("a\ud800b")", "a\xEF\xBF\xBD" "b"},
      {R"("\uDC00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud83d\ude00\ud800")", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {R"("\\ud800")", "\\ud800"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
  };
  for (const auto& c : cases) {
    auto parsed = parseJSON(c.json);
    ASSERT_TRUE(parsed) << c.json;
    EXPECT_EQ(parsed->stringValue(), c.text) << c.json;
  }
}

TEST(ValueTest, MalformedAndUnwritable) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\":}", "nul", "\"\xff\""}) EXPECT_FALSE(parseJSON(bad)) << bad;
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL and what follows it; a plain char pointer would end the
  // text there and hide the case.
  for (const std::string& nul : {"123\0"s, "{}\0garbage"s, "[1] \0"s, "\"a\0b\""s, "\0"s}) {
    EXPECT_FALSE(parseJSON(nul)) << nul.size();  // NUL is no JSON, even past the value
  }
  EXPECT_FALSE(parseJSON(std::string(100000, '[')));  // too deep, no stack overflow
  // Nesting: a value inside 512 containers reads, one inside 513 does not; malformed text is
  // reported as such, however deep.
  auto nested = [](int depth, std::string_view inner) { return std::string(depth, '[') + std::string(inner) + std::string(depth, ']'); };
  std::string error;
  // 513 brackets put the innermost array inside 512 others, just within the limit. Below, 511
  // arrays and a dictionary put the 1 inside 512 containers, and one more array makes it 513.
  EXPECT_TRUE(parseJSON(nested(513, "")));
  EXPECT_TRUE(parseJSON(nested(511, "{\"a\":1}")));
  EXPECT_FALSE(parseJSON(nested(512, "{\"a\":1}"), &error));
  EXPECT_EQ(error, "JSON nested too deeply");
  // This text is both too deep and malformed by its trailing comma; the syntax error has to win.
  EXPECT_FALSE(parseJSON(nested(600, "{}") + ",", &error));
  EXPECT_EQ(error, "malformed JSON text");
  // A key given twice keeps its last value, also beside a container.
  EXPECT_EQ(*parseJSON(R"({"a":1,"b":[{}],"a":{"c":2},"b":3})"), Value::dictionary({{"a", Value::dictionary({{"c", 2}})}, {"b", 3}}));
  EXPECT_FALSE(writeJSON(Value(Data::fromString("x"))));
  EXPECT_FALSE(writeJSON(Value(std::nan(""))));
  EXPECT_EQ(*writeJSON(Value(std::nan("")), {.lenient = true}), "null");
  EXPECT_EQ(*writeJSON(Value::dictionary({{"u", "a/b"}}), {.escapeSlashes = true}), R"({"u":"a\/b"})");
}

TEST(ValueTest, WritesScalarsAsTheJSONLibraryDoes) {
  using namespace std::string_literals;
  const std::string strings[] = {
      "plain", "", "a/b", "q\"b\\s", "\b\f\n\r\t", "\x01\x1f\x7f"s, "nul\0in"s, "h\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
      "bad \xff end", "cut \xe6\x97", "overlong \xc0\xaf", "surrogate \xed\xa0\x80", "past \xf4\x90\x80\x80 x",
  };
  for (const std::string& text : strings) {
    // Compact output, non-ASCII characters left as they are, and invalid UTF-8 replaced by U+FFFD
    // instead of throwing.
    std::string expected = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(*writeJSON(Value(text)), expected) << text;
    std::string slashes;
    for (char c : expected) slashes += c == '/' ? "\\/" : std::string(1, c);
    EXPECT_EQ(*writeJSON(Value(text), {.escapeSlashes = true}), slashes) << text;
  }
  // The list covers the sign of -0.0, the ".0" kept on whole doubles, the switch to exponent form
  // and the smallest denormal, 5e-324.
  for (double d : {0.0, -0.0, 3.0, 2.5, -1.25, 1e-05, 0.0001, 1e20, 1e300, 5e-324, 0.1, 123456789012345680.0}) {
    EXPECT_EQ(*writeJSON(Value(d)), nlohmann::json(d).dump()) << d;
  }
  for (int64_t i : {int64_t{0}, int64_t{-7}, INT64_MAX, INT64_MIN}) EXPECT_EQ(*writeJSON(Value(i)), std::to_string(i));
  // Whole doubles as integers, where an int64 holds them.
  const std::pair<double, const char*> whole[] = {{3.0, "3"}, {-0.0, "0"}, {2.5, "2.5"}, {1e18, "1000000000000000000"},
                                                  {9223372036854775808.0, "9.223372036854776e+18"}, {1e300, "1e+300"}};
  // 9223372036854775808.0 is 2^63, one more than INT64_MAX, so it keeps its double form, while
  // 1e18 fits and prints in full. The sign of -0.0 is lost as an integer.
  for (const auto& [d, text] : whole) EXPECT_EQ(*writeJSON(Value(d), {.wholeDoublesAsIntegers = true}), text) << d;
  Value nested = Value::dictionary({{"a", Value::array({1, Value::dictionary(), Value::array()})}, {"b", "x"}});
  // The expected layout comes from reparsing the compact form, so both sides hold the same data,
  // and the empty containers are compared too.
  EXPECT_EQ(*writeJSON(nested, {.pretty = true}), nlohmann::json::parse(*writeJSON(nested)).dump(2));
}

TEST(ValueTest, ValidJSONObjectsAreTheWritableOnes) {
  // Wraps an empty array depth times, giving depth + 1 levels: nested(100) has 101 and must be
  // writable, nested(600) has 601 and must not.
  auto nested = [](int depth) {
    Value v = Value::array();
    for (int i = 0; i < depth; ++i) v = Value::array({v});
    return v;
  };
  const std::pair<Value, bool> cases[] = {
      {Value(), true},
      {Value::dictionary({{"a", Value::array({1, 2.5, "x", true, Value()})}}), true},
      {Value(INFINITY), false},
      {Value::array({Value::dictionary({{"n", std::nan("")}})}), false},
      {Value::dictionary({{"d", Value(Data::fromString("x"))}}), false},
      {Value::array({Value(Date::fromTimeIntervalSince1970(1))}), false},
      {Value::array({Value(std::make_shared<Object>())}), false},
      {nested(100), true},
      {nested(600), false},
  };
  for (const auto& [value, valid] : cases) {
    EXPECT_EQ(isValidJSONObject(value), valid) << value.kindName();
    // The check and the writer have to agree on each case, so a caller can ask first and then rely
    // on the write.
    EXPECT_EQ(writeJSON(value).has_value(), valid) << value.kindName();
  }
}

// A raw pointer makes no Value (it would read as the bool "set"); objects come in shared_ptrs,
// text as char pointers.
static_assert(!std::is_constructible_v<Value, Object*>);
static_assert(!std::is_constructible_v<Value, const Value*>);
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(!std::is_constructible_v<Value, void (*)()>);
static_assert(!std::is_convertible_v<Object*, Value>);
static_assert(std::is_constructible_v<Value, std::shared_ptr<Object>>);
// nullptr has its own type and does not match the deleted pointer template, so it still makes a
// null value.
static_assert(std::is_constructible_v<Value, std::nullptr_t>);
static_assert(std::is_constructible_v<Value, bool>);

TEST(ValueTest, CopyOnWriteAndNilSafeAccess) {
  char text[] = "text";
  char* mutableText = text;
  EXPECT_EQ(Value(mutableText), Value("text"));
  // The cast matters: a null char pointer gives an empty string, while a bare nullptr would give a
  // null Value.
  EXPECT_EQ(Value(static_cast<const char*>(nullptr)), Value(""));

  Value a = Value::dictionary({{"k", 1}});
  Value b = a;
  b.set("k", 2);
  EXPECT_EQ(a["k"].integerValue(), 1);
  EXPECT_EQ(b["k"].integerValue(), 2);
  // Each failed lookup yields a null value that can be indexed again, so a chain of lookups needs
  // no checks in between.
  EXPECT_TRUE(a["missing"]["deeper"][3].isNull());
  EXPECT_EQ(Value("x").integerValue(7), 7);
  EXPECT_EQ(Value(1e300).integerValue(), INT64_MAX);
  EXPECT_EQ(Value(18446744073709551615ull).integerValue(), INT64_MAX);
}

}  // namespace
}  // namespace tvx
