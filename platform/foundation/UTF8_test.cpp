#include "platform/foundation/UTF8.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

TEST(UTF8Test, Validity) {
  EXPECT_TRUE(isValidUTF8(""));
  EXPECT_TRUE(isValidUTF8("a\xC3\xA9\xF0\x9F\x98\x80"));  // é, U+1F600
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(isValidUTF8(bad)) << bad;  // cut, overlong, surrogate, past U+10FFFF, no lead
  }
}

TEST(UTF8Test, LowercasingIsUnicodeAndLocaleIndependent) {
  EXPECT_EQ(lowercased("MiXeD-09"), "mixed-09");
  EXPECT_EQ(lowercased("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  EXPECT_EQ(lowercased("I\xC4\xB0"), "i" "i\xCC\x87");              // İ grows to i + U+0307, not Turkish ı
  EXPECT_EQ(lowercased("AB\xFF" "C"), "ab\xFF" "c");                // invalid: ASCII letters only
  std::string grown, expected;
  for (int i = 0; i < 20; ++i) {
    grown += "\xC4\xB0";
    expected += "i\xCC\x87";
  }
  EXPECT_EQ(lowercased(grown), expected);  // longer than the text by more than a few units
}

TEST(UTF8Test, ASCIICaseInsensitiveEquality) {
  EXPECT_TRUE(equalsIgnoringASCIICase("Set-Cookie", "set-COOKIE"));
  EXPECT_FALSE(equalsIgnoringASCIICase("Set-Cookie", "Set-Cookie2"));
  EXPECT_FALSE(equalsIgnoringASCIICase("\xC3\x89", "\xC3\xA9"));  // É and é: only ASCII folds
  EXPECT_FALSE(equalsIgnoringASCIICase("[", "{"));                 // 0x5B and 0x7B differ by 0x20 too
}

}  // namespace
}  // namespace tvx
