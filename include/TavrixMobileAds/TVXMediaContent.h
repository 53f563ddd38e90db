// The media of a native ad as the app sees it: whether it has a video, its aspect ratio, the
// video's length and position, the video controller, and the main image. A wrapper over the
// SDK's internal media content. Any thread.
#pragma once

#include <memory>
#include <mutex>

#include "TavrixMobileAds/TVXExport.h"
#include "TavrixMobileAds/TVXVideoController.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/Image.h"

class TVXMediaContentDisplaying;
class TVXInternalNativeAd;

class TVX_EXPORT TVXMediaContent : public tvx::Object {
 public:
  static std::shared_ptr<TVXMediaContent> create();

  bool hasVideoContent() const;
  double aspectRatio() const;
  double duration() const;
  double currentTime() const;
  // Bound to the internal content's video; a new one each time the internal content is set.
  std::shared_ptr<TVXVideoController> videoController() const;
  // The picture of the main image, or nil.
  tvx::ImageRef mainImage() const;
  // Nil clears the main image.
  void setMainImage(const tvx::ImageRef& image);

  // Internal.
  std::shared_ptr<TVXMediaContentDisplaying> internalMediaContent() const;
  void setInternalMediaContent(std::shared_ptr<TVXMediaContentDisplaying> content);
  // The internal ad of the custom native ad that shows this content (held weakly).
  std::shared_ptr<TVXInternalNativeAd> internalCustomNativeAd() const;
  void setInternalCustomNativeAd(const std::shared_ptr<TVXInternalNativeAd>& ad);

  std::string description() const override { return "<TVXMediaContent>"; }

  TVXMediaContent() = default;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<TVXMediaContentDisplaying> internalMediaContent_;
  std::shared_ptr<TVXVideoController> videoController_;
  std::weak_ptr<TVXInternalNativeAd> internalCustomNativeAd_;
};
