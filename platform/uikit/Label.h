// A view that shows text. There is no font rendering: sizes are estimated from the text's length
// in UTF-16 units and the font size, the same estimate everywhere. Main thread only.
#pragma once

#include <string>

#include "platform/uikit/View.h"

namespace tvx {

class Label : public View {
 public:
  enum class TextAlignment : long { Left = 0, Center = 1, Right = 2, Natural = 4 };

  static std::shared_ptr<Label> create(const std::string& text = "");

  const std::string& text() const { return text_; }
  void setText(std::string text);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  double fontSize() const { return fontSize_; }
  void setFontSize(double size);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  long numberOfLines() const { return lines_; }
  void setNumberOfLines(long lines) { lines_ = lines; }

  // About 0.55 of the font size per character and 1.2 of it per line.
  static Size estimatedTextSize(const std::string& text, double fontSize);
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size) const override { return intrinsicContentSize(); }

 protected:
  explicit Label(const Rect& frame = Rect()) : View(frame) {}

 private:
  std::string text_;
  Color textColor_ = Color::black();
  double fontSize_ = 17;
  TextAlignment alignment_ = TextAlignment::Natural;
  long lines_ = 1;
};

}  // namespace tvx
