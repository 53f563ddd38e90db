// The media content of a native ad whose media is a still image: an image view of the main
// image, made on first request. Main thread for mediaView and setMainImage's view update; the
// other members any thread.
#pragma once

#include <memory>
#include <mutex>

#include "native_ads/TVXMediaContentDisplaying.h"
#include "platform/uikit/ImageView.h"

class TVXImageMediaContent : public tvx::Object, public TVXMediaContentDisplaying {
 public:
  static std::shared_ptr<TVXImageMediaContent> create(std::shared_ptr<TVXNativeAdImage> mainImage);

  // The same aspect-fit image view on every call.
  tvx::ViewRef mediaView() override;
  std::shared_ptr<TVXAdVideoController> videoController() const override { return nullptr; }
  // The main image's picture size.
  tvx::Size intrinsicContentSize() const override;
  double aspectRatio() const override;
  double duration() const override { return 0; }
  double currentTime() const override { return 0; }
  std::shared_ptr<TVXNativeAdImage> mainImage() const override;
  // Stores the image and shows its picture, from the main queue.
  void setMainImage(std::shared_ptr<TVXNativeAdImage> image) override;

  explicit TVXImageMediaContent(std::shared_ptr<TVXNativeAdImage> mainImage) : mainImage_(std::move(mainImage)) {}

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<TVXNativeAdImage> mainImage_;
  std::shared_ptr<tvx::ImageView> imageView_;  // main thread
};
