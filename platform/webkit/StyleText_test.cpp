// How layout reads a style attribute's text: the declarations as the DOM script splits and
// trims them, then display, position, offsets and lengths.
#include "platform/webkit/engine/StyleText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tvx::engine {
namespace {

// A style as one line: display (or "-"), none, flow, left, top, width, height ("-" when unset).
std::string describe(const LayoutStyle& s) {
  auto number = [](double d) {
    if (std::isnan(d)) return std::string("NaN");
    std::string t = std::to_string(d);
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
    return t;
  };
  auto length = [&](const std::optional<double>& d) { return d ? number(*d) : std::string("-"); };
  const char* flow = s.flow == Flow::Out ? "out" : s.flow == Flow::Relative ? "relative" : "static";
  return std::string(s.hasDisplay ? (s.none ? "none" : "shown") : "-") + " " + flow + " " + number(s.left) + " " + number(s.top) +
         " " + length(s.width) + " " + length(s.height);
}

std::string readLatin1(const std::string& text) {
  return describe(layoutStyleOfText(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

TEST(StyleTextTest, DeclarationsReadAsTheScriptReadsThem) {
  struct Case {
    const char* text;
    const char* style;
  } cases[] = {
      {"", "- static 0 0 - -"},
      {"height:20px", "- static 0 0 - 20"},
      {"  HEIGHT : 20px ; Width:\xa0" "10\t", "- static 0 0 10 20"},  // names fold, values trim (no-break space)
      {"display:none", "none static 0 0 - -"},
      {"display:NONE", "shown static 0 0 - -"},  // values keep their case
      {"display: none !important", "none static 0 0 - -"},
      {"display:none!important;width:10px ! important", "none static 0 0 - -"},
      {"display:block;display:none", "none static 0 0 - -"},  // the later declaration wins
      {"display:none;display:", "- static 0 0 - -"},
      {"position:absolute;left:5px;top:-3px", "- out 5 -3 - -"},
      {"position:fixed", "- out 0 0 - -"},
      {"position:relative;left:1.5", "- relative 1.5 0 - -"},
      {"position:Absolute;left:4px", "- static 4 0 - -"},
      {"width:.;height:1.2.3px", "- static 0 0 NaN 1.2"},
      {"left:abc;top:.", "- static 0 0 - -"},  // offsets that are not numbers count as 0
      {"height:5px;height:bad", "- static 0 0 - -"},
      {"x:1;;:2;height;height 3px", "- static 0 0 - -"},
      {"height:a:b;width:1px:2", "- static 0 0 - -"},  // a value runs from the first colon
      {"--height:5px;heights:5px", "- static 0 0 - -"},
  };
  for (const auto& c : cases) EXPECT_EQ(readLatin1(c.text), c.style) << c.text;
}

TEST(StyleTextTest, TwoByteTextFoldsOnlyASCIIAndTrimsUnicodeSpace) {
  struct Case {
    std::u16string text;
    const char* style;
  } cases[] = {
      {u"\u2003height\u3000:\u2028 7px\ufeff", "- static 0 0 - 7"},
      {u"w\u0130dth:5px;height:\u0665px", "- static 0 0 - -"},  // a dotted capital I and an Arabic digit are no match
      {u"display:\u00e9", "shown static 0 0 - -"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(layoutStyleOfText(c.text.data(), c.text.size())), c.style);
}

}  // namespace
}  // namespace tvx::engine
