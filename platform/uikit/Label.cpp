/*
 * Estimates label sizes by arithmetic. Changing the text or font size invalidates the intrinsic
 * size but leaves the frame, which create fits once after setting the text.
 */
#include "platform/uikit/Label.h"

#include <cmath>

#include "platform/foundation/StringUTF16.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

std::shared_ptr<Label> Label::create(const std::string& text) {
  auto label = adoptMainThreadObject(new Label());
  label->setText(text);
  label->sizeToFit();
  return label;
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  invalidateIntrinsicContentSize();
}

void Label::setFontSize(double size) {
  fontSize_ = size;
  invalidateIntrinsicContentSize();
}

// Ten units at size 17 give ceil(93.5) = 94 by ceil(20.4) = 21.
Size Label::estimatedTextSize(const std::string& text, double fontSize) {
  if (text.empty()) return {};
  double units = static_cast<double>(utf16Length(text));
  return Size{std::ceil(units * fontSize * 0.55), std::ceil(fontSize * 1.2)};
}

Size Label::intrinsicContentSize() const { return estimatedTextSize(text_, fontSize_); }

}  // namespace tvx
