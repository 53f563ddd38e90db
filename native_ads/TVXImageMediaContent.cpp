/*
 * Presents a still image as native ad media, with the size and ratio read from the current main
 * image at each call. The image pointer is guarded by a mutex, while the view is touched on the
 * main thread alone. A new image is stored by a main-queue block, so readers see the old one until
 * that block has run.
 */
#include "native_ads/TVXImageMediaContent.h"

#include "TavrixMobileAds/TVXNativeAdImage.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadChecks.h"

std::shared_ptr<TVXImageMediaContent> TVXImageMediaContent::create(std::shared_ptr<TVXNativeAdImage> mainImage) {
  return std::make_shared<TVXImageMediaContent>(std::move(mainImage));
}

tvx::ViewRef TVXImageMediaContent::mediaView() {
  TVX_CHECK_MAIN_THREAD();
  if (!imageView_) {
    auto image = mainImage();
    imageView_ = tvx::ImageView::create(image ? image->image() : nullptr);
    imageView_->setContentMode(tvx::ImageView::ContentMode::ScaleAspectFit);
  }
  return imageView_;
}

tvx::Size TVXImageMediaContent::intrinsicContentSize() const {
  auto image = mainImage();
  // Either the image or its picture may be absent; both cases give an empty size.
  auto picture = image ? image->image() : nullptr;
  return picture ? picture->size() : tvx::Size{};
}

double TVXImageMediaContent::aspectRatio() const {
  auto image = mainImage();
  return image ? image->aspectRatio() : 0;
}

std::shared_ptr<TVXNativeAdImage> TVXImageMediaContent::mainImage() const {
  // The pointer is copied under the lock, so callers use the image without holding it.
  std::lock_guard lock(mutex_);
  return mainImage_;
}

void TVXImageMediaContent::setMainImage(std::shared_ptr<TVXNativeAdImage> image) {
  std::weak_ptr<TVXImageMediaContent> weak = std::static_pointer_cast<TVXImageMediaContent>(shared_from_this());
  tvx::DispatchQueue::main()->async([weak, image = std::move(image)] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->mainImage_ = image;
    }
    // Before the first mediaView call there is no view to update; that call will pick up the
    // stored image.
    if (self->imageView_) self->imageView_->setImage(image ? image->image() : nullptr);
  });
}
