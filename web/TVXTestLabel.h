// The label that marks ads served in test mode: dark, rounded, with the text inset 8 points
// top and bottom and 16 points left and right. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Label.h"

class TVXTestLabel : public tvx::Label {
 public:
  // The layer's look, which the platform's views do not draw themselves.
  struct LayerStyle {
    double cornerRadius = 0;
    tvx::Color shadowColor = tvx::Color::black();
    tvx::Size shadowOffset;
    double shadowRadius = 0;
    double shadowOpacity = 0;
  };

  static std::shared_ptr<TVXTestLabel> create();

  static constexpr tvx::EdgeInsets kTextInsets{8, 16, 8, 16};

  // The rectangle the text is drawn in: `rect` inset by the text insets. Records it.
  tvx::Rect drawTextInRect(const tvx::Rect& rect);
  const tvx::Rect& lastTextDrawingRect() const { return lastTextDrawingRect_; }

  // The text's size plus the insets (32 x 16 points).
  tvx::Size intrinsicContentSize() const override;
  tvx::Size sizeThatFits(tvx::Size size) const override;

  const LayerStyle& layerStyle() const { return layerStyle_; }
  void setLayerStyle(const LayerStyle& style) { layerStyle_ = style; }

 protected:
  TVXTestLabel() = default;

 private:
  LayerStyle layerStyle_;
  tvx::Rect lastTextDrawingRect_;
};

// A new label for the view (not added to it): the text ("Test mode" when none is given) in
// the test label's look, sized to fit and centred horizontally on the view's bounds.
std::shared_ptr<TVXTestLabel> TVXTestAdLabelForRendering(const tvx::ViewRef& view, const std::optional<std::string>& text);
