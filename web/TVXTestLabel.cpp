/*
 * Builds a padded text label and styles it for test ads. The padding enters twice from the same
 * constant: the size methods add it around the text, and drawTextInRect takes it off again, so the
 * text rectangle of a fitted label is as large as the text.
 */
#include "web/TVXTestLabel.h"

#include "platform/foundation/ThreadChecks.h"
#include "platform/uikit/MainThreadObject.h"

std::shared_ptr<TVXTestLabel> TVXTestLabel::create() {
  TVX_CHECK_MAIN_THREAD();
  return tvx::adoptMainThreadObject(new TVXTestLabel());
}

tvx::Rect TVXTestLabel::drawTextInRect(const tvx::Rect& rect) {
  lastTextDrawingRect_ = tvx::insetRect(rect, kTextInsets);
  return lastTextDrawingRect_;
}

tvx::Size TVXTestLabel::intrinsicContentSize() const {
  tvx::Size text = tvx::Label::intrinsicContentSize();
  return {text.width + kTextInsets.left + kTextInsets.right, text.height + kTextInsets.top + kTextInsets.bottom};
}

// The proposed size is ignored, so a narrow limit does not shrink the label.
tvx::Size TVXTestLabel::sizeThatFits(tvx::Size) const { return intrinsicContentSize(); }

std::shared_ptr<TVXTestLabel> TVXTestAdLabelForRendering(const tvx::ViewRef& view, const std::optional<std::string>& text) {
  TVX_CHECK_MAIN_THREAD();
  auto label = TVXTestLabel::create();
  label->setBackgroundColor(tvx::Color::fromRGBA8(32, 33, 36));
  TVXTestLabel::LayerStyle style;
  style.cornerRadius = 4;
  style.shadowColor = tvx::Color::black();
  style.shadowOffset = {0, 1};
  style.shadowRadius = 2;
  style.shadowOpacity = 0.4;
  label->setLayerStyle(style);
  label->setTextColor(tvx::Color::fromRGBA8(218, 220, 224));
  label->setText(text ? *text : "Test mode");
  label->setFontSize(15);
  label->setAutoresizingMask(tvx::ViewAutoresizingFlexibleLeftMargin | tvx::ViewAutoresizingFlexibleRightMargin |
                             tvx::ViewAutoresizingFlexibleBottomMargin);
  // Comes after the text and font size, because the fitted size depends on both.
  label->sizeToFit();
  double midX = view ? view->bounds().midX() : label->center().x;
  // Only the centre moves, so the fitted size stays. Bounds 320 wide give x 160; the 4 points push
  // the label down from where fitting left it.
  label->setCenter(tvx::Point{midX, label->center().y + 4});
  return label;
}
