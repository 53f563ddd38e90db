/*
 * Keeps a view's intrinsic size in step with its image: create also sizes the frame to the image's
 * points, while setImage invalidates the intrinsic size and leaves the frame.
 */
#include "platform/uikit/ImageView.h"

#include "platform/uikit/MainThreadObject.h"

namespace tvx {

std::shared_ptr<ImageView> ImageView::create(const ImageRef& image) {
  auto view = adoptMainThreadObject(new ImageView(image ? Rect(Point{}, image->size()) : Rect()));
  view->image_ = image;
  return view;
}

void ImageView::setImage(const ImageRef& image) {
  image_ = image;
  invalidateIntrinsicContentSize();
}

Size ImageView::intrinsicContentSize() const {
  if (!image_) return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric};
  return image_->size();
}

}  // namespace tvx
