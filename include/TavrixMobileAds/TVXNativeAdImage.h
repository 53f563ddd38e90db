// An image asset of a native ad: its URL, scale and aspect ratio, and the picture once it is
// loaded. Any thread; the picture is guarded, so a reader sees either the old or the new one.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "TavrixMobileAds/TVXExport.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Image.h"

class TVX_EXPORT TVXNativeAdImage : public tvx::Object {
 public:
  // Scale from the picture, aspect ratio its width over height (0 below a height of 1).
  explicit TVXNativeAdImage(tvx::ImageRef image);
  // No picture yet; aspect ratio 0.
  TVXNativeAdImage(tvx::URL imageURL, double scale);

  // Internal: from an image dictionary {"url", "scale", "width", "height"}; nil without a
  // usable "url". A missing "scale" takes the setting native_image_default_scale.
  static std::shared_ptr<TVXNativeAdImage> createWithDictionary(const tvx::Value& dictionary);

  tvx::ImageRef image() const;
  // Recomputes the aspect ratio from the new picture; the scale stays.
  void setImage(tvx::ImageRef image);
  const std::optional<tvx::URL>& imageURL() const { return imageURL_; }
  double scale() const { return scale_; }
  double aspectRatio() const;

 private:
  TVXNativeAdImage(std::optional<tvx::URL> imageURL, double scale, double aspectRatio);

  const std::optional<tvx::URL> imageURL_;
  const double scale_;
  mutable std::mutex mutex_;
  tvx::ImageRef image_;
  double aspectRatio_ = 0;
};
using TVXNativeAdImageRef = std::shared_ptr<TVXNativeAdImage>;

// Internal: one image per dictionary of the array, in order, those without an image skipped;
// nil when none results (or the value is no array).
std::optional<std::vector<TVXNativeAdImageRef>> TVXNativeAdImagesFromImageConfigurationArray(const tvx::Value& array);
