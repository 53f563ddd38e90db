// A view that shows an image; its intrinsic size is the image's size in points. Main thread only.
#pragma once

#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

namespace tvx {

class ImageView : public View {
 public:
  enum class ContentMode : long { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Center = 4 };

  static std::shared_ptr<ImageView> create(const ImageRef& image = nullptr);

  ImageRef image() const { return image_; }
  void setImage(const ImageRef& image);
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) { contentMode_ = mode; }

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size) const override { return image_ ? image_->size() : Size{}; }

 protected:
  explicit ImageView(const Rect& frame = Rect()) : View(frame) {}

 private:
  ImageRef image_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace tvx
