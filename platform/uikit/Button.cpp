/*
 * Keeps images and titles per control state and derives the button's natural size from the current
 * one plus its insets. Setters invalidate that size so layout asks again.
 */
#include "platform/uikit/Button.h"

#include "platform/uikit/Label.h"

namespace tvx {

void Button::setImage(const ImageRef& image, ControlState state) {
  if (image) {
    images_[state] = image;
  } else {
    // Removing the entry, not storing null, lets this state fall back to the normal image.
    images_.erase(state);
  }
  invalidateIntrinsicContentSize();
}

ImageRef Button::imageForState(ControlState state) const {
  auto it = images_.find(state);
  if (it == images_.end()) it = images_.find(kControlStateNormal);
  return it == images_.end() ? nullptr : it->second;
}

void Button::setTitle(const std::string& title, ControlState state) {
  titles_[state] = title;
  invalidateIntrinsicContentSize();
}

std::string Button::titleForState(ControlState state) const {
  auto it = titles_.find(state);
  if (it == titles_.end()) it = titles_.find(kControlStateNormal);
  return it == titles_.end() ? "" : it->second;
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentEdgeInsets_ = insets;
  invalidateIntrinsicContentSize();
}

Size Button::intrinsicContentSize() const {
  Size content;
  // An image wins over a title: 20 points wide with insets of 5 on each side gives 30. Without
  // either, only the insets count.
  if (auto image = currentImage()) {
    content = image->size();
  } else if (auto title = currentTitle(); !title.empty()) {
    content = Label::estimatedTextSize(title, 15);
  }
  return Size{content.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
              content.height + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
}

}  // namespace tvx
