/*
 * Checks the label factory against a view that is deliberately offset: its frame starts at x 40,
 * so the middle of its bounds (160) differs from the middle of its frame (200). A loop covers
 * text, size and position, and a final label covers the look and the text rectangle.
 */
#include "web/TVXTestLabel.h"

#include <gtest/gtest.h>

#include "testing/PlatformTest.h"

namespace {

class TestLabelTest : public tvx::testing::PlatformTest {};

TEST_F(TestLabelTest, LabelForAView) {
  auto view = tvx::View::create(tvx::Rect(40, 0, 320, 50));
  struct Case {
    std::optional<std::string> text;
    std::string shown;
  } cases[] = {{std::nullopt, "Test mode"}, {"", ""}, {"Test ad: banner", "Test ad: banner"}};
  for (const auto& c : cases) {
    auto label = TVXTestAdLabelForRendering(view, c.text);
    EXPECT_EQ(label->text(), c.shown);
    tvx::Size text = tvx::Label::estimatedTextSize(c.shown, 15);
    EXPECT_EQ(label->frame().size, (tvx::Size{text.width + 32, text.height + 16})) << c.shown;
    EXPECT_EQ(label->center().x, 160);  // the middle of the view's bounds, not of its frame
    EXPECT_EQ(label->center().y, label->frame().size.height / 2 + 4);
    EXPECT_FALSE(label->superview());
  }
  auto label = TVXTestAdLabelForRendering(view, std::nullopt);
  EXPECT_EQ(label->backgroundColor(), tvx::Color::fromRGBA8(32, 33, 36));
  EXPECT_EQ(label->textColor(), tvx::Color::fromRGBA8(218, 220, 224));
  EXPECT_EQ(label->fontSize(), 15);
  // 37 is 1 + 4 + 32, the left, right and bottom flexible margins, so width, height and top margin
  // stay fixed.
  EXPECT_EQ(label->autoresizingMask(), 37u);
  EXPECT_EQ(label->layerStyle().cornerRadius, 4);
  EXPECT_EQ(label->layerStyle().shadowOffset, (tvx::Size{0, 1}));
  EXPECT_EQ(label->layerStyle().shadowRadius, 2);
  EXPECT_EQ(label->layerStyle().shadowOpacity, 0.4);
  // The insets take 16 from each side and 8 from top and bottom, hence 32 and 16 in total.
  EXPECT_EQ(label->drawTextInRect(label->bounds()),
            tvx::Rect(16, 8, label->bounds().size.width - 32, label->bounds().size.height - 16));
}

}  // namespace
