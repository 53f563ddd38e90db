// A control with a title and an image per control state (the normal state's when a state has
// none). A touch up inside also sends the primary action. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/uikit/Control.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/MainThreadObject.h"

namespace tvx {

class Button : public Control {
 public:
  static std::shared_ptr<Button> create(const Rect& frame = Rect()) { return adoptMainThreadObject(new Button(frame)); }

  void setImage(const ImageRef& image, ControlState state = kControlStateNormal);
  ImageRef imageForState(ControlState state) const;
  ImageRef currentImage() const { return imageForState(state()); }
  void setTitle(const std::string& title, ControlState state = kControlStateNormal);
  std::string titleForState(ControlState state) const;
  std::string currentTitle() const { return titleForState(state()); }
  std::optional<Color> titleColor() const { return titleColor_; }
  void setTitleColor(std::optional<Color> color) { titleColor_ = color; }
  EdgeInsets contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);

  // The current image's size (or an estimate for the title) plus the content insets.
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size) const override { return intrinsicContentSize(); }

 protected:
  explicit Button(const Rect& frame = Rect()) : Control(frame) {}
  ControlEvents touchUpInsideEvents() const override {
    return kControlEventTouchUpInside | kControlEventPrimaryActionTriggered;
  }

 private:
  std::map<ControlState, ImageRef> images_;
  std::map<ControlState, std::string> titles_;
  std::optional<Color> titleColor_;
  EdgeInsets contentEdgeInsets_;
};

}  // namespace tvx
