/*
 * Holds a native ad image as a URL, a decoded picture or both, and builds such objects from ad
 * configuration dictionaries. An object made from a dictionary starts with its URL, scale and
 * configured aspect ratio; setImage later adds the picture and puts the picture's own ratio in
 * place of the configured one. One mutex guards the picture and the ratio, which change together.
 */
#include "TavrixMobileAds/TVXNativeAdImage.h"

#include "foundation/TVXCollections.h"
#include "foundation/TVXSettingsSeam.h"
#include "foundation/TVXURLUtilities.h"

namespace {

// A height below 1 gives 0, which keeps zero out of the division: 300 by 200 is 1.5, 300 by 0 is
// 0.
double aspectRatioOf(double width, double height) { return height >= 1 ? width / height : 0; }

double aspectRatioOf(const tvx::ImageRef& image) {
  if (!image) return 0;
  tvx::Size size = image->size();
  return aspectRatioOf(size.width, size.height);
}

}  // namespace

TVXNativeAdImage::TVXNativeAdImage(tvx::ImageRef image)
    : imageURL_(std::nullopt), scale_(image ? image->scale() : 0), image_(image), aspectRatio_(aspectRatioOf(image)) {}

TVXNativeAdImage::TVXNativeAdImage(tvx::URL imageURL, double scale) : imageURL_(std::move(imageURL)), scale_(scale) {}

TVXNativeAdImage::TVXNativeAdImage(std::optional<tvx::URL> imageURL, double scale, double aspectRatio)
    : imageURL_(std::move(imageURL)), scale_(scale), aspectRatio_(aspectRatio) {}

// A missing or unparsable url means no object at all, while the other keys have fallbacks: the
// scale comes from a setting, and a missing width or height counts as 0 and so gives a ratio of 0.
std::shared_ptr<TVXNativeAdImage> TVXNativeAdImage::createWithDictionary(const tvx::Value& dictionary) {
  tvx::Value text = TVXObjectForKeyIfIsKindOfClass(dictionary, "url", TVXClass::String);
  if (text.isNull()) return nullptr;
  auto url = TVXURLFromString(text.stringValue());
  if (!url) return nullptr;
  tvx::Value scaleValue = TVXObjectForKeyIfIsKindOfClass(dictionary, "scale", TVXClass::Number);
  double scale = scaleValue.isNull() ? tvx::setting(tvx::settings::NativeAdImageDefaultImageScale) : scaleValue.doubleValue();
  double width = TVXDoubleForKeyWithDefaultValue(dictionary, "width", 0);
  double height = TVXDoubleForKeyWithDefaultValue(dictionary, "height", 0);
  return std::shared_ptr<TVXNativeAdImage>(new TVXNativeAdImage(std::move(url), scale, aspectRatioOf(width, height)));
}

tvx::ImageRef TVXNativeAdImage::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

void TVXNativeAdImage::setImage(tvx::ImageRef image) {
  // Measured before the lock is taken, so the mutex covers just the two assignments; a null image
  // sets the ratio to 0.
  double ratio = aspectRatioOf(image);
  std::lock_guard lock(mutex_);
  image_ = std::move(image);
  aspectRatio_ = ratio;
}

double TVXNativeAdImage::aspectRatio() const {
  std::lock_guard lock(mutex_);
  return aspectRatio_;
}

std::optional<std::vector<TVXNativeAdImageRef>> TVXNativeAdImagesFromImageConfigurationArray(const tvx::Value& array) {
  std::vector<TVXNativeAdImageRef> images;
  TVXIterateArrayIfIsKindOfClass(array, TVXClass::Dictionary, [&](const tvx::Value& element) {
    if (auto image = TVXNativeAdImage::createWithDictionary(element)) images.push_back(std::move(image));
  });
  // A list that yields no image becomes nullopt, so a caller that gets a vector can count on at
  // least one element.
  if (images.empty()) return std::nullopt;
  return images;
}
